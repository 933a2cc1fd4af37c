// The class server's costs, against a PostgreSQL server of the benchmark's own on this machine
// (initdb and pg_ctl into a temporary folder, as the tests make it):
//   - the teacher's view on a class of 30 students who each answered 20 000 questions (600 000
//     questions, 60 000 series): the figures of each period read as the teacher's role (row-level
//     security included), and the window made, shown and painted; the goal is under 1 s. The
//     server's plans (EXPLAIN ANALYZE) of the view's statements are printed, to see that they
//     read the indexes;
//   - 10 000 questions waiting in a student's history, sent: the goal is under 3 s;
//   - a settled question's cost to the window's thread while the sender works on the same
//     history (the recorder's calls for one question), against the same without a sender.
//
//   cmake -DORBELUNE_BENCHMARKS=ON -DBUILD_TESTING=ON … && cmake --build <dir> --target class_bench
//   <dir>/bin/class_bench [STUDENTS]    (30 students unless given: 1000 is a school's size)
//
// Drawn on the offscreen platform unless QT_QPA_PLATFORM names another.
#include "class/ClassProgressionWindow.h"
#include "class/ClassReader.h"
#include "records/class/ClassConnection.h"
#include "records/class/ClassSchema.h"
#include "records/class/ClassSender.h"
#include "records/history/History.h"
#include "records/history/HistoryRecorder.h"
#include "tests/support/PostgresServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The class's size: 30 students unless the command line names another.
int students = 30;
constexpr int questionsEach = 20000;
// Must divide questionsEach exactly, as the number of series is an integer division: 20 000 / 10
// gives 2 000 series a student. makeWaitingHistory closes its series on the same number.
constexpr int questionsPerSeries = 10;

// Taken from the nanoseconds so that fractions of a millisecond are kept.
double milliseconds(const QElapsedTimer& clock) { return clock.nsecsElapsed() / 1e6; }

void fillClass(PostgresServer& server) {
    QElapsedTimer clock;
    clock.start();
    ClassConnection admin(server.connection());
    ClassSchema::migrate(admin);
    admin.run("INSERT INTO orbelune.classes(name) VALUES ('3A'), ('4B')");
    server.superuser({"CREATE ROLE durand LOGIN PASSWORD 'durand-secret' IN ROLE "
                      "orbelune_professeurs"});
    admin.run("INSERT INTO orbelune.teachers(class, role) VALUES ('3A', 'durand')");
    // The students' rows over the last year, a series every few hours.
    admin.run("INSERT INTO orbelune.students(role, class) SELECT 'eleve' || s, "
              "CASE WHEN s <= $1 THEN '3A' ELSE '4B' END FROM generate_series(1, $1 + 10) s",
              {students});
    // A few students at a time: each statement within the session's deadline, whatever the
    // class's size.
    constexpr int studentsAtATime = 25;
    for (int first = 1; first <= students + 10; first += studentsAtATime) {
        const int last = std::min(first + studentsAtATime - 1, students + 10);
        admin.run("INSERT INTO orbelune.series(uuid, student, started_at, ended_at, mode, "
                  "questions, \"right\", wrong, abandons, reflection_s, grade) SELECT "
                  "gen_random_uuid(), 'eleve' || s, now() - (n * interval '5 hours') - interval "
                  "'10 minutes', now() - (n * interval '5 hours'), 1 + n % 2, $3, $3 - n % 3, "
                  "n % 4, n % 3 / 2, 40 + n % 30, 20.0 * ($3 - n % 3) / ($3 + n % 4) FROM "
                  "generate_series($1::int, $2::int) s, generate_series(1, $4) n",
                  {first, last, questionsPerSeries, questionsEach / questionsPerSeries});
        admin.run("INSERT INTO orbelune.questions(uuid, series_uuid, student, asked_at, mode, "
                  "tonic, major, expected, wrong_answers, outcome, reflection_s, replays) SELECT "
                  "gen_random_uuid(), x.uuid, x.student, x.started_at + q * interval '50 seconds', "
                  "x.mode, 40 + q, q % 2 = 0, 1 + (q * 7 + length(x.student)) % 10, CASE WHEN q % "
                  "4 = 0 THEN (1 + q % 10)::text ELSE '' END, CASE WHEN q % 9 = 0 THEN "
                  "'abandoned' ELSE 'right' END, 2 + q % 6, q % 3 FROM orbelune.series x, "
                  "generate_series(1, $3) q WHERE x.student IN (SELECT 'eleve' || s FROM "
                  "generate_series($1::int, $2::int) s)",
                  {first, last, questionsPerSeries});
    }
    admin.run("VACUUM ANALYZE orbelune.questions");
    admin.run("VACUUM ANALYZE orbelune.series");
    admin.run("VACUUM ANALYZE orbelune.daily_counts");
    admin.run("VACUUM ANALYZE orbelune.student_days");
    admin.run("VACUUM ANALYZE orbelune.student_totals");
    admin.run("VACUUM ANALYZE orbelune.weekly_counts");
    admin.run("ANALYZE orbelune.students");
    std::printf("class filled: %s questions in the class of %d students (%s in all) in %.1f s\n",
                qPrintable(admin.value("SELECT count(*) FROM orbelune.questions q JOIN "
                                       "orbelune.students s ON s.role = q.student WHERE "
                                       "s.class = '3A'")),
                students, qPrintable(admin.value("SELECT count(*) FROM orbelune.questions")),
                milliseconds(clock) / 1000);
}

