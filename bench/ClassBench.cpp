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
constexpr int questionsPerSeries = 10;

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
    admin.run("ANALYZE orbelune.students");
    std::printf("class filled: %s questions in the class of %d students (%s in all) in %.1f s\n",
                qPrintable(admin.value("SELECT count(*) FROM orbelune.questions q JOIN "
                                       "orbelune.students s ON s.role = q.student WHERE "
                                       "s.class = '3A'")),
                students, qPrintable(admin.value("SELECT count(*) FROM orbelune.questions")),
                milliseconds(clock) / 1000);
}

void printPlan(ClassConnection& connection, const char* title, const char* sql,
               const QVariantList& values) {
    std::printf("\n-- EXPLAIN (ANALYZE, BUFFERS) of %s, as the teacher:\n", title);
    const ServerRows plan =
        connection.run((QByteArray("EXPLAIN (ANALYZE, BUFFERS) ") + sql).constData(), values);
    for (int row = 0; row < plan.count(); ++row)
        std::printf("%s\n", qPrintable(plan.text(row, 0)));
}

// The questions' part of the class's figures as it was read before the server kept per-day
// sums: every question of the period counted.
constexpr const char* perQuestionLines =
    "SELECT s.role, q.* FROM orbelune.students s CROSS JOIN LATERAL (SELECT count(*) AS "
    "questions, count(*) FILTER (WHERE outcome = 'right' AND wrong_answers = '') AS first_right, "
    "count(*) FILTER (WHERE outcome <> 'open' OR wrong_answers <> '') AS answered FROM "
    "orbelune.questions WHERE student = s.role AND asked_at >= $2 AND asked_at <= "
    "'2100-01-01T00:00:00Z') q WHERE s.class = $1";
constexpr const char* perQuestionAnswers =
    "SELECT q.expected, q.wrong_answers, q.outcome, sum(q.count) FROM orbelune.students s "
    "CROSS JOIN LATERAL (SELECT expected, wrong_answers, outcome, count(*) FROM "
    "orbelune.questions WHERE student = s.role AND asked_at >= $2 AND asked_at <= "
    "'2100-01-01T00:00:00Z' GROUP BY 1, 2, 3) q WHERE s.class = $1 GROUP BY 1, 2, 3";

// The same read from the days' sums, as ClassReader reads them.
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

void teacherView(PostgresServer& server) {
    ClassConnection teacher(server.connection("durand") + " password=durand-secret");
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
    for (const Period& p : periods) {
        double best = 1e9;
        int rows = 0;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer clock;
            clock.start();
            rows = static_cast<int>(reader.students(QStringLiteral("3A"), p.from).size());
            reader.classFigures(QStringLiteral("3A"), p.from);
            best = std::min(best, milliseconds(clock));
        }
        if (!p.from) {
            std::printf("  %-9s %d students: %.1f ms\n", p.name, rows, best);
            continue;
        }
        // The same figures counted question by question, as before the server kept sums.
        const QString since = p.from->toUTC().toString(Qt::ISODateWithMs);
        double before = 1e9;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer clock;
            clock.start();
            teacher.run(perQuestionLines, {QStringLiteral("3A"), since});
            teacher.run(perQuestionAnswers, {QStringLiteral("3A"), since});
            before = std::min(before, milliseconds(clock));
        }
        const QDateTime start = p.from->toUTC();
        const QDateTime firstDay(start.date().addDays(1), QTime(0, 0), QTimeZone::utc());
        const QVariantList edges = {
            QStringLiteral("3A"), since, QStringLiteral("2100-01-01T00:00:00Z"),
            firstDay.toString(Qt::ISODate), QStringLiteral("2100-01-01T00:00:00Z")};
        double after = 1e9;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer clock;
            clock.start();
            teacher.run(summedLines, edges);
            teacher.run(summedAnswers, edges);
            after = std::min(after, milliseconds(clock));
        }
        std::printf("  %-9s %d students: %.1f ms; the answers' part %.1f ms from the sums, "
                    "%.1f ms counted question by question (%.1f times as long)\n",
                    p.name, rows, best, after, before, before / after);
    }
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        ClassProgressionWindow window(server.connection("durand") + " password=durand-secret",
                                      QStringLiteral("3A"));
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
    const QString from = QDateTime::currentDateTime().addDays(-30).toUTC().toString(Qt::ISODate);
    // The statement as ClassReader sends it: the whole days from the sums, the partial first
    // day's questions one by one.
    const QDateTime start = QDateTime::currentDateTime().addDays(-30).toUTC();
    QDateTime firstDay(start.date().addDays(1), QTime(0, 0), QTimeZone::utc());
    printPlan(teacher, "the class's answers over 30 days", summedAnswers,
              {QStringLiteral("3A"), start.toString(Qt::ISODateWithMs),
               QStringLiteral("2100-01-01T00:00:00Z"), firstDay.toString(Qt::ISODate),
               QStringLiteral("2100-01-01T00:00:00Z")});
    // What else the figures read: the rows outside the moments the program writes.
    printPlan(teacher, "the class's rows outside the moments rows may hold",
              "SELECT coalesce(sum(o.n), 0) FROM orbelune.students s CROSS JOIN LATERAL (SELECT "
              "count(*) AS n FROM orbelune.series WHERE student = s.role AND ended_at < $2 UNION "
              "ALL SELECT count(*) FROM orbelune.series WHERE student = s.role AND ended_at > $3 "
              "UNION ALL SELECT count(*) FROM orbelune.questions WHERE student = s.role AND "
              "asked_at < $2 UNION ALL SELECT count(*) FROM orbelune.questions WHERE student = "
              "s.role AND asked_at > $3) o WHERE s.class = $1",
              {QStringLiteral("3A"), QStringLiteral("2000-01-01T00:00:00Z"),
               QStringLiteral("2100-01-01T00:00:00Z")});
}

// A student's history of that many questions waiting, as the program writes it.
void makeWaitingHistory(const QString& path, int questions) {
    {
        History history(path);
        HistoryRecorder recorder(history);
        const QDateTime start = QDateTime::currentDateTime().addDays(-1);
        recorder.seriesStarted(start);
        for (int n = 0; n < questions; ++n) {
            recorder.questionAsked(start.addSecs(n), 1, 40 + n % 12, n % 2, 1 + n % 10);
            recorder.questionSettled(true, 3);
            if (n % questionsPerSeries == questionsPerSeries - 1) {
                recorder.seriesEnded(
                    start.addSecs(n + 1),
                    SeriesFigures{1, questionsPerSeries, questionsPerSeries, 0, 0, 30, 20.0});
                recorder.seriesStarted(start.addSecs(n + 1));
            }
        }
        history.waitForWrites();
    }
}

void sending(PostgresServer& server, const QString& folder) {
    server.superuser({"CREATE ROLE alice LOGIN PASSWORD 'alice-secret'"});
    ClassConnection(server.connection())
        .run("INSERT INTO orbelune.students(role, class) VALUES ('alice', '4B')");
    const QString path = folder + QStringLiteral("/progression.sqlite");
    makeWaitingHistory(path, 10000);
    const QByteArray connection = server.connection("alice") + " password=alice-secret";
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
        sender = std::make_unique<ClassSender>(
            path, server.connection("alice") + " password=alice-secret",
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
