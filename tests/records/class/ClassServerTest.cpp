// The class server through a real PostgreSQL server: the connection found the libpq way (the
// service file, the password file), the schema made once, and who may see what, as two
// students and two teachers logged in as themselves.
#include "records/class/ClassConnection.h"
#include "records/class/ClassSchema.h"
#include "tests/support/PostgresClient.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/SilentServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <memory>
#include <optional>

namespace {

struct ClassServer : ::testing::Test {
    void SetUp() override {
        if (!PostgresServer::unavailable().isEmpty())
            GTEST_SKIP() << PostgresServer::unavailable().toStdString();
        ASSERT_EQ(server.startEmpty(), QString());
        ClassConnection admin(server.connection());
        ASSERT_EQ(ClassSchema::migrate(admin), 0);
    }

    // A connection as that role, its password given in the string.
    std::unique_ptr<ClassConnection> as(const QString& role) {
        return std::make_unique<ClassConnection>(server.connection(role) +
                                                 " password=" + role.toUtf8() + "-secret");
    }

    PostgresServer& server = PostgresServer::shared();
};

} // namespace

TEST_F(ClassServer, ServiceAndPasswordAreFoundWhereLibpqLooksForThem) {
    ASSERT_EQ(server.superuser({"CREATE ROLE alice LOGIN PASSWORD 'alice-secret' IN ROLE "
                                "orbelune_eleves"}),
              QString());
    const QByteArray service =
        "[orbelune]\nhost=" + server.socketFolder().toUtf8() + "\ndbname=orbelune\nuser=alice\n";
    const QByteArray passwordLine =
        server.socketFolder().toUtf8() + ":5432:orbelune:alice:alice-secret\n";
    const struct Case {
        const char* what;
        std::function<void(PostgresClient&)> setUp;
        bool connects;
    } cases[] = {
        {"~/.pg_service.conf and ~/.pgpass",
         [&](PostgresClient& e) {
             ASSERT_TRUE(PostgresClient::write(e.home + "/.pg_service.conf", service));
             ASSERT_TRUE(PostgresClient::write(e.home + "/.pgpass", passwordLine));
         },
         true},
        {"the system's pg_service.conf (PGSYSCONFDIR) and ~/.pgpass",
         [&](PostgresClient& e) {
             PostgresClient::write(e.systemFolder + "/pg_service.conf", service);
             PostgresClient::write(e.home + "/.pgpass", passwordLine);
         },
         true},
        {"PGSERVICEFILE, whose service holds the password",
         [&](PostgresClient& e) {
             const QString file = e.folder.filePath("elsewhere/services");
             PostgresClient::write(file, service + "password=alice-secret\n");
             qputenv("PGSERVICEFILE", file.toUtf8()); // set back by the client's end
         },
         true},
        {"the service without a password anywhere",
         [&](PostgresClient& e) { PostgresClient::write(e.home + "/.pg_service.conf", service); },
         false},
        {"a wrong password in ~/.pgpass",
         [&](PostgresClient& e) {
             PostgresClient::write(e.home + "/.pg_service.conf", service);
             PostgresClient::write(e.home + "/.pgpass",
                                   server.socketFolder().toUtf8() + ":5432:orbelune:alice:wrong\n");
         },
         false},
        {"no service at all", [](PostgresClient&) {}, false},
    };
    for (const Case& c : cases) {
        PostgresClient environment;
        c.setUp(environment);
        try {
            ClassConnection connection;
            EXPECT_TRUE(c.connects) << c.what;
            EXPECT_EQ(connection.role(), QStringLiteral("alice")) << c.what;
            EXPECT_EQ(connection.value("SELECT current_user"), QStringLiteral("alice")) << c.what;
        } catch (const ServerFailure& failure) {
            EXPECT_FALSE(c.connects) << c.what << ": " << failure.message().toStdString();
            EXPECT_EQ(failure.kind(), ServerFailure::Kind::Unreachable) << c.what;
            EXPECT_FALSE(failure.message().contains(u'\n')) << c.what;
        }
    }
}

