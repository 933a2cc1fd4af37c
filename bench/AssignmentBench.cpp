// The assignments' costs on a class server of the benchmark's own (initdb and pg_ctl into a
// temporary folder, as the tests make it): 30 classes of 30 students, each student with
// QUESTIONS questions (20 000 by default) in series of 10 over the last year, a fifth of them
// in the installed drills, and 20 assignments per class, given 30 days ago.
//   - the teacher's view of a class's assignments (the assignments, then every student's
//     series of their drills since the earliest, each with its right first answers, and the
//     progress of each student in each assignment), read as the teacher's role: the goal is
//     under 1 s;
//   - a student's fetch of their assignments, as the sender does it: the goal is under 200 ms.
// The server's plans (EXPLAIN ANALYZE) of both are printed, to see that they read the indexes.
//
//   cmake -DORBELUNE_BENCHMARKS=ON -DBUILD_TESTING=ON … && cmake --build <dir> --target
//   assignment_bench <dir>/bin/assignment_bench [QUESTIONS]
#include "records/class/ClassConnection.h"
#include "records/class/ClassSchema.h"
#include "records/class/ServerAssignments.h"
#include "tests/support/PostgresServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

constexpr int classes = 30;
constexpr int studentsPerClass = 30;
constexpr int assignmentsPerClass = 20;
constexpr int questionsPerSeries = 10;
const char* const drills[] = {"Tons voisins directs", "Tons voisins indirects", "Tons majeurs",
                              "Tons mineurs", "Tempo lent"};

double milliseconds(const QElapsedTimer& clock) { return clock.nsecsElapsed() / 1e6; }

void fill(PostgresServer& server, int questionsEach) {
    QElapsedTimer clock;
    clock.start();
    // Filling takes minutes: no deadline of the program's own on these statements.
    ClassConnection admin(server.connection(), -1, std::chrono::hours(2));
    ClassSchema::migrate(admin);
    QStringList roles;
    for (int c = 1; c <= classes; ++c)
        roles += QStringLiteral("CREATE ROLE prof%1 LOGIN PASSWORD 'prof%1-secret' IN ROLE "
                                "orbelune_professeurs")
                     .arg(c);
    roles += QStringLiteral("CREATE ROLE eleve1 LOGIN PASSWORD 'eleve1-secret'");
    server.superuser(roles);
    admin.run("INSERT INTO orbelune.classes(name) SELECT 'c' || c FROM generate_series(1, $1) c",
              {classes});
    admin.run("INSERT INTO orbelune.teachers(class, role) SELECT 'c' || c, 'prof' || c FROM "
              "generate_series(1, $1) c",
              {classes});
    admin.run("INSERT INTO orbelune.students(role, class) SELECT 'eleve' || s, 'c' || (1 + (s - "
              "1) / $2::int) FROM generate_series(1, $1::int * $2::int) s",
              {classes, studentsPerClass});
    QString drillList;
    for (const char* d : drills)
        drillList += (drillList.isEmpty() ? QString() : QStringLiteral(",")) +
                     QStringLiteral("'%1'").arg(QString::fromUtf8(d));
    // Every fifth series in a drill of the assignments, the others the exercise as it was.
    admin.run(("INSERT INTO orbelune.series(uuid, student, started_at, ended_at, mode, "
               "questions, \"right\", wrong, abandons, reflection_s, grade, drill) SELECT "
               "gen_random_uuid(), 'eleve' || s, now() - (n * interval '5 hours') - interval '10 "
               "minutes', now() - (n * interval '5 hours'), 1, $2, $2, 0, 0, 40, 20.0 * (n % 7) / "
               "6, CASE WHEN n % 5 = 0 THEN (ARRAY[" +
               drillList +
               "])[1 + n / 5 % 5] END FROM generate_series(1, $1) s, generate_series(1, $3) n")
                  .toUtf8()
                  .constData(),
              {classes * studentsPerClass, questionsPerSeries, questionsEach / questionsPerSeries});
    admin.run("INSERT INTO orbelune.questions(uuid, series_uuid, student, asked_at, mode, tonic, "
              "major, expected, wrong_answers, outcome, reflection_s, replays) SELECT "
              "gen_random_uuid(), x.uuid, x.student, x.started_at + q * interval '50 seconds', 1, "
              "40 + q, q % 2 = 0, 1 + q % 10, CASE WHEN q % 4 = 0 THEN (1 + (q + 1) % 10)::text "
              "ELSE '' END, 'right', 2 + q % 6, 0 FROM orbelune.series x, generate_series(1, $1) "
              "q",
              {questionsPerSeries});
    admin.run(("INSERT INTO orbelune.assignments(class, title, drill_name, drill_file, series, "
               "pass_share, created_at, due_at, created_by) SELECT 'c' || c, 'Devoir ' || a, "
               "(ARRAY[" +
               drillList +
               "])[1 + a % 5], '{\"version\": 1}', 3, 0.8, now() - interval '30 days', now() + "
               "a * interval '1 day', 'prof' || c FROM generate_series(1, $1) c, "
               "generate_series(1, $2) a")
                  .toUtf8()
                  .constData(),
              {classes, assignmentsPerClass});
    admin.run("INSERT INTO orbelune.contacts SELECT 'eleve' || s, now() - s * interval '1 hour' "
              "FROM generate_series(1, $1) s WHERE s % 3 <> 0",
              {classes * studentsPerClass});
    for (const char* table : {"questions", "series", "students", "assignments", "contacts"})
        admin.run((QByteArray("VACUUM ANALYZE orbelune.") + table).constData());
    std::printf("filled: %d classes of %d students, %s questions, %s series, %s assignments in "
                "%.1f s\n",
                classes, studentsPerClass,
                qPrintable(admin.value("SELECT count(*) FROM orbelune.questions")),
                qPrintable(admin.value("SELECT count(*) FROM orbelune.series")),
                qPrintable(admin.value("SELECT count(*) FROM orbelune.assignments")),
                milliseconds(clock) / 1000);
}

