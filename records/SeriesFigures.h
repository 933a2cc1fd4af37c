#pragma once

#include <QString>

// What a series comes to: the figures its line in the results log gives.
struct SeriesFigures {
    int mode = 1;
    int questions = 0;
    int justes = 0;
    int fausses = 0;
    int abandons = 0;
    double reflexion = 0;  // total reflection time, in seconds
    double notesur20 = 21; // 21: no grade
    // The drill's name, where the results log's line names the series; empty: the mode's name.
    QString drill{};
};
