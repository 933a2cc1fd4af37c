// The student's own window with a class server, against a PostgreSQL server of the
// benchmark's own: a student who answered 20 000 questions (2 000 series) on the server, half
// of them from this machine, whose history holds 20 000 questions (the other 10 000 not sent
// yet). Measured, as medians of 5 runs: on the reading thread, the server's rows read and
// those of this machine left out; on the window's thread, the rows kept, and the figures of all
// time with and without them.
//
//   cmake -DORBELUNE_BENCHMARKS=ON -DBUILD_TESTING=ON …
//   cmake --build <dir> --target student_rows_bench
//   <dir>/bin/student_rows_bench
#include "progression/ProgressionReader.h"
#include "records/class/ClassConnection.h"
#include "records/class/ClassSchema.h"
#include "records/class/StudentRows.h"
#include "records/history/History.h"
#include "records/history/HistoryConnection.h"
#include "tests/support/PostgresServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The server side is sized from these two: 20000 / 10 gives 2000 series. The local history below
// spells out its own bounds (3000, 30000, 10), so a change here has to be carried over there by
// hand.
constexpr int questions = 20000;
constexpr int perSeries = 10;

// The identifiers both sides share: the n-th series' and question's.
const char* const seriesUuid = "('00000000-0000-4000-8000-' || lpad(%1::text, 12, '0'))";
// The placeholder takes an SQL expression, not only a number. For 42 the result ends in
// 000000000042; the 8000 and 9000 groups keep a series and a question of the same number apart.
const char* const questionUuid = "('00000000-0000-4000-9000-' || lpad(%1::text, 12, '0'))";

// Runs the work five times and returns the middle time in milliseconds, index 2 once sorted.
// Whatever the work changes outside itself is therefore changed five times.
double median(const std::function<void()>& run) {
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer clock;
        clock.start();
        run();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[2];
}

} // namespace

