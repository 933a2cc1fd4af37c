// Start-up, series reset and the question order.
#include "exercise/Exercise.h"

#include "exercise/DrillFile.h"
#include "exercise/DrillPresets.h"
#include "exercise/QuestionOrder.h"
#include "exercise/WindowOperations.h"
#include "host/Clock.h"
#include "records/SeriesObserver.h"
#include "records/journal/SeriesJournal.h"

#include <utility>

Exercise::Exercise(WindowOperations& window, TMidi& midi, Clock& clock, ResultsLog& log,
                   SeriesJournal& journal, const QString& decimalSeparator)
    : window_(window), midi_(midi), clock_(clock), log_(log), journal_(journal), random_(clock),
      decimalSeparator_(decimalSeparator) {}

void Exercise::FormCreate() {
    window_.setSize(640, 480);
    const Drill former = state.drill;
    state.drill = firstDrill_;
    init();
    window_.setText(Control::Label1, state.drill.name);
    showAnswers(former);
}

void Exercise::showAnswers(const Drill& former) {
    for (const DrillAnswer& answer : Drill::allAnswers())
        if (state.drill.asks(answer.number) != former.asks(answer.number))
            window_.setEnabled(answerButton(answer.number), state.drill.asks(answer.number));
    if (state.drill.contrast != former.contrast)
        window_.offerKey(Control::Label9, state.drill.contrast);
}

void Exercise::init() {
    // A question left open after a wrong answer stays in the history as missed.
    if (state.encours && firstGiven_ != 0)
        remember(firstGiven_);
    if (state.questions > 0)
        seriesEnds();
    state.questions = 0;
    state.justes = 0;
    state.fausses = 0;
    state.abandons = 0;
    state.encours = false;
    state.notesur20 = 21;
    affiche();
    window_.setVisible(Control::BitBtn1, true);
    window_.setVisible(Control::BitBtn4, false);
    window_.setVisible(Control::BitBtn3, false);
    orderPending_ = std::exchange(orderLater_, false);
    if (!orderPending_)
        permute(static_cast<std::int32_t>(state.drill.answers.size()));
    state.reflexion = 0;
    state.rang = 1;
    contrasted_ = 0;
    window_.setText(Control::Label9, QString());
    // A new series: the former one is logged, or had no question.
    journal_.discard();
    // A drill not installed here is kept whole, its file perhaps gone when it is reviewed.
    const QByteArray definition =
        DrillPresets::isInstalled(state.drill) ? QByteArray() : DrillFile::write(state.drill);
    tell([this, series = QUuid::createUuid(), &definition](SeriesObserver& o) {
        o.seriesStarted(clock_.localNow(), series, state.drill.name, definition);
    });
}

void Exercise::seriesEnds() {
    const SeriesFigures figures = state.figures();
    tell([this, &figures](SeriesObserver& o) { o.seriesEnded(clock_.localNow(), figures); });
}

void Exercise::keepJournal(const QString& pendingLine) {
    journal_.keep({state.figures(), clock_.localNow(), pendingLine});
}

// BitBtn1Click writes only after the cadence has sounded; this keeps the moment the question was
// asked, not that of the writing.
void Exercise::keepJournal(const QDateTime& changed) {
    journal_.keep({state.figures(), changed, QString()});
}

void Exercise::drawPendingOrder() {
    if (std::exchange(orderPending_, false))
        permute(static_cast<std::int32_t>(state.drill.answers.size()));
}

void Exercise::permute(std::int32_t n) {
    state.ordre = drawQuestionOrder(n, [this](int k) { return random_.draw(k); });
    // The order draws places among the drill's answers; each slot keeps the answer's number.
    for (int slot = 1; slot <= n && slot <= static_cast<int>(state.drill.answers.size()); ++slot)
        state.ordre[slot] = state.drill.answers[state.ordre[slot] - 1].number;
    state.rang = 1;
}