void printPlan(ClassConnection& connection, const char* title, const QByteArray& sql,
               const QVariantList& values) {
    std::printf("\n-- EXPLAIN (ANALYZE, BUFFERS) of %s, as the teacher:\n", title);
    const ServerRows plan =
        connection.run(("EXPLAIN (ANALYZE, BUFFERS) " + sql).constData(), values);
    for (int row = 0; row < plan.count(); ++row)
        std::printf("%s\n", qPrintable(plan.text(row, 0)));
}

// The class's figures as they were read before the server kept the series' sums (class schema
// 6): the answers of a period from the days' sums of the questions, over all of time from the
// counts kept by answer; the series of the period one by one, each student's last question and
// the rows outside the moments rows may hold on each student's indexes.
constexpr const char* countedLines =
    "SELECT s.role, q.* FROM orbelune.students s CROSS JOIN LATERAL (SELECT "
    "coalesce(sum(questions), 0) AS questions, coalesce(sum(questions) FILTER (WHERE outcome = "
    "'right' AND wrong_answers = ''), 0) AS first_right, sum(questions) FILTER (WHERE outcome <> "
    "'open' OR wrong_answers <> '') AS answered FROM orbelune.answer_counts WHERE student = "
    "s.role) q WHERE s.class = $1";
constexpr const char* countedAnswers =
    "SELECT c.expected, c.wrong_answers, c.outcome, sum(c.questions) FROM orbelune.students s "
    "JOIN orbelune.answer_counts c ON c.student = s.role WHERE s.class = $1 GROUP BY 1, 2, 3";
#define ORBELUNE_BENCH_SUMMED_ANSWERS                                                              \
    "(SELECT expected, wrong_answers, outcome, questions AS n FROM orbelune.daily_counts WHERE "   \
    "student = s.role AND day >= ($4::timestamptz AT TIME ZONE 'UTC')::date AND day < "            \
    "($5::timestamptz AT TIME ZONE 'UTC')::date UNION ALL SELECT expected, wrong_answers, "        \
    "outcome, 1 FROM orbelune.questions WHERE student = s.role AND asked_at >= $2 AND asked_at "   \
    "< $4 AND asked_at <= $3 UNION ALL SELECT expected, wrong_answers, outcome, 1 FROM "           \
    "orbelune.questions WHERE student = s.role AND asked_at >= $5 AND asked_at >= $2 AND "         \
    "asked_at <= $3)"
constexpr const char* summedLines =
    "SELECT s.role, q.* FROM orbelune.students s CROSS JOIN LATERAL (SELECT coalesce(sum(n), 0) "
    "AS questions, coalesce(sum(n) FILTER (WHERE outcome = 'right' AND wrong_answers = ''), 0) "
    "AS first_right, sum(n) FILTER (WHERE outcome <> 'open' OR wrong_answers <> '') AS answered "
    "FROM " ORBELUNE_BENCH_SUMMED_ANSWERS " a) q WHERE s.class = $1";
constexpr const char* summedAnswers =
    "SELECT q.expected, q.wrong_answers, q.outcome, sum(q.n) FROM orbelune.students s CROSS "
    "JOIN LATERAL " ORBELUNE_BENCH_SUMMED_ANSWERS " q WHERE s.class = $1 GROUP BY 1, 2, 3";
