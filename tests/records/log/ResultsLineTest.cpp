// The results line alone, from a series' figures, the time of writing and the regional texts:
// no clock, no locale, no file.
#include "records/log/ResultsLine.h"

#include <gtest/gtest.h>

// Hands resultsLine the figures, a time and ready-made regional texts, and compares the whole
// line, down to its spaces and commas. Rapidité is the reflection time divided by the questions:
// 73 / 10 gives 7,3. Long values are cut: 20 / 3 shows as 6.66 there and 6.666 as a grade, while
// 160 / 13 = 12.307... shows as 12,30.
TEST(ResultsLine, IsMadeOfTheFiguresTheTimeAndTheRegionalTexts) {
    const RegionalTexts french{QStringLiteral("14/12/2024"), QStringLiteral("09:05:07"),
                               QStringLiteral(",")};
    // The time printed is the one in texts; the QTime decides whether it appears. At 00:00:00.999
    // it is left out, though french still carries 09:05:07. A grade of 21 prints as Pas de
    // notation.
    const struct Case {
        const char* what;
        SeriesFigures figures;
        QTime time;
        RegionalTexts texts;
        QString line;
    } cases[] = {
        {"the worked example",
         {1, 10, 8, 3, 2, 73, 160.0 / 13},
         QTime(9, 5, 7),
         french,
         QStringLiteral("14/12/2024 09:05:07 Orbelune , Accords fondamentaux, Questions: 10, "
                        "Justes: 8, Fausses: 3, Abandons: 2, Rapidité: 7,3 sec., Note: 12,30")},
        {"midnight to the second: the date alone, with inversions, no grade",
         {2, 1, 0, 0, 0, 0, 21},
         QTime(0, 0, 0, 999),
         french,
         QStringLiteral("14/12/2024 Orbelune , Avec renversements, Questions: 1, Justes: 0, "
                        "Fausses: 0, Abandons: 0, Rapidité: 0 sec., Pas de notation")},
        {"a point as separator; the average and the grade cut, not rounded",
         {1, 3, 1, 2, 0, 20, 20.0 / 3},
         QTime(21, 5, 7),
         {QStringLiteral("12/14/24"), QStringLiteral("09:05:07 PM"), QStringLiteral(".")},
         QStringLiteral("12/14/24 09:05:07 PM Orbelune , Accords fondamentaux, Questions: 3, "
                        "Justes: 1, Fausses: 2, Abandons: 0, Rapidité: 6.66 sec., Note: 6.666")},
        {"a drill's name where the mode's stands",
         {1, 2, 2, 0, 0, 9, 20, QStringLiteral("Tons voisins directs")},
         QTime(9, 5, 7),
         french,
         QStringLiteral("14/12/2024 09:05:07 Orbelune , Tons voisins directs, Questions: 2, "
                        "Justes: 2, Fausses: 0, Abandons: 0, Rapidité: 4,5 sec., Note: 20")},
    };
    // Compared as std::string so that a failure prints both lines legibly.
    for (const Case& c : cases)
        EXPECT_EQ(resultsLine(c.figures, c.time, c.texts).toStdString(), c.line.toStdString())
            << c.what;
}
