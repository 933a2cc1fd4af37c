#include "progression/OtherMachinesRows.h"

#include <algorithm>
#include <limits>

OtherMachinesRows::OtherMachinesRows(const StudentRows& server, const QSet<QString>& loggedHere)
    : questions_(server.questions) {
    for (const SeriesSummary& s : server.series)
        if (!loggedHere.contains(s.uuid))
            series_.append(s);
}

void OtherMachinesRows::addTo(const std::optional<QDateTime>& from,
                              ProgressionFigures& figures) const {
    const qint64 start = from ? from->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    for (const StudentQuestionRow& q : questions_)
        if (q.askedAtMs >= start)
            figures.countAnswers(q.expected, q.wrongAnswers, q.outcome, 1);
    bool added = false;
    for (const SeriesSummary& s : series_) {
        if (s.endedAt.toMSecsSinceEpoch() < start)
            continue;
        ProgressionTotals& t = figures.totals;
        ++t.series;
        if (s.fromLog) {
            // As a series of this machine's results log: its questions are known only by its
            // figures.
            ++t.loggedSeries;
            t.questions += s.questions;
            t.right += s.right;
            t.wrong += s.wrong;
            t.abandons += s.abandons;
        }
        // As the history's, a series without a question has no point on the charts.
        if (s.questions > 0) {
            figures.series.append(s);
            added = true;
        }
    }
    if (added)
        std::stable_sort(
            figures.series.begin(), figures.series.end(),
            [](const SeriesSummary& a, const SeriesSummary& b) { return a.endedAt < b.endedAt; });
}
