#include "class/ClassReader.h"

#include "progression/CsvFile.h"
#include "progression/QuestionColumns.h"
#include "records/class/ClassConnection.h"
#include "records/class/ClassSchema.h"

#include "records/RowLimits.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The period's start as the server reads it: no earlier than the first moment a row may hold.
QString since(const std::optional<QDateTime>& from) {
    return from ? std::max(*from, QDateTime::fromMSecsSinceEpoch(RowLimits::earliestMsSinceEpoch,
                                                                 QTimeZone::utc()))
                      .toUTC()
                      .toString(Qt::ISODateWithMs)
                : QString::fromUtf8(RowLimits::earliestMoment);
}

// The last moment a row may hold: a later one (infinite, or forged) is set aside.
QString until() { return QString::fromUtf8(RowLimits::latestMoment); }

// A period cut at midnights (universal time), as the server sums a student's rows per day, and
// at Mondays, as it sums their answers per week: the answers of the whole weeks from
// `firstWeek` on (whose sums hold only the rows before the last moment a row may hold) and of
// the whole days from `firstDay` to before `firstWeek` and `lastDay` are read from the sums,
// and the questions of the partial days at either end, before `firstDay` and from `lastDay`
// on, one by one. The edges are given as moments, the server reads their days.
struct DayEdges {
    QString firstDay;
    QString lastDay;
    QString firstWeek;
};

DayEdges dayEdges(const std::optional<QDateTime>& from) {
    const QDateTime start = QDateTime::fromString(since(from), Qt::ISODate).toUTC();
    const QDateTime end = QDateTime::fromString(until(), Qt::ISODate).toUTC();
    const QDateTime lastDay(end.date(), QTime(0, 0), QTimeZone::utc());
    QDateTime firstDay(start.date(), QTime(0, 0), QTimeZone::utc());
    if (firstDay < start)
        firstDay = firstDay.addDays(1);
    firstDay = std::min(firstDay, lastDay);
    const QDateTime firstWeek = firstDay.addDays((8 - firstDay.date().dayOfWeek()) % 7);
    return {firstDay.toString(Qt::ISODate), lastDay.toString(Qt::ISODate),
            firstWeek.toString(Qt::ISODate)};
}

// A student's answers over a period, by right answer, wrong answers and outcome ($2 to $6:
// the period's start and end, its first whole day, its last partial one and its first whole
// week, as dayEdges); each branch a range of one of the student's indexes.
constexpr const char* answersOverPeriod =
    "(SELECT expected, wrong_answers, outcome, questions AS n FROM orbelune.weekly_counts "
    "  WHERE student = s.role AND week >= ($6::timestamptz AT TIME ZONE 'UTC')::date "
    " UNION ALL SELECT expected, wrong_answers, outcome, questions FROM orbelune.daily_counts "
    "  WHERE student = s.role AND day >= ($4::timestamptz AT TIME ZONE 'UTC')::date "
    "  AND day < ($6::timestamptz AT TIME ZONE 'UTC')::date "
    "  AND day < ($5::timestamptz AT TIME ZONE 'UTC')::date "
    " UNION ALL SELECT expected, wrong_answers, outcome, 1 FROM orbelune.questions "
    "  WHERE student = s.role AND asked_at >= $2 AND asked_at < $4 AND asked_at <= $3 "
    " UNION ALL SELECT expected, wrong_answers, outcome, 1 FROM orbelune.questions "
    "  WHERE student = s.role AND asked_at >= $5 AND asked_at >= $2 AND asked_at <= $3)";