// The class's answers as ClassReader reads them now: the whole weeks from their sums, the days
// before the first of them from theirs ($6: the first whole week).
constexpr const char* weeklyAnswers =
    "SELECT q.expected, q.wrong_answers, q.outcome, sum(q.n) FROM orbelune.students s CROSS "
    "JOIN LATERAL (SELECT expected, wrong_answers, outcome, questions AS n FROM "
    "orbelune.weekly_counts WHERE student = s.role AND week >= ($6::timestamptz AT TIME ZONE "
    "'UTC')::date UNION ALL SELECT expected, wrong_answers, outcome, questions FROM "
    "orbelune.daily_counts WHERE student = s.role AND day >= ($4::timestamptz AT TIME ZONE "
    "'UTC')::date AND day < ($6::timestamptz AT TIME ZONE 'UTC')::date AND day < "
    "($5::timestamptz AT TIME ZONE 'UTC')::date UNION ALL SELECT expected, wrong_answers, "
    "outcome, 1 FROM orbelune.questions WHERE student = s.role AND asked_at >= $2 AND asked_at "
    "< $4 AND asked_at <= $3 UNION ALL SELECT expected, wrong_answers, outcome, 1 FROM "
    "orbelune.questions WHERE student = s.role AND asked_at >= $5 AND asked_at >= $2 AND "
    "asked_at <= $3) q WHERE s.class = $1 GROUP BY 1, 2, 3";

// The series' part of the class's figures as it was read before the server kept their sums:
// every series of the period, each student's last question, and the rows outside the moments
// rows may hold on each student's indexes ($2: the period's start, the first moment for all of
// time).
constexpr const char* perSeriesLines =
    "SELECT s.role, g.*, l.last FROM orbelune.students s CROSS JOIN LATERAL (SELECT count(*) AS "
    "series, avg(grade) AS grade, sum(reflection_s)::float8 / nullif(sum(questions), 0) AS "
    "reflection FROM orbelune.series WHERE student = s.role AND ended_at >= $2 AND ended_at <= "
    "'2100-01-01T00:00:00Z' AND questions > 0) g CROSS JOIN LATERAL (SELECT max(asked_at) AS "
    "last FROM orbelune.questions WHERE student = s.role AND asked_at <= '2100-01-01T00:00:00Z') "
    "l WHERE s.class = $1";
constexpr const char* perSeriesTotals =
    "SELECT count(*), coalesce(sum(x.questions), 0), coalesce(sum(x.\"right\"), 0), "
    "coalesce(sum(x.wrong), 0), coalesce(sum(x.abandons), 0) FROM orbelune.students s JOIN "
    "orbelune.series x ON x.student = s.role AND x.ended_at >= $2 AND x.ended_at <= "
    "'2100-01-01T00:00:00Z' WHERE s.class = $1";
QByteArray perRowOutside(bool questions) {
    return QByteArray("SELECT coalesce(sum(o.n), 0) FROM orbelune.students s CROSS JOIN LATERAL "
                      "(SELECT count(*) AS n FROM orbelune.series WHERE student = s.role AND "
                      "ended_at < '2000-01-01T00:00:00Z' UNION ALL SELECT count(*) FROM "
                      "orbelune.series WHERE student = s.role AND ended_at > "
                      "'2100-01-01T00:00:00Z'") +
           (questions ? " UNION ALL SELECT count(*) FROM orbelune.questions WHERE student = s.role "
                        "AND asked_at < '2000-01-01T00:00:00Z' UNION ALL SELECT count(*) FROM "
                        "orbelune.questions WHERE student = s.role AND asked_at > "
                        "'2100-01-01T00:00:00Z'"
                      : "") +
           ") o WHERE s.class = $1";
}