void printPlan(ClassConnection& connection, const char* title, const char* sql,
               const QVariantList& values) {
    std::printf("\n-- EXPLAIN (ANALYZE, BUFFERS) of %s:\n", title);
    const ServerRows plan =
        connection.run((QByteArray("EXPLAIN (ANALYZE, BUFFERS) ") + sql).constData(), values);
    for (int row = 0; row < plan.count(); ++row)
        std::printf("%s\n", qPrintable(plan.text(row, 0)));
}

double teacherView(PostgresServer& server) {
    ClassConnection teacher(server.login(QStringLiteral("prof7")));
    double best = 1e9;
    std::size_t lines = 0;
    std::size_t series = 0;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer clock;
        clock.start();
        const std::vector<Assignment> given = ServerAssignments::ofClass(teacher, "c7");
        QStringList names;
        QDateTime from;
        for (const Assignment& a : given) {
            if (!names.contains(a.drillName))
                names += a.drillName;
            if (!from.isValid() || a.createdAt < from)
                from = a.createdAt;
        }
        const auto work = ServerAssignments::classWork(teacher, "c7", names, from);
        lines = 0;
        series = 0;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const Assignment& a : given)
            for (const auto& [student, w] : work) {
                AssignmentProgress::of(a, w.series, now);
                ++lines;
                series += w.series.size();
            }
        best = std::min(best, milliseconds(clock));
    }
    std::printf("\nteacher's view of a class's assignments (%zu lines, %zu series counted), as "
                "the teacher, best of 5: %.1f ms (goal 1000 ms: %.3f of it)\n",
                lines, series / assignmentsPerClass, best, best / 1000);
    QString drillJson = QStringLiteral("[");
    for (const char* d : drills)
        drillJson += QStringLiteral("\"%1\",").arg(QString::fromUtf8(d));
    drillJson.back() = u']';
    // The statement as ServerAssignments sends it.
    printPlan(teacher, "the class's series of the assignments' drills, as the teacher",
              "SELECT s.role, r.uuid, r.drill, (extract(epoch FROM r.ended_at) * 1000)::bigint, "
              "q.questions, q.right_first, r.grade FROM orbelune.students s CROSS JOIN LATERAL "
              "(SELECT uuid, drill, ended_at, grade FROM orbelune.series WHERE student = s.role "
              "AND ended_at >= $2 AND drill IN (SELECT jsonb_array_elements_text($3::jsonb))) r "
              "CROSS JOIN LATERAL (SELECT count(*) AS questions, count(*) FILTER (WHERE outcome "
              "= 'right' AND wrong_answers = '') AS right_first FROM orbelune.questions WHERE "
              "student = s.role AND series_uuid = r.uuid) q WHERE s.class = $1",
              {QStringLiteral("c7"),
               QDateTime::currentDateTimeUtc().addDays(-30).toString(Qt::ISODate), drillJson});
    return best;
}

double studentFetch(PostgresServer& server) {
    ClassConnection student(server.login(QStringLiteral("eleve1")));
    double best = 1e9;
    std::size_t found = 0;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer clock;
        clock.start();
        found = ServerAssignments::read(student).size();
        best = std::min(best, milliseconds(clock));
    }
    std::printf("\na student's fetch (%zu assignments), as the student, best of 5: %.1f ms (goal "
                "200 ms: %.3f of it)\n",
                found, best, best / 200);
    printPlan(student, "a student's fetch, as the student",
              "SELECT id, coalesce(student, ''), title, drill_name, drill_file, series, "
              "pass_grade, pass_share, (extract(epoch FROM created_at) * 1000)::bigint, "
              "(extract(epoch FROM due_at) * 1000)::bigint FROM orbelune.assignments ORDER BY "
              "due_at, id",
              {});
    return best;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int questionsEach = argc > 1 ? std::max(questionsPerSeries, std::atoi(argv[1])) : 20000;
    if (!PostgresServer::unavailable().isEmpty()) {
        std::printf("%s\n", qPrintable(PostgresServer::unavailable()));
        return 1;
    }
    PostgresServer& server = PostgresServer::shared();
    if (!server.startEmpty().isEmpty())
        return 1;
    // Told and returned, so that the server of the benchmark is stopped on the way out.
    try {
        fill(server, questionsEach);
        teacherView(server);
        studentFetch(server);
    } catch (const Error& e) {
        std::printf("%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
