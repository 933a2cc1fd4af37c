#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// A finished series as the progression window shows it, from the history or from the results
// log, which knows only the figures of the series' end.
struct SeriesSummary {
    QDateTime endedAt; // in UTC once read by ProgressionReader
    int mode = 1;
    int questions = 0;
    int right = 0;
    int wrong = 0;
    int abandons = 0;
    double reflectionSeconds = 0; // the average over the series' questions
    std::optional<double> grade;  // out of 20; none when the series had no grade
    bool fromLog = false;         // read from the results log
    // A logged series' identifier, derived from its line's text: the same line gives the same
    // one on every reading and every machine, so that the series reaches the class server once.
    QString uuid;
    // The name of the drill the series was played in, as its row or its line keeps it; empty
    // for one that names none (a line that names a mode, the class server's rows before its
    // schema 3, the history's before drills were kept): the exercise as it always was, in its
    // mode.
    QString drill{};
};

// A line of the results log is written at the series' end, as the history's row of the series
// is completed: a logged series of the same name (ResultsLogFormat::seriesName) and length
// ending this close to one of the history is the same series.
constexpr qint64 sameSeriesMilliseconds = 2000;