// The same read from the sums, as ClassReader reads them: over a period the days' sums and the
// partial first day's series, over all of time each student's totals ($2 to $5 as
// ORBELUNE_BENCH_SUMMED_ANSWERS).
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
QByteArray summedDayLines() {
    return "SELECT s.role, g.counted, g.asked, 100.0 * g.right_first / nullif(g.answered, 0), "
           "CASE WHEN g.odd_grades = 0 THEN g.grades / nullif(g.graded, 0) END, CASE WHEN "
           "g.reflected > 0 THEN g.reflection::float8 / nullif(g.counted_questions, 0) END, "
           "t.last_asked FROM orbelune.students s CROSS JOIN LATERAL (SELECT sum(counted) AS "
           "counted, sum(odd_grades) AS odd_grades, sum(grades) AS grades, sum(graded) AS graded, "
           "sum(reflected) AS reflected, sum(reflection) AS reflection, sum(counted_questions) AS "
           "counted_questions, coalesce(sum(asked), 0) AS asked, coalesce(sum(right_first), 0) "
           "AS right_first, sum(answered) AS answered FROM " +
           daysOverPeriod(true) +
           " d) g LEFT JOIN orbelune.student_totals t ON t.student = s.role WHERE s.class = $1";
}
QByteArray summedSeriesTotals() {
    return "SELECT coalesce(sum(d.series), 0), coalesce(sum(d.questions), 0), "
           "coalesce(sum(d.\"right\"), 0), coalesce(sum(d.wrong), 0), coalesce(sum(d.abandons), "
           "0) FROM orbelune.students s CROSS JOIN LATERAL " +
           daysOverPeriod(false) + " d WHERE s.class = $1";
}
constexpr const char* summedOutside =
    "SELECT coalesce(sum(t.series_outside + t.questions_outside), 0) FROM "
    "orbelune.student_totals t WHERE t.student IN (SELECT role FROM orbelune.students WHERE "
    "class = $1)";
// Over all of time, the lines and totals from each student's totals, as ClassReader reads them.
constexpr const char* totalLines =
    "SELECT s.role, g.counted, g.asked, 100.0 * g.right_first / nullif(g.answered, 0), CASE WHEN "
    "g.odd_grades = 0 THEN g.grades / nullif(g.graded, 0) END, CASE WHEN g.reflected > 0 THEN "
    "g.reflection::float8 / nullif(g.counted_questions, 0) END, extract(epoch FROM "
    "g.last_asked) * 1000 FROM orbelune.students s LEFT JOIN orbelune.student_totals g ON "
    "g.student = s.role WHERE s.class = $1 ORDER BY s.role";
constexpr const char* totalTotals =
    "SELECT coalesce(sum(t.series), 0), coalesce(sum(t.questions), 0), coalesce(sum(t.\"right\"), "
    "0), coalesce(sum(t.wrong), 0), coalesce(sum(t.abandons), 0), coalesce(sum(t.series_outside), "
    "0) FROM orbelune.students s JOIN orbelune.student_totals t ON t.student = s.role WHERE "
    "s.class = $1";

// The best of five runs of `read`, in milliseconds.
template <typename Read> double bestOfFive(Read read) {
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer clock;
        clock.start();
        read();
        best = std::min(best, milliseconds(clock));
    }
    return best;
}

