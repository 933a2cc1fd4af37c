#pragma once

#include "records/SeriesFigures.h"

#include <QString>
#include <QTime>

// The user's regional texts at the moment a line is written.
struct RegionalTexts {
    QString shortDate; // the local date in the short date format
    QString longTime;  // the local time in the long time format
    QString decimalSeparator;
};

// The line that a finished series adds to the results log: the date (and the time, unless it
// is midnight to the second), the exercise's title, the drill's name (the mode's, for a series
// without one), the four counters, the average
// reflection time per question asked and the grade, or no grade.
QString resultsLine(const SeriesFigures& figures, const QTime& time, const RegionalTexts& texts);
