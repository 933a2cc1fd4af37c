// The end of a series: its line in the results log, then a mode change, a reset or the close.
#include "Clock.h"
#include "Exercise.h"
#include "RegionalFormats.h"
#include "ResultsLog.h"
#include "WindowOperations.h"

void Exercise::Sauveresul() {
    const QDateTime now = clock_.localNow();
    QString line = RegionalFormats::shortDate(now.date());
    const QTime time = now.time();
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0)
        line += u' ' + RegionalFormats::longTime(time);
    line += QStringLiteral(" Orbelune ");
    line += state.mode == 1 ? QStringLiteral(", Accords fondamentaux")
                            : QStringLiteral(", Avec renversements");
    line += QStringLiteral(", Questions: ") + QString::number(state.questions);
    line += QStringLiteral(", Justes: ") + QString::number(state.justes);
    line += QStringLiteral(", Fausses: ") + QString::number(state.fausses);
    line += QStringLiteral(", Abandons: ") + QString::number(state.abandons);
    line += QStringLiteral(", Rapidité: ") + numberText(state.reflexion / state.questions, 4) +
            QStringLiteral(" sec.");
    line += state.notesur20 == 21 ? QStringLiteral(", Pas de notation")
                                  : QStringLiteral(", Note: ") + numberText(state.notesur20, 5);
    log_.append(line);
}

void Exercise::fondamentauxClick() {
    if (state.questions > 0)
        Sauveresul();
    state.mode = 1;
    window_.setText(QStringLiteral("Label1"), QStringLiteral("Accords fondamentaux"));
    init();
}

void Exercise::avecrenversementsClick() {
    if (state.questions > 0)
        Sauveresul();
    state.mode = 2;
    window_.setText(QStringLiteral("Label1"), QStringLiteral("Avec renversements"));
    init();
}

void Exercise::Barmezro1Click() {
    if (state.questions > 0)
        Sauveresul();
    init();
}

void Exercise::BitBtn5Click() {
    if (state.questions > 0)
        Sauveresul();
    window_.close();
}
