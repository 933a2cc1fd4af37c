#pragma once

#include "exercise/Drill.h"
#include "records/log/SeriesSummary.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <array>

// The questions of one right answer (a button, 1 to 10) whose first answer is known: answered,
// or given up before any answer. The question still open without an answer does not count.
struct FirstAnswers {
    qint64 asked = 0;
    qint64 right = 0; // the first answer was the right one
};

// What the questions of one right answer add to the figures, summed: those whose first answer
// is known, of which right, those answered right in the end, given up, their wrong answers, and
// those wrong answers by button (given[button - 1]).
struct AnswerSums {
    qint64 asked = 0;
    qint64 firstRight = 0;
    qint64 right = 0;
    qint64 abandons = 0;
    qint64 wrong = 0;
    std::array<qint64, Drill::answerCount> given{};
};

// The series ended in the period; the questions of the period that the first answers count,
// whether their series ended or not (the history's), and those of the results log's series.
// Counted in 64 bits: the class server's figures add up every student's.
struct ProgressionTotals {
    qint64 series = 0;
    qint64 loggedSeries = 0; // of which read from the results log
    qint64 questions = 0;
    qint64 right = 0;
    qint64 wrong = 0;
    qint64 abandons = 0;
};

// What the progression window shows for a period.
struct ProgressionFigures {
    // The series in the order of their ends, the history's and the results log's together.
    QList<SeriesSummary> series;
    ProgressionTotals totals;
    // By right answer: firstAnswers[button - 1].
    std::array<FirstAnswers, Drill::answerCount> firstAnswers{};
    // The answers given, by right answer: confusion[expected - 1][given - 1], the right ones on
    // the diagonal; confusion[expected - 1][givenUp] counts the questions given up.
    static constexpr int givenUp = Drill::answerCount;
    std::array<std::array<qint64, givenUp + 1>, Drill::answerCount> confusion{};
    // The class server's rows set aside as unreadable (outside what the program writes), told
    // once beside the figures.
    qint64 setAside = 0;

    // No series and no question in the period.
    bool empty() const;

    // Counts `count` questions of that right answer (a button, 1 to 10), wrong answers given
    // in order ("3,7") and outcome ("right", "abandoned", "open") into the first answers, the
    // confusion table and the totals: wherever the history, the class server or the teacher's
    // view has them from, a question counts the same way. Questions that cannot be read so
    // (an answer out of range, an unknown outcome, a count below zero, or sums past 64 bits)
    // count nowhere: false then.
    [[nodiscard]] bool countAnswers(int expected, QStringView wrongAnswers, QStringView outcome,
                                    qint64 count);

    // Adds the sums of questions of that right answer (a button, 1 to 10), as countAnswers adds
    // each: everywhere, or nowhere (false) when a sum is below zero or a figure would pass 64
    // bits.
    [[nodiscard]] bool addSums(int expected, const AnswerSums& sums);

    // total + count, unless it passes 64 bits: false then, and total unchanged.
    [[nodiscard]] static bool add(qint64& total, qint64 count);
};

// The line that tells the class server's rows set aside, for the windows that show its figures.
QString setAsideNotice(qint64 rows);