// A server that takes the connection and never answers: the connection gives up after the
// service's connect_timeout when it sets one (libpq counts at least 2 seconds), after the
// program's own otherwise.
TEST_F(ClassServer, TheServicesConnectTimeoutWinsOverTheProgramsOwn) {
    const SilentServer silent;
    const struct Case {
        const char* what;
        QByteArray serviceLine;
        int atLeastMs;
        int atMostMs;
    } cases[] = {
        {"connect_timeout=3 in the service", "connect_timeout=3\n", 2500, 6000},
        {"connect_timeout=1 in the service, counted as 2", "connect_timeout=1\n", 1500, 4500},
        {"none: the program's own", "", ClassConnection::connectTimeoutSeconds * 1000 - 500,
         ClassConnection::connectTimeoutSeconds * 1000 + 3000},
    };
    for (const Case& c : cases) {
        PostgresClient environment;
        ASSERT_TRUE(PostgresClient::write(environment.home + "/.pg_service.conf",
                                          "[orbelune]\nhost=" + silent.folder().toUtf8() +
                                              "\ndbname=orbelune\nuser=alice\n" + c.serviceLine));
        QElapsedTimer clock;
        clock.start();
        try {
            ClassConnection connection;
            ADD_FAILURE() << c.what << ": a silent server was connected to";
        } catch (const ServerFailure& failure) {
            EXPECT_EQ(failure.kind(), ServerFailure::Kind::Unreachable) << c.what;
        }
        EXPECT_GE(clock.elapsed(), c.atLeastMs) << c.what;
        EXPECT_LE(clock.elapsed(), c.atMostMs) << c.what;
    }
}

TEST_F(ClassServer, SchemaIsMadeOnceAndItsVersionKept) {
    ClassConnection admin(server.connection());
    EXPECT_EQ(ClassSchema::versionOf(admin), ClassSchema::latestVersion());
    // A second run, and one from another administrator at the same time, change nothing.
    EXPECT_EQ(ClassSchema::migrate(admin), ClassSchema::latestVersion());
    ClassConnection other(server.connection());
    EXPECT_EQ(ClassSchema::migrate(other), ClassSchema::latestVersion());
    EXPECT_EQ(admin.value("SELECT count(*) FROM orbelune.schema_version"), QStringLiteral("1"));

    // A server of a later version is left as it is.
    admin.run("UPDATE orbelune.schema_version SET version = 99");
    EXPECT_EQ(ClassSchema::migrate(admin), 99);
    EXPECT_EQ(ClassSchema::versionOf(admin), 99);
}

