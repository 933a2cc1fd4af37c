#pragma once

#include "progression/ProgressionFigures.h"

#include <QTableWidget>

// The answers given, by right answer, as the figures count them.
using Confusion = decltype(ProgressionFigures::confusion);

// The answers given against the answer expected: a row per right answer, a column per answer
// given and one for the questions given up, grouped and named by home key as in the main
// window. The right answers lie on the diagonal; an empty cell is none. A screen reader gets
// the counts in words too, as the table's accessible description, row by row.
class ConfusionTable : public QTableWidget {
public:
    explicit ConfusionTable(QWidget* parent = nullptr);

    void setConfusion(const Confusion& confusion);

    // Where the count of an expected answer (1 to 10) lies, given as an answer (1 to 10) or
    // given up (11).
    static int rowOf(int expected);
    static int columnOf(int given);
};
