#pragma once

#include "records/log/SeriesSummary.h"

#include <QList>
#include <QString>

#include <optional>

// The order of a short date's day, month and year.
enum class DateOrder { DayMonthYear, MonthDayYear, YearMonthDay };

// The order of the short date of the environment's locale (LC_TIME), the one the results log
// is written with; none when that date does not show it.
std::optional<DateOrder> shortDateOrder();

// What the results log holds: its series, and how many of its lines are not series lines.
struct LoggedSeries {
    QList<SeriesSummary> series;
    int skipped = 0;
    // The series lines left out by a cap on how many are kept: the oldest.
    qint64 leftOut = 0;
};

// Reads the series of the results log, the ones played before the history was written among
// them. The log is Windows-1252 with CR LF, its first line "Résultat des tests"; a series line
// reads "<short date>[ <long time>] Orbelune , <mode or drill>, Questions: 10, Justes: 8, Fausses:
// 3, Abandons: 2, Rapidité: 7,3 sec., Note: 12,30" or ends ", Pas de notation". The date and time
// are in whichever regional formats wrote them: the day, month and year are told apart by
// their values, and where day and month could be swapped, in the preferred order. The time is
// absent at midnight exactly and may carry AM or PM. The numbers take a comma or a point, and
// were cut, not rounded: "123," and "6,666" read as 123 and 6.666. Where the line names no
// mode ("Accords fondamentaux", "Avec renversements"), it names the drill the series was played
// in ("Tons voisins directs"), 100 characters at most.
class ResultsLogReader {
public:
    // Day first when no order is preferred.
    explicit ResultsLogReader(std::optional<DateOrder> preferred = shortDateOrder());

    // The series of the log, each marked as read from it, in the order of the lines. A log
    // that does not exist holds none. Throws Error when it exists and cannot be read.
    LoggedSeries read(const QString& path) const;
    // The same, of the last `kept` series lines at most: the log is read a line at a time, so a
    // log of any length takes no more memory than those series.
    LoggedSeries readLast(const QString& path, qsizetype kept) const;

    // The series of one line, its identifier derived from the line's text; none when it is not
    // a series line that can be read.
    std::optional<SeriesSummary> series(const QString& line) const;

private:
    std::optional<QDateTime> dateTime(const QString& text) const;

    DateOrder preferred_;
};
