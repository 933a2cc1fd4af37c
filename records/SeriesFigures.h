#pragma once

// What a series comes to: the figures its line in the results log gives.
struct SeriesFigures {
    int mode = 1;
    int questions = 0;
    int justes = 0;
    int fausses = 0;
    int abandons = 0;
    double reflexion = 0;  // total reflection time, in seconds
    double notesur20 = 21; // 21: no grade
};