// A number the server counted or averaged; none when it is NULL, or not a finite number.
std::optional<double> optionalNumber(const ServerRows& rows, int row, int column) {
    if (rows.isNull(row, column))
        return std::nullopt;
    bool number = false;
    const double value = rows.text(row, column).toDouble(&number);
    return number && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

// A count of the server's, read in 64 bits; none when it is not one.
std::optional<qint64> count(const ServerRows& rows, int row, int column) {
    bool number = false;
    const qint64 value = rows.text(row, column).toLongLong(&number);
    return number && value >= 0 ? std::optional(value) : std::nullopt;
}

QDateTime utcTime(qint64 epochMilliseconds) {
    return QDateTime::fromMSecsSinceEpoch(epochMilliseconds, QTimeZone::utc());
}

// The rows counted by right answer, list of wrong answers and outcome, folded into the first
// answers, the confusion table and the totals as the progression window counts them; those
// that cannot be counted so are set aside.
void addAnswers(const ServerRows& rows, ProgressionFigures& figures) {
    for (int row = 0; row < rows.count(); ++row) {
        const std::optional<qint64> questions = count(rows, row, 3);
        if (!questions || !figures.countAnswers(rows.text(row, 0).toInt(), rows.text(row, 1),
                                                rows.text(row, 2), *questions))
            static_cast<void>(ProgressionFigures::add(figures.setAside, questions.value_or(1)));
    }
}

// A student's rows over a period, summed as the server keeps them per day (the columns of
// ClassSchema::studentSums), with the parameters $2 to $5 of answersOverPeriod: the whole days from
// the sums, the last one included (its sums hold only the rows up to the last moment a row may
// hold), and the series of the partial first day one by one on the student's index, with its
// questions when `questions`.
QByteArray daysOverPeriod(bool questions) {
    using ClassSchema::Rows;
    return "(SELECT " + ClassSchema::studentSumColumns() +
           " FROM orbelune.student_days WHERE student = s.role AND day >= ($4::timestamptz AT "
           "TIME ZONE 'UTC')::date AND day <= ($5::timestamptz AT TIME ZONE 'UTC')::date AND "
           "$5::timestamptz >= $2::timestamptz UNION ALL SELECT " +
           ClassSchema::studentSums(Rows::Series, "true") +
           " FROM orbelune.series WHERE student = s.role AND ended_at >= $2 AND ended_at < $4 "
           "AND ended_at <= $3" +
           (questions ? " UNION ALL SELECT " + ClassSchema::studentSums(Rows::Questions, "true") +
                            " FROM orbelune.questions WHERE student = s.role AND asked_at >= $2 "
                            "AND asked_at < $4 AND asked_at <= $3)"
                      : QByteArray(")"));
}

// A student's average grade and reflection per question from their series' sums `g`: the
// grade none when one of them is not a finite number, as an average of them reads.
constexpr const char* gradeAndReflection =
    "CASE WHEN g.odd_grades = 0 THEN g.grades / nullif(g.graded, 0) END, CASE WHEN "
    "g.reflected > 0 THEN g.reflection::float8 / nullif(g.counted_questions, 0) END";

// The rows of the students `s` whose moments lie outside what the program writes, as the
// server counts them: the questions only over a period (over all of time they count by their
// answers).
QByteArray rowsOutside(bool questions) {
    return QByteArray("SELECT coalesce(sum(t.series_outside") +
           (questions ? " + t.questions_outside" : "") +
           "), 0) FROM orbelune.student_totals t WHERE t.student IN ";
}

} // namespace

ClassReader::ClassReader(ClassConnection& connection) : connection_(connection) {
    // The server's estimates of the per-student reads of a large class pass its threshold for
    // compiling a statement (JIT), which then takes 20 to 30 ms, longer than the reading
    // itself: these statements read a few index ranges per student and gain nothing from it.
    connection_.run("SET jit = off");
}

QStringList ClassReader::classes() {
    const ServerRows rows = connection_.run("SELECT name FROM orbelune.classes ORDER BY name");
    QStringList names;
    for (int row = 0; row < rows.count(); ++row)
        names += rows.text(row, 0);
    return names;
}