void teacherView(PostgresServer& server) {
    ClassConnection teacher(server.login(QStringLiteral("durand")));
    ClassReader reader(teacher);
    const struct Period {
        const char* name;
        std::optional<QDateTime> from;
    } periods[] = {
        {"7 jours", QDateTime::currentDateTime().addDays(-7)},
        {"30 jours", QDateTime::currentDateTime().addDays(-30)},
        {"tout", std::nullopt},
    };
    std::printf("\nteacher's figures, read as the teacher (best of 5):\n");
    const QString className = QStringLiteral("3A");
    for (const Period& p : periods) {
        int rows = 0;
        const double lines =
            bestOfFive([&] { rows = static_cast<int>(reader.students(className, p.from).size()); });
        const double figures = bestOfFive([&] { reader.classFigures(className, p.from); });
        const double best = bestOfFive([&] {
            reader.students(className, p.from);
            reader.classFigures(className, p.from);
        });
        const QString since = p.from ? p.from->toUTC().toString(Qt::ISODateWithMs)
                                     : QStringLiteral("2000-01-01T00:00:00Z");
        const QDateTime start = p.from ? p.from->toUTC() : QDateTime();
        const QDateTime firstDay(start.date().addDays(1), QTime(0, 0), QTimeZone::utc());
        const QVariantList edges = {className, since, QStringLiteral("2100-01-01T00:00:00Z"),
                                    firstDay.toString(Qt::ISODate),
                                    QStringLiteral("2100-01-01T00:00:00Z")};
        // The same as read before the series' sums.
        const double before = bestOfFive([&] {
            if (p.from) {
                teacher.run(summedLines, edges);
                teacher.run(summedAnswers, edges);
            } else {
                teacher.run(countedLines, {className});
                teacher.run(countedAnswers, {className});
            }
            teacher.run(perSeriesLines, {className, since});
            teacher.run(perSeriesTotals, {className, since});
            teacher.run(perRowOutside(p.from.has_value()).constData(), {className});
        });
        std::printf("  %-9s %d students: %.1f ms (the students' lines %.1f ms, the class's "
                    "figures %.1f ms); read as before the series' sums: %.1f ms (%.1f times as "
                    "long)\n",
                    p.name, rows, best, lines, figures, before, before / best);
    }
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        ClassProgressionWindow window(server.login(QStringLiteral("durand")), QStringLiteral("3A"));
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            std::printf("the window was not shown\n");
        // Read on the window's thread of reading: shown once the notice no longer says so.
        auto* notice = window.findChild<QLabel*>(QStringLiteral("notice"));
        if (!QTest::qWaitFor([notice] { return notice->text() != u"Lecture…"; }, 60000))
            std::printf("the figures were not read\n");
        window.grab();
        std::printf("window made, shown and painted (7 jours, then the period first shown): "
                    "%.1f ms\n",
                    milliseconds(clock));
    }
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        ClassReader(teacher).studentFigures(QStringLiteral("eleve1"), std::nullopt);
        std::printf("a student's whole progression (2 000 series, 20 000 questions): %.1f ms\n",
                    milliseconds(clock));
    }
    // The statements as ClassReader sends them.
    // The statement as ClassReader sends it: the whole days from the sums, the partial first
    // day's questions one by one.
    const QDateTime start = QDateTime::currentDateTime().addDays(-30).toUTC();
    QDateTime firstDay(start.date().addDays(1), QTime(0, 0), QTimeZone::utc());
    const QDateTime firstWeek = firstDay.addDays((8 - firstDay.date().dayOfWeek()) % 7);
    printPlan(teacher, "the class's answers over 30 days", weeklyAnswers,
              {QStringLiteral("3A"), start.toString(Qt::ISODateWithMs),
               QStringLiteral("2100-01-01T00:00:00Z"), firstDay.toString(Qt::ISODate),
               QStringLiteral("2100-01-01T00:00:00Z"), firstWeek.toString(Qt::ISODate)});
    const QDateTime weekStart = QDateTime::currentDateTime().addDays(-7).toUTC();
    const QDateTime weekFirstDay(weekStart.date().addDays(1), QTime(0, 0), QTimeZone::utc());
    printPlan(teacher, "the students' series over 7 days, from the sums", summedDayLines(),
              {QStringLiteral("3A"), weekStart.toString(Qt::ISODateWithMs),
               QStringLiteral("2100-01-01T00:00:00Z"), weekFirstDay.toString(Qt::ISODate),
               QStringLiteral("2100-01-01T00:00:00Z")});
    printPlan(teacher, "the class's series' totals over 30 days, from the sums",
              summedSeriesTotals(),
              {QStringLiteral("3A"), start.toString(Qt::ISODateWithMs),
               QStringLiteral("2100-01-01T00:00:00Z"), firstDay.toString(Qt::ISODate),
               QStringLiteral("2100-01-01T00:00:00Z")});
    printPlan(teacher, "the students' lines over all of time, from their totals", totalLines,
              {QStringLiteral("3A")});
    printPlan(teacher, "the class's series' totals over all of time, from the students' totals",
              totalTotals, {QStringLiteral("3A")});
    printPlan(teacher, "the class's rows outside the moments rows may hold", summedOutside,
              {QStringLiteral("3A")});
}

// A student's history of that many questions waiting, as the program writes it.
void makeWaitingHistory(const QString& path, int questions) {
    {
        // The block destroys the recorder, then the history, before the caller opens the file with
        // a sender.
        History history(path);
        HistoryRecorder recorder(history);
        // Questions are one second apart, so 10 000 of them take under three hours and all lie in
        // the past.
        const QDateTime start = QDateTime::currentDateTime().addDays(-1);
        recorder.seriesStarted(start);
        for (int n = 0; n < questions; ++n) {
            recorder.questionAsked(start.addSecs(n), 1, 40 + n % 12, n % 2, 1 + n % 10);
            recorder.questionSettled(true, 3);
            // Every tenth question, from n = 9 on, ends the series and starts the next at the same
            // second: 10 000 questions give 1 000 ended series. Ten answers of 3 s make the 30 in
            // the figures, and no mistake makes the grade 20.
            if (n % questionsPerSeries == questionsPerSeries - 1) {
                recorder.seriesEnded(
                    start.addSecs(n + 1),
                    SeriesFigures{1, questionsPerSeries, questionsPerSeries, 0, 0, 30, 20.0});
                recorder.seriesStarted(start.addSecs(n + 1));
            }
        }
        // The recorder's writes are done on another thread; they must be in the file before it is
        // handed on.
        history.waitForWrites();
    }
}

