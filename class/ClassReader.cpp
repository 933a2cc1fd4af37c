/*
 * Queries the class server over a borrowed connection and turns the rows into student lines, chart
 * figures or a CSV file. Grouping and averaging are left to SQL; cells are read by column
 * position, so a SELECT list and the numbers that read it change together. Answers come from
 * orbelune.questions when the period has a start and from the counts kept in
 * orbelune.answer_counts when it has none, and both paths feed the same counting helper.
 */
#include "class/ClassReader.h"

#include "progression/CsvFile.h"
#include "records/class/ClassConnection.h"

#include <QTimeZone>

namespace {

// The period's start as the server reads it; all of time without one.
QString since(const std::optional<QDateTime>& from) {
    // The UTC conversion makes Qt end the text with "Z", so the session's time zone plays no part:
    // midnight at +02:00 is sent as 22:00:00Z of the day before. PostgreSQL sorts "-infinity"
    // before other times, so one ">= $2" serves both cases.
    return from ? from->toUTC().toString(Qt::ISODate) : QStringLiteral("-infinity");
}

// An average over nothing is NULL on the server; it stays empty here, so that a missing grade is
// not taken for a grade of 0.
std::optional<double> optionalNumber(const ServerRows& rows, int row, int column) {
    if (rows.isNull(row, column))
        return std::nullopt;
    return rows.text(row, column).toDouble();
}

QDateTime utcTime(const QString& epochMilliseconds) {
    return QDateTime::fromMSecsSinceEpoch(epochMilliseconds.toLongLong(), QTimeZone::utc());
}

// The rows counted by right answer, list of wrong answers and outcome, folded into the first
// answers, the confusion table and the totals as the progression window counts them.
void addAnswers(const ServerRows& rows, ProgressionFigures& figures) {
    // The queries passed here must select the expected answer, the wrong answers, the outcome and
    // the count, in that order.
    for (int row = 0; row < rows.count(); ++row)
        figures.countAnswers(rows.text(row, 0).toInt(), rows.text(row, 1), rows.text(row, 2),
                             rows.text(row, 3).toInt());
}

} // namespace

ClassReader::ClassReader(ClassConnection& connection) : connection_(connection) {}

QStringList ClassReader::classes() {
    const ServerRows rows = connection_.run("SELECT name FROM orbelune.classes ORDER BY name");
    QStringList names;
    for (int row = 0; row < rows.count(); ++row)
        names += rows.text(row, 0);
    return names;
}