QList<StudentSummary> ClassReader::students(const QString& className,
                                            const std::optional<QDateTime>& from) {
    // Each student's line is read from the sums the server keeps: over a period, those of its
    // whole days and the rows of its partial days on the student's own indexes; over all of
    // time, the student's totals, one row whatever the history's length.
    const DayEdges edges = dayEdges(from);
    const ServerRows rows =
        from
            ? connection_.run(
                  (QByteArray("SELECT s.role, g.counted, g.asked, 100.0 * g.right_first / "
                              "nullif(g.answered, 0), ") +
                   gradeAndReflection +
                   ", extract(epoch FROM t.last_asked) * 1000 FROM orbelune.students s CROSS "
                   "JOIN LATERAL (SELECT sum(counted) AS counted, sum(odd_grades) AS "
                   "odd_grades, sum(grades) AS grades, sum(graded) AS graded, sum(reflected) AS "
                   "reflected, sum(reflection) AS reflection, sum(counted_questions) AS "
                   "counted_questions, coalesce(sum(asked), 0) AS asked, "
                   "coalesce(sum(right_first), 0) AS right_first, sum(answered) AS answered FROM " +
                   daysOverPeriod(true) +
                   " d) g LEFT JOIN orbelune.student_totals t ON t.student = s.role WHERE "
                   "s.class = $1 ORDER BY s.role")
                      .constData(),
                  {className, since(from), until(), edges.firstDay, edges.lastDay})
            : connection_.run((QByteArray("SELECT s.role, g.counted, g.asked, 100.0 * "
                                          "g.right_first / nullif(g.answered, 0), ") +
                               gradeAndReflection +
                               ", extract(epoch FROM g.last_asked) * 1000 FROM "
                               "orbelune.students s LEFT JOIN orbelune.student_totals g ON "
                               "g.student = s.role WHERE s.class = $1 ORDER BY s.role")
                                  .constData(),
                              {className});
    QList<StudentSummary> students;
    for (int row = 0; row < rows.count(); ++row) {
        StudentSummary s;
        s.name = rows.text(row, 0);
        // Figures that do not read as counts or numbers are left blank on the student's line.
        s.series = count(rows, row, 1).value_or(0);
        s.questions = count(rows, row, 2).value_or(0);
        s.firstRightPercent = optionalNumber(rows, row, 3);
        s.averageGrade = optionalNumber(rows, row, 4);
        s.averageReflection = optionalNumber(rows, row, 5);
        if (const std::optional<double> last = optionalNumber(rows, row, 6))
            s.lastPractice = utcTime(static_cast<qint64>(*last));
        students.append(s);
    }
    return students;
}

ProgressionFigures ClassReader::classFigures(const QString& className,
                                             const std::optional<QDateTime>& from) {
    ProgressionFigures figures;
    // Each student's answers read from their days' sums, then added up; over all of time,
    // the counts kept by answer.
    const DayEdges edges = dayEdges(from);
    addAnswers(
        from ? connection_.run((QByteArray("SELECT q.expected, q.wrong_answers, q.outcome, "
                                           "sum(q.n) FROM orbelune.students s CROSS JOIN "
                                           "LATERAL ") +
                                answersOverPeriod + " q WHERE s.class = $1 GROUP BY 1, 2, 3")
                                   .constData(),
                               {className, since(from), until(), edges.firstDay, edges.lastDay,
                                edges.firstWeek})
             : connection_.run("SELECT c.expected, c.wrong_answers, c.outcome, sum(c.questions) "
                               "FROM orbelune.students s JOIN orbelune.answer_counts c ON "
                               "c.student = s.role WHERE s.class = $1 GROUP BY 1, 2, 3",
                               {className}),
        figures);
    // The series' totals from their sums: over a period, those of its days; over all of time,
    // each student's totals.
    const ServerRows totals =
        from ? connection_.run(
                   (QByteArray("SELECT coalesce(sum(d.series), 0), coalesce(sum(d.questions), 0), "
                               "coalesce(sum(d.\"right\"), 0), coalesce(sum(d.wrong), 0), "
                               "coalesce(sum(d.abandons), 0) FROM orbelune.students s CROSS "
                               "JOIN LATERAL ") +
                    daysOverPeriod(false) + " d WHERE s.class = $1")
                       .constData(),
                   {className, since(from), until(), edges.firstDay, edges.lastDay})
             : connection_.run("SELECT coalesce(sum(t.series), 0), coalesce(sum(t.questions), 0), "
                               "coalesce(sum(t.\"right\"), 0), coalesce(sum(t.wrong), 0), "
                               "coalesce(sum(t.abandons), 0) FROM orbelune.students s JOIN "
                               "orbelune.student_totals t ON t.student = s.role WHERE s.class = $1",
                               {className});
    qint64* const fields[] = {&figures.totals.series, &figures.totals.questions,
                              &figures.totals.right, &figures.totals.wrong,
                              &figures.totals.abandons};
    for (int column = 0; column < 5; ++column)
        *fields[column] = count(totals, 0, column).value_or(0);
    // The rows whose moments lie outside what the program writes, as the students' totals
    // count them, are told as set aside; over all of time, the questions count by their
    // answers, which the server keeps apart from their moments.
    const ServerRows outside = connection_.run(
        (rowsOutside(from.has_value()) + "(SELECT role FROM orbelune.students WHERE class = $1)")
            .constData(),
        {className});
    static_cast<void>(ProgressionFigures::add(figures.setAside, count(outside, 0, 0).value_or(0)));
    return figures;
}

