#pragma once

#include "records/log/SeriesSummary.h"

#include <QList>
#include <QStringView>

#include <array>

// The questions of one right answer (a button, 1 to 10) whose first answer is known: answered,
// or given up before any answer. The question still open without an answer does not count.
struct FirstAnswers {
    int asked = 0;
    int right = 0; // the first answer was the right one
};

// The series ended in the period; the questions of the period that the first answers count,
// whether their series ended or not (the history's), and those of the results log's series.
struct ProgressionTotals {
    int series = 0;
    int loggedSeries = 0; // of which read from the results log
    int questions = 0;
    int right = 0;
    int wrong = 0;
    int abandons = 0;
};

// What the progression window shows for a period.
struct ProgressionFigures {
    // The series in the order of their ends, the history's and the results log's together.
    QList<SeriesSummary> series;
    ProgressionTotals totals;
    // By right answer: firstAnswers[button - 1].
    std::array<FirstAnswers, 10> firstAnswers{};
    // The answers given, by right answer: confusion[expected - 1][given - 1], the right ones on
    // the diagonal; confusion[expected - 1][givenUp] counts the questions given up.
    static constexpr int givenUp = 10;
    std::array<std::array<int, 11>, 10> confusion{};

    // No series and no question in the period.
    bool empty() const;

    // Counts `count` questions of that right answer (a button, 1 to 10), wrong answers given
    // in order ("3,7") and outcome ("right", "abandoned", "open") into the first answers, the
    // confusion table and the totals: wherever the history, the class server or the teacher's
    // view has them from, a question counts the same way.
    void countAnswers(int expected, QStringView wrongAnswers, QStringView outcome, int count);
};