TEST_F(ClassServer, StudentsWriteAndReadTheirOwnRowsAndTeachersReadTheirClasses) {
    ASSERT_EQ(
        server.superuser(
            {"CREATE ROLE alice LOGIN PASSWORD 'alice-secret' IN ROLE orbelune_eleves",
             "CREATE ROLE bob LOGIN PASSWORD 'bob-secret' IN ROLE orbelune_eleves",
             "CREATE ROLE carol LOGIN PASSWORD 'carol-secret' IN ROLE orbelune_eleves",
             "CREATE ROLE durand LOGIN PASSWORD 'durand-secret' IN ROLE orbelune_professeurs",
             "CREATE ROLE martin LOGIN PASSWORD 'martin-secret' IN ROLE orbelune_professeurs"}),
        QString());
    {
        ClassConnection admin(server.connection());
        for (const char* statement :
             {"INSERT INTO orbelune.classes(name) VALUES ('3A'), ('4B')",
              "INSERT INTO orbelune.students(role, class) VALUES ('alice', '3A'), ('bob', '3A'), "
              "('carol', '4B')",
              "INSERT INTO orbelune.teachers(class, role) VALUES ('3A', 'durand'), "
              "('4B', 'martin')"})
            admin.run(statement);
    }
    const char* insertSeries = "INSERT INTO orbelune.series(uuid, started_at, ended_at, mode, "
                               "questions) VALUES ($1, $2, $2, 1, 1) ON CONFLICT DO NOTHING";
    const char* insertQuestion =
        "INSERT INTO orbelune.questions(uuid, series_uuid, asked_at, mode, tonic, major, "
        "expected, outcome) VALUES ($1, $2, $3, 1, 47, true, 3, 'right') ON CONFLICT DO NOTHING";
    const QString time = QStringLiteral("2024-12-14T09:00:00+01:00");
    const auto uuid = [](int n) {
        return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
    };

    const auto alice = as("alice");
    const auto bob = as("bob");
    const auto carol = as("carol");
    EXPECT_EQ(alice->run(insertSeries, {uuid(1), time}).changed(), 1);
    EXPECT_EQ(alice->run(insertQuestion, {uuid(2), uuid(1), time}).changed(), 1);
    EXPECT_EQ(bob->run(insertQuestion, {uuid(3), uuid(9), time}).changed(), 1);
    EXPECT_EQ(carol->run(insertQuestion, {uuid(4), uuid(9), time}).changed(), 1);

    // Sent twice, stored once; a row under another student's identifier is the student's own:
    // it takes nothing of theirs, and theirs keeps nothing of this one's off the server.
    EXPECT_EQ(alice->run(insertQuestion, {uuid(2), uuid(1), time}).changed(), 0);
    EXPECT_EQ(bob->run(insertQuestion, {uuid(2), uuid(5), time}).changed(), 1);

    const char* questions = "SELECT string_agg(student || ':' || right(uuid::text, 1), ' ' ORDER "
                            "BY uuid) FROM orbelune.questions";
    EXPECT_EQ(alice->value(questions), QStringLiteral("alice:2"));
    EXPECT_EQ(bob->value(questions), QStringLiteral("bob:2 bob:3"));
    EXPECT_EQ(as("durand")->value(questions), QStringLiteral("alice:2 bob:2 bob:3"));
    EXPECT_EQ(as("martin")->value(questions), QStringLiteral("carol:4"));
    EXPECT_EQ(as("durand")->value("SELECT string_agg(role, ' ' ORDER BY role) FROM "
                                  "orbelune.students"),
              QStringLiteral("alice bob"));
    EXPECT_EQ(as("martin")->value("SELECT string_agg(name, ' ') FROM orbelune.classes"),
              QStringLiteral("4B"));
    // The counts kept by answer follow the questions, and are seen as they are.
    const char* counts = "SELECT string_agg(student || ':' || questions, ' ' ORDER BY student) "
                         "FROM orbelune.answer_counts";
    EXPECT_EQ(alice->value(counts), QStringLiteral("alice:1"));
    EXPECT_EQ(as("durand")->value(counts), QStringLiteral("alice:1 bob:2"));
    EXPECT_EQ(as("martin")->value(counts), QStringLiteral("carol:1"));

    // What nobody may do, each refused by the server.
    const struct Refused {
        const char* what;
        const char* role;
        const char* sql;
        QVariantList values;
    } refused[] = {
        {"a row under another student's name",
         "alice",
         "INSERT INTO orbelune.questions(uuid, series_uuid, student, asked_at, mode, tonic, "
         "major, expected, outcome) VALUES ($1, $1, 'bob', now(), 1, 47, true, 3, 'right')",
         {uuid(6)}},
        {"a change to a row", "alice", "UPDATE orbelune.questions SET expected = 4", {}},
        {"a row removed", "alice", "DELETE FROM orbelune.questions", {}},
        {"a series removed", "bob", "DELETE FROM orbelune.series", {}},
        {"a teacher writing",
         "durand",
         "INSERT INTO orbelune.questions(uuid, series_uuid, asked_at, mode, tonic, major, "
         "expected, outcome) VALUES ($1, $1, now(), 1, 47, true, 3, 'right')",
         {uuid(7)}},
        {"a teacher changing a row", "durand", "UPDATE orbelune.questions SET expected = 4", {}},
        {"a student joining a class",
         "alice",
         "INSERT INTO orbelune.students(role, class) VALUES ('alice', '4B')",
         {}},
        {"a student reading the teachers", "alice", "SELECT * FROM orbelune.teachers", {}},
        {"a student writing the counts",
         "alice",
         "UPDATE orbelune.answer_counts SET questions = 100",
         {}},
    };
    for (const Refused& r : refused) {
        try {
            as(QString::fromUtf8(r.role))->run(r.sql, r.values);
            ADD_FAILURE() << r.what << " was let through";
        } catch (const ServerFailure& failure) {
            EXPECT_EQ(failure.kind(), ServerFailure::Kind::Refused) << r.what;
            EXPECT_TRUE(failure.forbidden()) << r.what << ": " << failure.sqlState().constData()
                                             << " " << failure.message().toStdString();
        }
    }
    ClassConnection admin(server.connection());
    EXPECT_EQ(admin.value("SELECT count(*) FROM orbelune.questions"), QStringLiteral("4"));
    EXPECT_EQ(admin.value("SELECT string_agg(DISTINCT expected::text, ' ') FROM "
                          "orbelune.questions"),
              QStringLiteral("3"));
}

// Every statement has a deadline: the program's statement_timeout on a session without one of
// its own, the school's kept (here in the string's options; a service or a role alike), and a
// statement past it ended by the server is a server that does not answer in time.
TEST_F(ClassServer, EveryStatementHasADeadlineAndTheSchoolsOwnIsKept) {
    const struct Case {
        const char* what;
        QByteArray options;
        const char* kept;
    } cases[] = {
        {"none of the school's", "", "30s"},
        {"the school's own in the options", " options='-c statement_timeout=5000'", "5s"},
    };
    for (const Case& c : cases) {
        ClassConnection connection(server.connection() + c.options);
        EXPECT_EQ(connection.value("SHOW statement_timeout"), QString::fromUtf8(c.kept)) << c.what;
    }
    ClassConnection quick(server.connection(), -1, std::chrono::milliseconds(500));
    QElapsedTimer clock;
    clock.start();
    try {
        quick.run("SELECT pg_sleep(5)");
        ADD_FAILURE() << "a statement past its deadline went on";
    } catch (const ServerFailure& failure) {
        EXPECT_EQ(failure.kind(), ServerFailure::Kind::Lost);
        EXPECT_EQ(failure.message(), "le serveur ne répond pas à temps");
    }
    EXPECT_LT(clock.elapsed(), 2000);
}