ProgressionFigures ClassReader::studentFigures(const QString& student,
                                               const std::optional<QDateTime>& from) {
    ProgressionFigures figures;
    const DayEdges edges = dayEdges(from);
    addAnswers(from ? connection_.run((QByteArray("SELECT q.expected, q.wrong_answers, "
                                                  "q.outcome, sum(q.n) FROM (SELECT $1::name AS "
                                                  "role) s CROSS JOIN LATERAL ") +
                                       answersOverPeriod + " q GROUP BY 1, 2, 3")
                                          .constData(),
                                      {student, since(from), until(), edges.firstDay, edges.lastDay,
                                       edges.firstWeek})
                    : connection_.run("SELECT expected, wrong_answers, outcome, questions FROM "
                                      "orbelune.answer_counts WHERE student = $1",
                                      {student}),
               figures);
    const ServerRows rows = connection_.run(
        "SELECT (extract(epoch FROM ended_at) * 1000)::bigint, mode, questions, \"right\", "
        "wrong, abandons, reflection_s::float8 / questions, grade FROM orbelune.series "
        "WHERE student = $1 AND ended_at >= $2 AND ended_at <= $3 AND questions > 0 "
        "ORDER BY ended_at",
        {student, since(from), until()});
    for (int row = 0; row < rows.count(); ++row) {
        const std::optional<qint64> figure[] = {count(rows, row, 1), count(rows, row, 2),
                                                count(rows, row, 3), count(rows, row, 4),
                                                count(rows, row, 5)};
        const std::optional<double> reflection = optionalNumber(rows, row, 6);
        const std::optional<double> grade = optionalNumber(rows, row, 7);
        const bool fits = std::all_of(std::begin(figure), std::end(figure), [](const auto& f) {
            return f && *f <= std::numeric_limits<int>::max();
        });
        if (!fits || !reflection || (!rows.isNull(row, 7) && !grade)) {
            static_cast<void>(ProgressionFigures::add(figures.setAside, 1));
            continue;
        }
        SeriesSummary s;
        s.endedAt = utcTime(rows.text(row, 0).toLongLong());
        s.mode = static_cast<int>(*figure[0]);
        s.questions = static_cast<int>(*figure[1]);
        s.right = static_cast<int>(*figure[2]);
        s.wrong = static_cast<int>(*figure[3]);
        s.abandons = static_cast<int>(*figure[4]);
        s.reflectionSeconds = *reflection;
        s.grade = grade;
        figures.series.append(s);
        // The questions' totals are counted with their answers, as in the student's own window.
        ++figures.totals.series;
    }
    const ServerRows outside =
        connection_.run((rowsOutside(from.has_value()) + "($1)").constData(), {student});
    static_cast<void>(ProgressionFigures::add(figures.setAside, count(outside, 0, 0).value_or(0)));
    return figures;
}