// One query gives the whole class. Each lateral subquery is an aggregate without GROUP BY, which
// yields one row even over nothing, so a student who never practised keeps a line, with zero
// counts and empty averages.
QList<StudentSummary> ClassReader::students(const QString& className,
                                            const std::optional<QDateTime>& from) {
    // Each student's rows are read on their own index, (student, time); over all of time, the
    // questions' counts kept by answer.
    const char* const questions =
        from ? "CROSS JOIN LATERAL (SELECT count(*) AS questions, "
               "  count(*) FILTER (WHERE outcome = 'right' AND wrong_answers = '') AS first_right, "
               "  count(*) FILTER (WHERE outcome <> 'open' OR wrong_answers <> '') AS answered "
               "  FROM orbelune.questions WHERE student = s.role AND asked_at >= $2) q "
             : "CROSS JOIN LATERAL (SELECT coalesce(sum(questions), 0) AS questions, "
               "  coalesce(sum(questions) FILTER (WHERE outcome = 'right' AND wrong_answers = ''), "
               "  0) AS first_right, sum(questions) FILTER (WHERE outcome <> 'open' OR "
               "  wrong_answers <> '') AS answered FROM orbelune.answer_counts "
               "  WHERE student = s.role) q ";
    // The share of right first answers leaves out questions still open with no wrong answer: of 10
    // questions, 2 such and 6 right at once, it is 100 * 6 / 8 = 75. Reflection is weighted by
    // questions: 20 s over 10 and 120 s over 30 give 140 / 40 = 3.5 s, not the mean of 2 and 4.
    // nullif turns a zero divisor into NULL instead of a server error.
    const ServerRows rows = connection_.run(
        (QByteArray("SELECT s.role, g.series, q.questions, 100.0 * q.first_right / "
                    "nullif(q.answered, 0), g.grade, g.reflection, "
                    "(extract(epoch FROM l.last) * 1000)::bigint FROM orbelune.students s ") +
         questions +
         "CROSS JOIN LATERAL (SELECT count(*) AS series, avg(grade) AS grade, "
         "  sum(reflection_s)::float8 / nullif(sum(questions), 0) AS reflection "
         "  FROM orbelune.series WHERE student = s.role AND ended_at >= $2 AND questions > 0) g "
         "CROSS JOIN LATERAL (SELECT max(asked_at) AS last FROM orbelune.questions "
         "  WHERE student = s.role) l "
         "WHERE s.class = $1 ORDER BY s.role")
            .constData(),
        {className, since(from)});
    QList<StudentSummary> students;
    for (int row = 0; row < rows.count(); ++row) {
        StudentSummary s;
        s.name = rows.text(row, 0);
        s.series = rows.text(row, 1).toInt();
        s.questions = rows.text(row, 2).toInt();
        s.firstRightPercent = optionalNumber(rows, row, 3);
        s.averageGrade = optionalNumber(rows, row, 4);
        s.averageReflection = optionalNumber(rows, row, 5);
        // This column ignores the period, so it is null just for a student with no question at
        // all.
        if (!rows.isNull(row, 6))
            s.lastPractice = utcTime(rows.text(row, 6));
        students.append(s);
    }
    return students;
}

ProgressionFigures ClassReader::classFigures(const QString& className,
                                             const std::optional<QDateTime>& from) {
    ProgressionFigures figures;
    // Each student's answers counted on their own index, then added up; over all of time, the
    // counts kept by answer.
    addAnswers(
        from ? connection_.run("SELECT q.expected, q.wrong_answers, q.outcome, sum(q.count) "
                               "FROM orbelune.students s CROSS JOIN LATERAL (SELECT expected, "
                               "wrong_answers, outcome, count(*) FROM orbelune.questions WHERE "
                               "student = s.role AND asked_at >= $2 GROUP BY 1, 2, 3) q "
                               "WHERE s.class = $1 GROUP BY 1, 2, 3",
                               {className, since(from)})
             : connection_.run("SELECT c.expected, c.wrong_answers, c.outcome, sum(c.questions) "
                               "FROM orbelune.students s JOIN orbelune.answer_counts c ON "
                               "c.student = s.role WHERE s.class = $1 GROUP BY 1, 2, 3",
                               {className}),
        figures);
    // With no GROUP BY this returns one row even for a class without series, so row 0 can be read,
    // and coalesce makes its NULL sums 0. "right" is quoted because it is an SQL keyword.
    const ServerRows totals = connection_.run(
        "SELECT count(*), coalesce(sum(x.questions), 0), coalesce(sum(x.\"right\"), 0), "
        "coalesce(sum(x.wrong), 0), coalesce(sum(x.abandons), 0) FROM orbelune.students s "
        "JOIN orbelune.series x ON x.student = s.role AND x.ended_at >= $2 "
        "WHERE s.class = $1",
        {className, since(from)});
    // Assigned, not added: these replace whatever counting the answers left in the totals, so this
    // block stays after addAnswers.
    figures.totals.series = totals.text(0, 0).toInt();
    figures.totals.questions = totals.text(0, 1).toInt();
    figures.totals.right = totals.text(0, 2).toInt();
    figures.totals.wrong = totals.text(0, 3).toInt();
    figures.totals.abandons = totals.text(0, 4).toInt();
    return figures;
}