int main(int argc, char** argv) {
    const QCoreApplication app(argc, argv);
    if (!PostgresServer::unavailable().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(PostgresServer::unavailable()));
        return 1;
    }
    PostgresServer& server = PostgresServer::shared();
    // The shared server may already be running, so it is started only if needed.
    if (!server.running() && !server.start())
        return 1;
    server.reset();
    {
        ClassConnection admin(server.connection());
        // The tables have to exist before the inserts, and the class goes in before the student
        // that names it.
        ClassSchema::migrate(admin);
        admin.run("INSERT INTO orbelune.classes(name) VALUES ('3A')");
        admin.run("INSERT INTO orbelune.students(role, class) VALUES ('alice', '3A')");
        // Series 1 to 2 000 on the server; 1 to 1 000 are this machine's.
        admin.run(
            QStringLiteral(
                "INSERT INTO orbelune.series(uuid, student, started_at, ended_at, mode, "
                "questions, \"right\", wrong, abandons, reflection_s, grade) SELECT %1::uuid, "
                "'alice', now() - s * interval '1 hour', now() - s * interval '1 hour' + "
                "interval '5 minutes', 1, %2, 8, 2, 2, 40, 12.5 FROM generate_series(1, %3) s")
                .arg(QString::fromLatin1(seriesUuid).arg(QStringLiteral("s")))
                .arg(perSeries)
                .arg(questions / perSeries)
                .toUtf8()
                .constData());
        // Integer division groups the questions by ten: 1 to 10 fall in series 1, 11 in series 2,
        // 20000 in series 2000. The first two texts go in through a single arg() call, and the
        // space in "q % 10" keeps arg() from taking it for a place marker.
        admin.run(QStringLiteral(
                      "INSERT INTO orbelune.questions(uuid, series_uuid, student, asked_at, mode, "
                      "tonic, major, expected, wrong_answers, outcome, reflection_s) SELECT "
                      "%1::uuid, %2::uuid, 'alice', now() - q * interval '6 minutes', 1, 45, true, "
                      "1 + q % 10, CASE WHEN q % 3 = 0 THEN '2' ELSE '' END, 'right', 4 FROM "
                      "generate_series(1, %3) q")
                      .arg(QString::fromLatin1(questionUuid).arg(QStringLiteral("q")),
                           QString::fromLatin1(seriesUuid)
                               .arg(QStringLiteral("(1 + (q - 1) / %1)").arg(perSeries)))
                      .arg(questions)
                      .toUtf8()
                      .constData());
    }
    // The login bears the same name as the student's role column above; the connection measured
    // below uses it.
    server.superuser({"CREATE ROLE alice LOGIN PASSWORD 'alice-secret'"});

    // This machine's history: series 1 to 1 000 (sent) and 2 001 to 3 000 (not yet).
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("progression.sqlite"));
    History history(path);
    // The result is not used, but the inserts below create no tables, so the history file must be
    // laid out by this point.
    history.reading();
    {
        HistoryConnection local(path, HistoryConnection::Access::Writing);
        // Rewrites the PostgreSQL padding for SQLite, which has neither lpad nor the :: cast. For
        // 42, the last 12 characters of the zeros followed by 42 are 000000000042, the same text
        // as on the server. The replacement looks for the exact lpad text of the constants, so
        // both must change together.
        const auto sqlite = [](const char* form, const QString& n) {
            return QString::fromLatin1(form).arg(n).replace(
                QStringLiteral("lpad(%1::text, 12, '0')").arg(n),
                QStringLiteral("substr('000000000000' || %1, -12)").arg(n));
        };
        // The ids are given explicitly, because the questions below compute their series_id from
        // their own number.
        local.run(QStringLiteral("WITH RECURSIVE n(s) AS (SELECT 1 UNION ALL SELECT s + 1 FROM n "
                                 "WHERE s < 3000) INSERT INTO series(id, started_at, ended_at, "
                                 "mode, questions, \"right\", wrong, abandons, reflection_s, "
                                 "grade, uuid, sent) SELECT s, '2026-01-01T09:00:00+01:00', "
                                 "'2026-01-01T09:05:00+01:00', 1, 10, 8, 2, 2, 40, 12.5, %1, "
                                 "s <= 1000 FROM n WHERE s <= 1000 OR s > 2000")
                      .arg(sqlite(seriesUuid, QStringLiteral("s"))));
        // The gap matches that of the series: question 10000 falls in series 1000, 20001 in series
        // 2001 and 30000 in series 3000, so no question points to a series left out.
        local.run(QStringLiteral("WITH RECURSIVE n(q) AS (SELECT 1 UNION ALL SELECT q + 1 FROM n "
                                 "WHERE q < 30000) INSERT INTO questions(series_id, asked_at, "
                                 "mode, tonic, major, expected, wrong_answers, outcome, "
                                 "reflection_s, uuid, sent) SELECT 1 + (q - 1) / 10, "
                                 "'2026-01-01T09:01:00+01:00', 1, 45, 1, 1 + q % 10, '', "
                                 "'right', 4, %1, q <= 10000 FROM n WHERE q <= 10000 OR q > "
                                 "20000")
                      .arg(sqlite(questionUuid, QStringLiteral("q"))));
    }

    const QByteArray alice = server.connection(QStringLiteral("alice")) + " password=alice-secret";
    StudentRows rows;
    // Each run opens its own connection, so connecting is part of the time. The rows of the last
    // run stay for the steps below.
    const double read = median([&] {
        ClassConnection connection(alice);
        rows = StudentRows::read(connection);
    });
    // Counted now, because the rows are cut down before the figures are printed.
    const std::size_t onServer = static_cast<std::size_t>(rows.questions.size());
    // Each run works on a fresh copy: with the same object, the later runs would find this
    // machine's rows already gone. The time includes the copying.
    const double leftOut = median([&] {
        StudentRows copy = rows;
        copy.leaveOutHistory(path);
    });
    // Now for good, outside any timing. Of the server's rows, this machine lacks series 1001 to
    // 2000 and questions 10001 to 20000.
    rows.leaveOutHistory(path);
    ProgressionReader reader(history, {});
    // Has to come before the class rows are added to this same reader, or the time without them
    // could no longer be taken.
    const double alone = median([&] { reader.figures(std::nullopt); });
    const double kept = median([&] { reader.addClassRows(rows); });
    ProgressionFigures figures;
    // The result is kept this time, for the totals printed at the end.
    const double together = median([&] { figures = reader.figures(std::nullopt); });
    // The first count is the one taken before the leaving out, the last two are what remained
    // after it.
    std::printf("reading thread: server rows read (connection included) %.1f ms (%zu "
                "questions), this machine's left out %.1f ms (%lld series, %lld questions left)\n",
                read, onServer, leftOut, static_cast<long long>(rows.series.size()),
                static_cast<long long>(rows.questions.size()));
    std::printf("window thread, rows this machine lacks kept: %.1f ms\n", kept);
    std::printf("figures of all time: %.1f ms alone, %.1f ms with the server's rows "
                "(%lld series, %lld questions)\n",
                alone, together, static_cast<long long>(figures.totals.series),
                static_cast<long long>(figures.totals.questions));
    return 0;
}
