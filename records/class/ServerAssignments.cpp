/*
 * Reads assignments and a class's work from the class server's tables and turns the rows' text
 * into the program's values. read() and ofClass() share one column list and one conversion, which
 * goes by column position. classWork() joins two queries in a map keyed by the student's role: the
 * first makes the entries with their last contact, the second adds the series to them.
 */
#include "records/class/ServerAssignments.h"

#include "records/class/ClassConnection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

namespace {

// The order of these columns is the one assignmentsOf() reads by number, so both change together.
// Moments come as whole milliseconds since 1970, and a null student as an empty text. The
// statement stops after the table's name so that callers can append their own clauses, each
// beginning with a space.
const char* const assignmentColumns =
    "SELECT id, coalesce(student, ''), title, drill_name, drill_file, series, pass_grade, "
    "pass_share, (extract(epoch FROM created_at) * 1000)::bigint, (extract(epoch FROM due_at) * "
    "1000)::bigint FROM orbelune.assignments";

// Keeps a null apart from a real 0, which is a value of its own.
std::optional<double> optionalNumber(const ServerRows& rows, int row, int column) {
    return rows.isNull(row, column) ? std::nullopt
                                    : std::optional(rows.text(row, column).toDouble());
}

// A text of 1500 gives 1.5 s after the start of 1970, in UTC. A column that may be null is tested
// by the caller first, since a text that is no number would give 1970 itself.
QDateTime serverMoment(const ServerRows& rows, int row, int column) {
    return QDateTime::fromMSecsSinceEpoch(rows.text(row, column).toLongLong(), QTimeZone::utc());
}

std::vector<Assignment> assignmentsOf(const ServerRows& rows) {
    std::vector<Assignment> found;
    found.reserve(static_cast<std::size_t>(rows.count()));
    for (int row = 0; row < rows.count(); ++row)
        found.push_back({rows.text(row, 0).toLongLong(), rows.text(row, 1), rows.text(row, 2),
                         rows.text(row, 3), rows.text(row, 4).toUtf8(), rows.text(row, 5).toInt(),
                         optionalNumber(rows, row, 6), optionalNumber(rows, row, 7),
                         serverMoment(rows, row, 8), serverMoment(rows, row, 9)});
    return found;
}

} // namespace

namespace ServerAssignments {

std::vector<Assignment> read(ClassConnection& connection) {
    // The id settles the order of assignments due at the same moment. The joined text is a
    // temporary that lives until run() returns.
    return assignmentsOf(
        connection.run((QByteArray(assignmentColumns) + " ORDER BY due_at, id").constData()));
}

std::vector<Assignment> ofClass(ClassConnection& connection, const QString& className) {
    return assignmentsOf(connection.run(
        (QByteArray(assignmentColumns) + " WHERE class = $1 ORDER BY due_at, id").constData(),
        {className}));
}

std::map<QString, ClassStudentWork> classWork(ClassConnection& connection, const QString& className,
                                              const QStringList& drills, const QDateTime& from) {
    std::map<QString, ClassStudentWork> work;
    const ServerRows students = connection.run(
        "SELECT s.role, (extract(epoch FROM c.last_at) * 1000)::bigint FROM orbelune.students s "
        "LEFT JOIN orbelune.contacts c ON c.student = s.role WHERE s.class = $1",
        {className});
    for (int row = 0; row < students.count(); ++row) {
        // Makes the entry even without a contact, so that a student who never reached the server
        // or played nothing is still in the result.
        ClassStudentWork& student = work[students.text(row, 0)];
        if (!students.isNull(row, 1))
            student.lastContact = serverMoment(students, row, 1);
    }
    // No drill could match an empty list, so the second query is spared; the contacts are returned
    // all the same.
    if (drills.isEmpty())
        return work;
    // Each student's series on their index (student, ended_at), their questions on theirs
    // (student, series_uuid).
    const ServerRows series = connection.run(
        "SELECT s.role, r.uuid, r.drill, (extract(epoch FROM r.ended_at) * 1000)::bigint, "
        "q.questions, q.right_first, r.grade FROM orbelune.students s CROSS JOIN LATERAL "
        "(SELECT uuid, drill, ended_at, grade FROM orbelune.series WHERE student = s.role AND "
        "ended_at >= $2 AND drill IN (SELECT jsonb_array_elements_text($3::jsonb))) r CROSS JOIN "
        "LATERAL (SELECT count(*) AS "
        "questions, count(*) FILTER (WHERE outcome = 'right' AND wrong_answers = '') AS "
        "right_first FROM orbelune.questions WHERE student = s.role AND series_uuid = r.uuid) q "
        "WHERE s.class = $1",
        {className, from.toUTC().toString(Qt::ISODateWithMs),
         QString::fromUtf8(
             QJsonDocument(QJsonArray::fromStringList(drills)).toJson(QJsonDocument::Compact))});
    // A series of 10 questions, 7 of them right without a wrong answer, gives 10 and 7; one found
    // after a wrong answer counts in the 10 only. A series without questions still comes, with 0
    // and 0. The query sets no order, so callers cannot rely on one.
    for (int row = 0; row < series.count(); ++row)
        work[series.text(row, 0)].series.push_back(
            {series.text(row, 1), series.text(row, 2), serverMoment(series, row, 3),
             series.text(row, 4).toInt(), series.text(row, 5).toInt(),
             optionalNumber(series, row, 6)});
    return work;
}

} // namespace ServerAssignments