ProgressionFigures ClassReader::studentFigures(const QString& student,
                                               const std::optional<QDateTime>& from) {
    ProgressionFigures figures;
    addAnswers(from ? connection_.run("SELECT expected, wrong_answers, outcome, count(*) FROM "
                                      "orbelune.questions WHERE student = $1 AND asked_at >= $2 "
                                      "GROUP BY 1, 2, 3",
                                      {student, since(from)})
                    : connection_.run("SELECT expected, wrong_answers, outcome, questions FROM "
                                      "orbelune.answer_counts WHERE student = $1",
                                      {student}),
               figures);
    // The test questions > 0 also protects the division in the SELECT list, and the cast to float8
    // keeps its fraction: 45 s over 20 questions is 2.25. The series come oldest first and keep
    // that order in figures.series.
    const ServerRows rows = connection_.run(
        "SELECT (extract(epoch FROM ended_at) * 1000)::bigint, mode, questions, \"right\", "
        "wrong, abandons, reflection_s::float8 / questions, grade FROM orbelune.series "
        "WHERE student = $1 AND ended_at >= $2 AND questions > 0 ORDER BY ended_at",
        {student, since(from)});
    for (int row = 0; row < rows.count(); ++row) {
        SeriesSummary s;
        s.endedAt = utcTime(rows.text(row, 0));
        s.mode = rows.text(row, 1).toInt();
        s.questions = rows.text(row, 2).toInt();
        s.right = rows.text(row, 3).toInt();
        s.wrong = rows.text(row, 4).toInt();
        s.abandons = rows.text(row, 5).toInt();
        s.reflectionSeconds = rows.text(row, 6).toDouble();
        s.grade = optionalNumber(rows, row, 7);
        figures.series.append(s);
        // The questions' totals are counted with their answers, as in the student's own window.
        ++figures.totals.series;
    }
    return figures;
}

// The name is looked up among the classes this role sees, so an unknown class and a hidden one get
// the same answer, before the file is touched.
std::optional<QString> ClassReader::exportCsv(const QString& className, const QString& path) {
    if (!classes().contains(className))
        return QStringLiteral("La classe « %1 » n'existe pas ou ne vous est pas ouverte")
            .arg(className);
    try {
        // A file that cannot be made is told before the questions are read.
        CsvFile file(path);
        // The times as the history writes them, in universal time ("+00:00").
        const ServerRows rows = connection_.run(
            "SELECT s.role, to_char(q.asked_at AT TIME ZONE 'UTC', "
            "'YYYY-MM-DD\"T\"HH24:MI:SS\"+00:00\"'), q.series_uuid, q.mode, "
            "q.tonic, q.major::int, q.expected, q.wrong_answers, q.outcome, q.reflection_s, "
            "q.replays FROM orbelune.students s JOIN orbelune.questions q ON q.student = s.role "
            "WHERE s.class = $1 ORDER BY q.asked_at, s.role, q.uuid",
            {className});
        // The query has already returned here, so a failed read leaves no header line written.
        file.writeLine(
            {QStringLiteral("student"), QStringLiteral("asked_at"), QStringLiteral("series_uuid"),
             QStringLiteral("mode"), QStringLiteral("tonic"), QStringLiteral("major"),
             QStringLiteral("expected"), QStringLiteral("wrong_answers"), QStringLiteral("outcome"),
             QStringLiteral("reflection_s"), QStringLiteral("replays")});
        for (int row = 0; row < rows.count(); ++row) {
            QStringList fields;
            // 11 is the number of selected columns and of header names; the three change together.
            for (int column = 0; column < 11; ++column)
                fields += rows.text(row, column);
            file.writeLine(fields);
        }
        file.commit();
    } catch (const ServerFailure&) {
        // This handler comes first so that a server failure goes on to the caller, while another
        // Error, such as one from the file, is returned as text.
        throw;
    } catch (const Error& failure) {
        return failure.message();
    }
    return std::nullopt;
}
