/*
 * Builds the text of one results log line from a series' figures, in the field order and with the
 * French labels that ResultsLogReader's pattern matches when it reads the log back.
 */
#include "records/log/ResultsLine.h"

#include "host/NumberText.h"
#include "records/log/ResultsLogFormat.h"

QString resultsLine(const SeriesFigures& figures, const QTime& time, const RegionalTexts& texts) {
    QString line = texts.shortDate;
    // At 00:00:00 the date stands alone, and the reader takes a line without a time as midnight;
    // 00:00:01 is still written.
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0)
        line += u' ' + texts.longTime;
    line += QStringLiteral(" Orbelune ");
    line += QStringLiteral(", ") + ResultsLogFormat::seriesName(figures.mode, figures.drill);
    line += QStringLiteral(", Questions: ") + QString::number(figures.questions);
    line += QStringLiteral(", Justes: ") + QString::number(figures.justes);
    line += QStringLiteral(", Fausses: ") + QString::number(figures.fausses);
    line += QStringLiteral(", Abandons: ") + QString::number(figures.abandons);
    // The average is cut, not rounded, and may end in a bare separator ("123,"), which the reader
    // accepts.
    line += QStringLiteral(", Rapidité: ") +
            NumberText::cut(figures.reflexion / figures.questions, 4, texts.decimalSeparator) +
            QStringLiteral(" sec.");
    // 21, just past the top grade of 20, marks a series without a grade.
    line += figures.notesur20 == 21
                ? QStringLiteral(", Pas de notation")
                : QStringLiteral(", Note: ") +
                      NumberText::cut(figures.notesur20, 5, texts.decimalSeparator);
    return line;
}
