/*
 * Stores assignments as rows, loads them back, and gathers from the same database the finished
 * series that can count toward them. Writing replaces the whole table rather than merging row by
 * row, and absent pass marks travel as SQL NULL in both directions. The functions hold no state of
 * their own: the caller supplies the connection, and keep() opens its own transaction on it, so it
 * must not be called inside another one.
 */
#include "records/history/KeptAssignments.h"

#include "records/history/HistoryConnection.h"
#include "records/history/HistoryRecords.h"

#include <QSqlQuery>
#include <QTimeZone>

namespace {

QDateTime keptTime(const QVariant& text) {
    return QDateTime::fromString(text.toString(), Qt::ISODate).toUTC();
}

QVariant optionalValue(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant();
}

std::optional<double> optionalOf(const QVariant& value) {
    return value.isNull() ? std::nullopt : std::optional(value.toDouble());
}

} // namespace

namespace KeptAssignments {

void keep(HistoryConnection& history, const std::vector<Assignment>& assignments) {
    history.run(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        // The deletion shares the transaction with the inserts, so a failed insert brings the old
        // rows back. An empty vector leaves the table empty. A null student is stored as empty
        // text, not as NULL.
        history.run(QStringLiteral("DELETE FROM assignments"));
        for (const Assignment& a : assignments)
            history.run(QStringLiteral("INSERT INTO assignments(id, student, title, drill_name, "
                                       "drill_file, series, pass_grade, pass_share, created_at, "
                                       "due_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                        {a.id, a.student.isNull() ? QStringLiteral("") : a.student, a.title,
                         a.drillName, a.drillFile, a.series, optionalValue(a.passGrade),
                         optionalValue(a.passShare), HistoryText::time(a.createdAt),
                         HistoryText::time(a.dueAt)});
        history.run(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            history.run(QStringLiteral("ROLLBACK"));
        } catch (const SqlFailure&) {
            // SQLite may have rolled back already; the first failure is the one to tell.
        }
        throw;
    }
}

std::vector<Assignment> read(HistoryConnection& history) {
    std::vector<Assignment> kept;
    // Sorting on julianday() compares instants, so texts with different UTC offsets still order
    // correctly; the id settles equal due times.
    QSqlQuery rows = history.run(
        QStringLiteral("SELECT id, student, title, drill_name, drill_file, series, pass_grade, "
                       "pass_share, created_at, due_at FROM assignments ORDER BY "
                       "julianday(due_at), id"));
    while (rows.next())
        kept.push_back({rows.value(0).toLongLong(), rows.value(1).toString(),
                        rows.value(2).toString(), rows.value(3).toString(),
                        rows.value(4).toByteArray(), rows.value(5).toInt(),
                        optionalOf(rows.value(6)), optionalOf(rows.value(7)),
                        keptTime(rows.value(8)), keptTime(rows.value(9))});
    return kept;
}

std::vector<AssignmentSeries> seriesIn(HistoryConnection& history, const QStringList& drills) {
    std::vector<AssignmentSeries> found;
    for (const QString& drill : drills) {
        // The LEFT JOIN keeps a series without questions, where coalesce turns the NULL sum into
        // 0. With three questions, one right at once, one right after a wrong answer and one given
        // up, the row yields 3 and 1.
        QSqlQuery rows = history.run(
            QStringLiteral("SELECT s.uuid, s.ended_at, count(q.id), coalesce(sum(q.outcome = "
                           "'right' AND q.wrong_answers = ''), 0), s.grade FROM series s LEFT "
                           "JOIN questions q ON q.series_id = s.id WHERE s.drill = ? AND "
                           "s.ended_at IS NOT NULL GROUP BY s.id"),
            {drill});
        while (rows.next())
            found.push_back({rows.value(0).toString(), drill, keptTime(rows.value(1)),
                             rows.value(2).toInt(), rows.value(3).toInt(),
                             optionalOf(rows.value(4))});
    }
    return found;
}

} // namespace KeptAssignments
