/*
 * Turns an ended series' figures into the totals the recorder takes, the grade left empty when
 * there is none.
 */
#include "ExerciseHistory.h"

#include <cmath>

void ExerciseHistory::seriesEnded(const QDateTime& at, const SeriesFigures& figures) {
    // lround takes halves away from zero: 2.5 gives 3.
    SeriesTotals totals{figures.mode,     figures.questions,
                        figures.justes,   figures.fausses,
                        figures.abandons, static_cast<int>(std::lround(figures.reflexion)),
                        std::nullopt};
    // 21 is the grade of a series without one.
    if (figures.notesur20 != 21)
        totals.grade = figures.notesur20;
    recorder_.seriesEnded(at, totals);
}