void sending(PostgresServer& server, const QString& folder) {
    server.superuser({"CREATE ROLE alice LOGIN PASSWORD 'alice-secret'"});
    ClassConnection(server.connection())
        .run("INSERT INTO orbelune.students(role, class) VALUES ('alice', '4B')");
    const QString path = folder + QStringLiteral("/progression.sqlite");
    makeWaitingHistory(path, 10000);
    const QByteArray connection = server.login(QStringLiteral("alice"));
    std::printf("\n10 000 questions (and 1 000 series) waiting, sent:\n");
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        {
            ClassSender sender(path, connection);
            sender.waitUntilIdle(60s);
        }
        std::printf("  %.1f ms\n", milliseconds(clock));
        // Again from the start: nothing on the server, nothing marked here.
        ClassConnection(server.connection())
            .run("DELETE FROM orbelune.questions WHERE student = "
                 "'alice'");
        ClassConnection(server.connection())
            .run("DELETE FROM orbelune.series WHERE student = "
                 "'alice'");
        const QString name = QStringLiteral("bench-reset");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            db.open();
            QSqlQuery(db).exec(QStringLiteral("UPDATE questions SET sent = 0"));
            QSqlQuery(db).exec(QStringLiteral("UPDATE series SET sent = 0"));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
}

// The recorder's calls for one question, on this thread, with or without a sender looking at
// the same history all the while.
void settledQuestion(PostgresServer& server, const QString& folder, bool withSender) {
    const QString path =
        folder + (withSender ? QStringLiteral("/sent.sqlite") : QStringLiteral("/alone.sqlite"));
    History history(path);
    HistoryRecorder recorder(history);
    const QDateTime start = QDateTime::currentDateTime();
    recorder.seriesStarted(start);
    recorder.questionAsked(start, 1, 40, true, 1);
    recorder.questionSettled(true, 3);
    history.waitForWrites();
    std::unique_ptr<ClassSender> sender;
    if (withSender)
        sender = std::make_unique<ClassSender>(path, server.login(QStringLiteral("alice")),
                                               ClassSender::Timing{100ms, 1s, 5ms, 1000});
    std::vector<double> times;
    for (int n = 0; n < 5000; ++n) {
        QElapsedTimer clock;
        clock.start();
        recorder.questionAsked(start.addSecs(n), 1, 40 + n % 12, n % 2, 1 + n % 10);
        recorder.wrongAnswer((n + 3) % 10 + 1);
        recorder.questionSettled(true, 7);
        times.push_back(clock.nsecsElapsed() / 1e3);
        if (n % 10 == 9) {
            recorder.seriesEnded(start.addSecs(n), SeriesFigures{1, 10, 10, 10, 0, 70, 10.0});
            recorder.seriesStarted(start.addSecs(n));
        }
    }
    history.waitForWrites();
    if (sender)
        sender->waitUntilIdle(60s);
    std::sort(times.begin(), times.end());
    std::printf("settled question on the window's thread, %s: median %.1f µs, p99 %.1f µs, "
                "max %.1f µs\n",
                withSender ? "the sender sending all the while" : "no sender",
                times[times.size() / 2], times[times.size() * 99 / 100], times.back());
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc >= 2)
        students = std::max(1, std::atoi(argv[1]));
    if (const QString why = PostgresServer::unavailable(); !why.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 1;
    }
    PostgresServer server;
    if (!server.running())
        return 1;
    QTemporaryDir folder;
    try {
        fillClass(server);
        teacherView(server);
        sending(server, folder.path());
        std::printf("\n");
        settledQuestion(server, folder.path(), false);
        settledQuestion(server, folder.path(), true);
    } catch (const ServerFailure& failure) {
        std::fprintf(stderr, "server: %s\n", qPrintable(failure.message()));
        return 1;
    }
    return 0;
}
