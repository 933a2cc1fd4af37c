// The end of a series: its line in the results log, then a mode change, a reset or the close.
#include "exercise/Exercise.h"
#include "exercise/WindowOperations.h"
#include "host/Clock.h"
#include "host/RegionalFormats.h"
#include "records/journal/SeriesJournal.h"
#include "records/log/ResultsLine.h"
#include "records/log/ResultsLog.h"

#include <QScopeGuard>

void Exercise::Sauveresul() {
    const QDateTime now = clock_.localNow();
    const RegionalTexts texts{RegionalFormats::shortDate(now.date()),
                              RegionalFormats::longTime(now.time()), decimalSeparator_};
    const QString line = resultsLine(state.figures(), now.time(), texts);
    // The journal names the line before the log has it and goes only after: a program that
    // dies between the two leaves a journal whose line the next start finds in the log.
    keepJournal(line);
    log_.append(line);
    journal_.discard();
}

void Exercise::changeDrill(const Drill& drill) {
    if (state.questions > 0)
        Sauveresul();
    const Drill former = state.drill;
    state.drill = drill;
    window_.setText(Control::Label1, drill.name);
    init();
    showAnswers(former);
}

// The menu's two items are the exercise as it always was, on either set of chord tables.
void Exercise::fondamentauxClick() { changeDrill(Drill::standard(ChordTables::RootPosition)); }

void Exercise::avecrenversementsClick() { changeDrill(Drill::standard(ChordTables::Inversions)); }

void Exercise::Barmezro1Click() {
    if (state.questions > 0)
        Sauveresul();
    init();
}

void Exercise::BitBtn5Click() {
    if (state.questions > 0) {
        Sauveresul();
        seriesEnds();
    }
    window_.close();
}

void Exercise::saveBeforeClosing() {
    if (state.questions == 0)
        return;
    // The series ends with the window, whether its line could be saved or not.
    const auto ends = qScopeGuard([this] { seriesEnds(); });
    Sauveresul();
}
