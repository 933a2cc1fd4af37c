// The results log's older series sent to a real PostgreSQL server with the history's rows: the
// series the history does not hold go, each under an identifier derived from its line, so a
// later start, or a second machine reading the same log, leaves the server with each series
// once; a series the history holds goes once, as the history's.
#include "records/class/ClassConnection.h"
#include "records/class/ClassSchema.h"
#include "records/class/ClassSender.h"
#include "records/history/History.h"
#include "records/history/HistoryConnection.h"
#include "records/log/ResultsLogReader.h"
#include "tests/support/HistoryFile.h"
#include "tests/support/PostgresClient.h"
#include "tests/support/PostgresServer.h"

#include "tests/support/QtPrinting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

const ClassSender::Timing quick{50ms, 400ms, 100ms, 500};

// A log line's date and time as this machine's local time writes them, day first.
QByteArray logTime(const QDateTime& at) {
    return at.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")).toLatin1();
}

struct LogSending : ::testing::Test, HistoryFile, PostgresClient {
    void SetUp() override {
        if (!PostgresServer::unavailable().isEmpty())
            GTEST_SKIP() << PostgresServer::unavailable().toStdString();
        ASSERT_EQ(server.startWithClasses({{"3A", {"alice"}}}), QString());
        ASSERT_TRUE(
            write(home + "/.pg_service.conf", "[orbelune]\nhost=" + server.socketFolder().toUtf8() +
                                                  "\ndbname=orbelune\nuser=alice\n"));
        ASSERT_TRUE(write(home + "/.pgpass",
                          server.socketFolder().toUtf8() + ":*:orbelune:alice:alice-secret\n"));

        // The history holds one series, ended at 9:05; the log has its line too, a second
        // later, and two older series that the history never saw, and a line of nothing.
        {
            History history(path);
            history.reading();
        }
        ASSERT_TRUE(
            exec({"INSERT INTO series(started_at, ended_at, mode, questions, \"right\", "
                  "wrong, abandons, reflection_s, grade, uuid) VALUES "
                  "('2024-12-14T09:00:00+01:00', '2024-12-14T09:05:00+01:00', 1, 1, 1, 0, "
                  "0, 3, 20.0, 'a3b1e0f2-5c1d-4e6a-9b7c-1d2e3f4a5b6c')",
                  "INSERT INTO questions(series_id, asked_at, mode, tonic, major, expected, "
                  "outcome, reflection_s, uuid) VALUES (1, '2024-12-14T09:00:05+01:00', 1, "
                  "47, 1, 2, 'right', 3, 'c0ffee00-5c1d-4e6a-9b7c-1d2e3f4a5b6c')"}));
        log = HistoryFile::folder.filePath(QStringLiteral("Résultats.txt"));
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("R\xE9sultat des tests\r\n"
                   "14/11/2024 18:05:00 Orbelune , Accords fondamentaux, Questions: 10, Justes: 8, "
                   "Fausses: 3, Abandons: 2, Rapidit\xE9: 7,3 sec., Note: 12,30\r\n"
                   "n'importe quoi\r\n"
                   "23/11/2024 Orbelune , Avec renversements, Questions: 4, Justes: 4, "
                   "Fausses: 0, Abandons: 0, Rapidit\xE9: 2,5 sec., Pas de notation\r\n" +
                   logTime(at(9, 5, 1)) +
                   " Orbelune , Accords fondamentaux, Questions: 1, Justes: 1, Fausses: 0, "
                   "Abandons: 0, Rapidit\xE9: 3 sec., Note: 20\r\n");
    }

    // The server's series, by end: identifier, start, end, mode, figures, grade.
    QString serverSeries() {
        ClassConnection admin(server.connection());
        return admin.value(
            "SELECT string_agg(uuid || '|' || (started_at = ended_at) || '|' || to_char(ended_at "
            "AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI') || '|' || mode || '|' || questions || '|' "
            "|| \"right\" || '|' || wrong || '|' || abandons || '|' || reflection_s || '|' || "
            "coalesce(to_char(grade, 'FM90.00'), '-') || '|' || student, E'\\n' ORDER BY "
            "ended_at) FROM orbelune.series");
    }

    void sendFrom(const QString& historyPath) {
        ClassSender sender(historyPath, ClassConnection::serviceConnection(), quick, log);
        ASSERT_TRUE(sender.waitUntilIdle(60s));
    }

