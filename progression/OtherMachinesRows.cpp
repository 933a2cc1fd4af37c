#include "progression/OtherMachinesRows.h"

#include "records/history/HistoryConnection.h"

#include <QSqlQuery>
#include <QTimeZone>

#include <algorithm>
#include <limits>

namespace {

QSet<QString> identifiers(HistoryConnection* history, const QString& table) {
    QSet<QString> known;
    if (!history)
        return known;
    QSqlQuery rows = history->run(QStringLiteral("SELECT uuid FROM %1").arg(table));
    while (rows.next())
        known.insert(rows.value(0).toString());
    return known;
}

} // namespace

OtherMachinesRows::OtherMachinesRows(const StudentRows& server, HistoryConnection* history,
                                     const QSet<QString>& loggedHere) {
    const QSet<QString> questionsHere = identifiers(history, QStringLiteral("questions"));
    QSet<QString> seriesWithQuestions;
    for (const StudentQuestionRow& q : server.questions) {
        seriesWithQuestions.insert(q.seriesUuid);
        if (!questionsHere.contains(q.uuid))
            questions_.append(q);
    }
    const QSet<QString> seriesHere = identifiers(history, QStringLiteral("series"));
    for (const StudentSeriesRow& row : server.series) {
        if (seriesHere.contains(row.uuid) || loggedHere.contains(row.uuid))
            continue;
        SeriesSummary s;
        s.endedAt = QDateTime::fromMSecsSinceEpoch(row.endedAtMs, QTimeZone::utc());
        s.mode = row.mode;
        s.questions = row.questions;
        s.right = row.right;
        s.wrong = row.wrong;
        s.abandons = row.abandons;
        s.reflectionSeconds = row.reflectionSeconds;
        s.grade = row.grade;
        const bool withoutQuestions = !seriesWithQuestions.contains(row.uuid);
        s.fromLog = withoutQuestions;
        series_.append({s, withoutQuestions});
    }
}

void OtherMachinesRows::addTo(const std::optional<QDateTime>& from,
                              ProgressionFigures& figures) const {
    const qint64 start = from ? from->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    for (const StudentQuestionRow& q : questions_)
        if (q.askedAtMs >= start)
            figures.countAnswers(q.expected, q.wrongAnswers, q.outcome, 1);
    bool added = false;
    for (const Series& s : series_) {
        if (s.summary.endedAt.toMSecsSinceEpoch() < start)
            continue;
        ProgressionTotals& t = figures.totals;
        ++t.series;
        if (s.withoutQuestions) {
            // As a series of this machine's results log: its questions are known only by its
            // figures.
            ++t.loggedSeries;
            t.questions += s.summary.questions;
            t.right += s.summary.right;
            t.wrong += s.summary.wrong;
            t.abandons += s.summary.abandons;
        }
        // As the history's, a series without a question has no point on the charts.
        if (s.summary.questions > 0) {
            figures.series.append(s.summary);
            added = true;
        }
    }
    if (added)
        std::stable_sort(
            figures.series.begin(), figures.series.end(),
            [](const SeriesSummary& a, const SeriesSummary& b) { return a.endedAt < b.endedAt; });
}