QList<AskedQuestion> ClassReader::studentQuestions(const QString& student,
                                                   const std::optional<QDateTime>& from,
                                                   QuestionFilter filter, int offset, int size) {
    // Read on the student's index of times, newest first; the filter as the history's review
    // applies it.
    const char* const kept = filter == QuestionFilter::MissedFirst
                                 ? " AND (q.wrong_answers <> '' OR q.outcome = 'abandoned')"
                             : filter == QuestionFilter::Abandoned ? " AND q.outcome = 'abandoned'"
                                                                   : "";
    // Each question's drill is its series' (a server of a schema before drills keeps none), of
    // the same student only, whatever series a forged question names.
    const char* const drill = ClassSchema::versionOf(connection_) >= ClassSchema::drillsVersion
                                  ? "(SELECT r.drill FROM orbelune.series r WHERE r.uuid = "
                                    "q.series_uuid AND r.student = q.student)"
                                  : "NULL::text";
    const ServerRows rows = connection_.run(
        (QByteArray("SELECT (extract(epoch FROM q.asked_at) * 1000)::bigint, q.mode, q.tonic, "
                    "q.major::int, q.expected, q.wrong_answers, q.outcome, ") +
         drill +
         " FROM orbelune.questions q WHERE q.student = $1 AND q.asked_at >= $2 AND "
         "q.asked_at <= $3" +
         kept + " ORDER BY q.asked_at DESC, q.uuid DESC LIMIT $4 OFFSET $5")
            .constData(),
        {student, since(from), until(), size, offset});
    QList<AskedQuestion> questions;
    for (int row = 0; row < rows.count(); ++row) {
        const std::optional<qint64> figure[] = {count(rows, row, 1), count(rows, row, 2),
                                                count(rows, row, 4)};
        ProgressionFigures alone;
        if (std::any_of(std::begin(figure), std::end(figure),
                        [](const auto& f) { return !f || *f > 127; }) ||
            !alone.countAnswers(static_cast<int>(*figure[2]), rows.text(row, 5), rows.text(row, 6),
                                1))
            continue;
        AskedQuestion q;
        q.askedAtMs = rows.text(row, 0).toLongLong();
        q.mode = static_cast<int>(*figure[0]);
        q.tonic = static_cast<int>(*figure[1]);
        q.major = rows.text(row, 3) == u"1";
        q.expected = static_cast<int>(*figure[2]);
        for (const QString& button : rows.text(row, 5).split(u',', Qt::SkipEmptyParts))
            q.wrongAnswers.append(button.toInt());
        const QString outcome = rows.text(row, 6);
        q.outcome = outcome == u"right"       ? Outcome::Right
                    : outcome == u"abandoned" ? Outcome::Abandoned
                                              : Outcome::Open;
        if (!rows.isNull(row, 7))
            q.drill = rows.text(row, 7);
        questions.append(q);
    }
    return questions;
}

std::optional<QString> ClassReader::exportCsv(const QString& className, const QString& path,
                                              qint64* setAside) {
    if (!classes().contains(className))
        return QStringLiteral("La classe « %1 » n'existe pas ou ne vous est pas ouverte")
            .arg(className);
    try {
        // A file that cannot be made is told before the questions are read.
        CsvFile file(path);
        // The times in universal time ("+00:00"), written in the local time of this machine;
        // a student without questions has a line of their own.
        const ServerRows rows = connection_.run(
            "SELECT s.role, to_char(q.asked_at AT TIME ZONE 'UTC', "
            "'YYYY-MM-DD\"T\"HH24:MI:SS\"+00:00\"'), q.series_uuid, q.mode, "
            "q.tonic, q.major::int, q.expected, q.wrong_answers, q.outcome, q.reflection_s, "
            "q.replays, q.asked_at BETWEEN $2 AND $3, q.uuid IS NULL FROM orbelune.students s "
            "LEFT JOIN orbelune.questions q ON q.student = s.role WHERE s.class = $1 "
            "ORDER BY q.asked_at NULLS FIRST, s.role, q.uuid",
            {className, QString::fromUtf8(RowLimits::earliestMoment), until()});
        file.writeLine(QStringList{QStringLiteral("Élève")} + QuestionColumns::headers());
        qint64 leftOut = 0;
        for (int row = 0; row < rows.count(); ++row) {
            if (rows.text(row, 12) == u"t") {
                QStringList fields(QuestionColumns::headers().size() + 1);
                fields.front() = rows.text(row, 0);
                fields[7] = QStringLiteral("aucune question");
                file.writeLine(fields);
                continue;
            }
            // A question the figures could not count is not written either.
            ProgressionFigures alone;
            if (rows.text(row, 11) != u"t" ||
                !alone.countAnswers(rows.text(row, 6).toInt(), rows.text(row, 7), rows.text(row, 8),
                                    1)) {
                ++leftOut;
                continue;
            }
            QuestionColumns::Kept kept;
            kept.askedAt = rows.text(row, 1);
            kept.series = rows.text(row, 2);
            kept.mode = rows.text(row, 3).toInt();
            kept.tonic = rows.text(row, 4).toInt();
            kept.major = rows.text(row, 5) == u"1";
            kept.expected = rows.text(row, 6).toInt();
            kept.wrongAnswers = rows.text(row, 7);
            kept.outcome = rows.text(row, 8);
            kept.reflection = rows.text(row, 9);
            kept.replays = rows.text(row, 10);
            file.writeLine(QStringList{rows.text(row, 0)} + QuestionColumns::fields(kept));
        }
        file.commit();
        if (setAside)
            *setAside = leftOut;
    } catch (const ServerFailure&) {
        throw;
    } catch (const Error& failure) {
        return failure.message();
    }
    return std::nullopt;
}