    PostgresServer& server = PostgresServer::shared();
    QString log;
};

} // namespace

TEST_F(LogSending, OlderSeriesOfTheLogGoOnceUnderIdentifiersOfTheirLines) {
    testing::internal::CaptureStderr();
    sendFrom(path);
    const QString sent = serverSeries();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // The identifiers are those the progression window gives the log's series.
    const QList<SeriesSummary> logged = ResultsLogReader(DateOrder::DayMonthYear).read(log).series;
    ASSERT_EQ(logged.size(), 3);
    const auto utc = [](const SeriesSummary& s) {
        return s.endedAt.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    };
    const QStringList expected{
        logged[0].uuid + "|true|" + utc(logged[0]) + "|1|10|8|3|2|73|12.30|alice",
        logged[1].uuid + "|true|" + utc(logged[1]) + "|2|4|4|0|0|10|-|alice",
        "a3b1e0f2-5c1d-4e6a-9b7c-1d2e3f4a5b6c|false|2024-12-14 08:05|1|1|1|0|0|3|20.00|alice",
    };
    EXPECT_EQ(sent.split(u'\n'), expected);
    for (const SeriesSummary& s : logged)
        EXPECT_EQ(QUuid::fromString(s.uuid).version(), QUuid::Sha1) << s.uuid.toStdString();

    // A later start reads the log again: the same identifiers, nothing new on the server.
    sendFrom(path);
    EXPECT_EQ(serverSeries(), sent);

    // A second machine with the same home, its history and log copied there: the same series.
    HistoryFile other;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(other.path).absolutePath()));
    ASSERT_TRUE(QFile::copy(path, other.path));
    sendFrom(other.path);
    EXPECT_EQ(serverSeries(), sent);
}

// A line that names a drill goes with its drill, unless the history holds its series: one of
// that drill and length that ended with it. A line of a mode's name goes without a drill, and is
// not the history's series of a drill that ended at the same moment.
TEST_F(LogSending, ALineThatNamesADrillGoesWithIt) {
    ASSERT_TRUE(exec({"INSERT INTO series(started_at, ended_at, mode, questions, \"right\", "
                      "wrong, abandons, reflection_s, grade, uuid, drill) VALUES "
                      "('2024-12-14T10:00:00+01:00', '2024-12-14T10:05:00+01:00', 1, 2, 2, 0, "
                      "0, 6, 20.0, 'b4c2f1a3-5c1d-4e6a-9b7c-1d2e3f4a5b6c', "
                      "'Tons voisins directs')"}));
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray figures = ", Questions: 2, Justes: 2, Fausses: 0, Abandons: 0, "
                               "Rapidit\xE9: 3 sec., Note: 20\r\n";
    file.write("R\xE9sultat des tests\r\n" + logTime(at(10, 5, 1)) +
               " Orbelune , Tons voisins directs" + figures + logTime(at(10, 5, 1)) +
               " Orbelune , Accords fondamentaux" + figures + logTime(at(8, 0)) +
               " Orbelune , Relatifs \xE0 l'envers" + figures);
    file.close();

    sendFrom(path);
    ClassConnection admin(server.connection());
    EXPECT_EQ(admin.value("SELECT string_agg(to_char(ended_at AT TIME ZONE 'UTC', 'MM-DD "
                          "HH24:MI:SS') || ' ' || coalesce(drill, '-'), ', ' ORDER BY ended_at, "
                          "drill) FROM orbelune.series WHERE started_at = ended_at"),
              "12-14 07:00:00 Relatifs à l'envers, 12-14 09:05:01 -");
    EXPECT_EQ(admin.value("SELECT drill FROM orbelune.series WHERE uuid = "
                          "'b4c2f1a3-5c1d-4e6a-9b7c-1d2e3f4a5b6c'"),
              "Tons voisins directs");
}

TEST_F(LogSending, WithoutALogOnlyTheHistoryGoes) {
    ClassSender sender(path, ClassConnection::serviceConnection(), quick);
    ASSERT_TRUE(sender.waitUntilIdle(60s));
    EXPECT_EQ(serverSeries().count(u'\n'), 0);
    EXPECT_TRUE(serverSeries().startsWith("a3b1e0f2-"));
}

