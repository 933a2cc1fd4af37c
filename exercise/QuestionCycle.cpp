// One question from start to end: asking, listening again, judging, giving up, and the grade
// and reflection time after every answer.
#include "exercise/Exercise.h"
#include "exercise/ScoreTexts.h"
#include "exercise/TargetedChoice.h"
#include "exercise/WindowOperations.h"
#include "host/Clock.h"
#include "host/LoggingCategories.h"
#include "records/SeriesObserver.h"
#include "sound/Umidi.h"

#include <chrono>

namespace {
constexpr double secondsPerDay = 24 * 3600;
// How often the first targeted question looks whether its past has come.
constexpr int pastPollMs = 20;
} // namespace

void Exercise::playCadence() {
    // The drill's instrument, set again at each cadence: a replay in the progression window
    // may have set another.
    midi_.Program(static_cast<std::uint8_t>(state.drill.program));
    if (state.drill.tables == ChordTables::RootPosition)
        Audition();
    else
        Audition2();
}

void Exercise::BitBtn1Click() {
    // A drill of N questions ends its series by itself when the next one is asked, as the score
    // reset ends one: its last answer and score stay on screen until then.
    if (state.drill.seriesLength && state.questions >= *state.drill.seriesLength)
        Barmezro1Click();
    drawPendingOrder();
    const Drill& drill = state.drill;
    state.reponse =
        drill.choice == QuestionChoice::Targeted ? targetedAnswer() : state.ordre[state.rang];
    firstGiven_ = 0;
    contrasted_ = 0;
    window_.setText(Control::Label9, QString());
    const auto answers = static_cast<std::int32_t>(drill.answers.size());
    state.rang = state.rang + 1 == answers + 1 ? 1 : state.rang + 1;
    const DrillAnswer& asked = *drill.answer(state.reponse);
    state.majeur = asked.majeur;
    state.degre = asked.degre;
    state.tonique = drill.tonics[random_.draw(static_cast<int>(drill.tonics.size()))];
    // What is asked, and when on the machine's steady clock, for whoever listens to the program
    // from outside (the sound's tests and benchmarks).
    const int mode = static_cast<int>(drill.tables);
    qCDebug(lcExercise, "question: mode %d, tonic %d, answer %d, at %lld ns", mode, state.tonique,
            state.reponse,
            static_cast<long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
    state.questions += 1;
    const QDateTime at = clock_.localNow();
    tell([this, &at, mode](SeriesObserver& o) {
        o.questionAsked(at, mode, state.tonique, state.majeur, state.reponse);
    });
    affiche();
    window_.setVisible(Control::BitBtn1, false);
    window_.setVisible(Control::BitBtn4, true);
    window_.setVisible(Control::BitBtn3, true);
    state.encours = true;
    playCadence();
    // An open question counts in the series' line. The journal takes it once it has sounded:
    // its writing waits for the disk, which on a busy machine would hold back the first chord
    // by up to a tenth of a second. Nothing but a crash ends the program while a cadence plays.
    keepJournal(at);
    // The reflection clock starts only once the cadence has sounded.
    maj();
    state.debut = state.heure;
}

int Exercise::targetedAnswer() {
    if (!past_)
        past_ = awaitPast();
    std::vector<int> answers;
    for (const DrillAnswer& a : state.drill.answers)
        answers.push_back(a.number);
    return TargetedChoice(answers).next(*past_, [this](int n) { return random_.draw(n); });
}

std::vector<FirstAnswer> Exercise::awaitPast() {
    if (!readPast_)
        return {};
    std::optional<std::vector<FirstAnswer>> past = readPast_();
    for (int waited = 0; !past && waited < pastWaitMs; waited += pastPollMs) {
        clock_.sleep(pastPollMs);
        past = readPast_();
    }
    qCDebug(lcExercise, "targeted drill: %s", past ? "its past read" : "its past not read in time");
    return past ? std::move(*past) : std::vector<FirstAnswer>();
}

void Exercise::remember(int firstGiven) {
    if (past_)
        past_->push_back({state.reponse, firstGiven});
}

QString Exercise::settledText() {
    const bool missed = firstGiven_ != 0 && firstGiven_ != state.reponse;
    contrasted_ = state.drill.contrast && missed ? firstGiven_ : 0;
    QString text = contrasted_ != 0
                       ? ScoreTexts::contrast(state.tonique, state.majeur, state.degre, contrasted_)
                       : ScoreTexts::answer(state.majeur, state.degre);
    // What the student reads, on one line, for whoever drives the program from outside.
    qCDebug(lcExercise, "answer shown: %s",
            qUtf8Printable(text.split(u'\n').join(QStringLiteral(" | "))));
    return text;
}

void Exercise::BitBtn4Click() {
    if (state.encours)
        tell([](SeriesObserver& o) { o.replayed(); });
    playCadence();
}

void Exercise::jugement(std::int32_t n) {
    // An answer the drill does not ask is no answer: its button is disabled.
    if (!state.encours || !state.drill.asks(n))
        return;
    if (firstGiven_ == 0)
        firstGiven_ = n;
    if (n == state.reponse) {
        remember(firstGiven_);
        maj();
        state.fin = state.heure;
        midi_.SignalCorrect();
        state.justes += 1;
        affiche();
        window_.setVisible(Control::BitBtn3, false);
        state.encours = false;
        window_.setVisible(Control::BitBtn1, true);
        note();
        window_.setText(Control::Label9, settledText());
        tell([this](SeriesObserver& o) { o.questionSettled(true, lastReflection()); });
        window_.processMessages();
    } else {
        midi_.SignalWrong();
        state.fausses += 1;
        affiche();
        note();
        tell([n](SeriesObserver& o) { o.wrongAnswer(n); });
    }
}

void Exercise::BitBtn3Click() {
    if (state.encours)
        remember(firstGiven_);
    maj();
    state.fin = state.heure;
    state.abandons += 1;
    state.encours = false;
    window_.setVisible(Control::BitBtn1, true);
    affiche();
    note();
    window_.setVisible(Control::BitBtn3, false);
    window_.setText(Control::Label9, settledText());
    tell([this](SeriesObserver& o) { o.questionSettled(false, lastReflection()); });
    // The answer and the new score reach the screen before the figure plays.
    window_.processMessages();
    midi_.SignalAbandon();
}

void Exercise::note() {
    state.notesur20 = state.justes * 20.0 / (state.justes + state.fausses + state.abandons);
    window_.setText(Control::Label8, ScoreTexts::average(state.notesur20, decimalSeparator_));
    if (!state.encours)
        state.reflexion = state.reflexion + lastReflection();
    window_.setText(Control::Label7,
                    ScoreTexts::reflexion(state.reflexion, state.questions, decimalSeparator_));
    // Before the handler lets the window handle its messages, which may end the program.
    keepJournal();
}

int Exercise::lastReflection() const {
    double elapsed = state.fin - state.debut;
    // The time of day restarts at midnight: a question settled after it is counted across.
    if (elapsed < 0)
        elapsed += secondsPerDay;
    return static_cast<int>(elapsed);
}

void Exercise::maj() {
    const QTime now = clock_.localNow().time();
    state.heure = now.hour() * 3600 + now.minute() * 60 + now.second();
}