// Another student's series under the identifiers of this student's: those of the log's lines,
// which anyone can derive from a line's text, and one of the history's. On a server that keys
// a row by its student, they keep nothing of this student's off; on a later one that keys rows
// by identifier alone, this student's stay here, said once, never taken as sent.
TEST_F(LogSending, AnotherStudentsSeriesUnderTheSameIdentifiersKeepsNothingOff) {
    ASSERT_EQ(server.superuser({"CREATE ROLE bob LOGIN PASSWORD 'bob-secret'"}), QString());
    ClassConnection admin(server.connection());
    admin.run("INSERT INTO orbelune.students(role, class) VALUES ('bob', '3A')");
    const QList<SeriesSummary> logged = ResultsLogReader(DateOrder::DayMonthYear).read(log).series;
    ASSERT_EQ(logged.size(), 3);
    const auto forge = [&] {
        ClassConnection bob(server.login(QStringLiteral("bob")));
        for (const QString& uuid : {logged[0].uuid, logged[1].uuid,
                                    QStringLiteral("a3b1e0f2-5c1d-4e6a-9b7c-1d2e3f4a5b6c")})
            bob.run("INSERT INTO orbelune.series(uuid, started_at, ended_at, mode, questions) "
                    "VALUES ($1, now(), now(), 1, 0)",
                    {uuid});
    };
    forge();

    testing::internal::CaptureStderr();
    sendFrom(path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(admin.value("SELECT string_agg(student || ':' || count, ' ' ORDER BY student) FROM "
                          "(SELECT student, count(*) FROM orbelune.series GROUP BY 1) c"),
              "alice:3 bob:3");
    EXPECT_EQ(rows("SELECT sent FROM series"), QStringList{"1"});

    // A later server, taking this version's rows, whose series are one per identifier.
    admin.run("TRUNCATE orbelune.series");
    forge();
    admin.run("ALTER TABLE orbelune.series DROP CONSTRAINT series_pkey, ADD PRIMARY KEY (uuid)");
    admin.run("UPDATE orbelune.schema_version SET version = $1, oldest_client = $2",
              {ClassSchema::latestVersion() + 1, ClassSchema::latestVersion()});
    ASSERT_TRUE(exec({"UPDATE series SET sent = 0"}));
    testing::internal::CaptureStderr();
    sendFrom(path);
    sendFrom(path);
    const QString told = QString::fromStdString(testing::internal::GetCapturedStderr());
    // Each start says it once: the history's series and the log's two, then the log's alone,
    // read again.
    const QString line = QStringLiteral("orbelune : le serveur de la classe garde %1 résultat(s) "
                                        "sous le même identifiant pour un autre élève : ils "
                                        "restent sur cette machine");
    EXPECT_EQ(told.split(u'\n', Qt::SkipEmptyParts), QStringList({line.arg(3), line.arg(2)}));
    EXPECT_EQ(admin.value("SELECT string_agg(student || ':' || count, ' ' ORDER BY student) FROM "
                          "(SELECT student, count(*) FROM orbelune.series GROUP BY 1) c"),
              "bob:3");
    EXPECT_EQ(rows("SELECT sent FROM series"), QStringList{"-1"});
}

// A line edited by hand with figures no series had: a total of reflection that no column holds
// goes as unknown, and the rest of the series with it.
TEST_F(LogSending, AReflectionTotalNoColumnHoldsGoesAsUnknown) {
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("R\xE9sultat des tests\r\n"
               "14/11/2024 18:05:00 Orbelune , Accords fondamentaux, Questions: 2000000000, "
               "Justes: 8, Fausses: 3, Abandons: 2, Rapidit\xE9: 9,9 sec., Note: 12,30\r\n"
               "16/11/2024 18:05:00 Orbelune , Accords fondamentaux, Questions: 2, Justes: 2, "
               "Fausses: 0, Abandons: 0, Rapidit\xE9: 4,5 sec., Note: 20\r\n");
    file.close();
    sendFrom(path);
    ClassConnection admin(server.connection());
    EXPECT_EQ(admin.value("SELECT string_agg(questions || ':' || coalesce(reflection_s::text, "
                          "'inconnu'), ' ' ORDER BY ended_at) FROM orbelune.series"),
              "2000000000:inconnu 2:9 1:3");
}
