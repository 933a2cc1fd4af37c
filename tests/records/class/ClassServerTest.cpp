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
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <memory>
#include <optional>

namespace {

// Runs the class connection and schema code against a real PostgreSQL server, each test starting
// from an emptied database that has just been migrated to the latest schema. Tests create roles
// and rows with the superuser or administrator, then open a separate connection per role and
// compare what the same SQL returns or refuses for each. The server object is shared, so a test
// that needs another starting point empties it again before it goes on. Failures arrive as
// ServerFailure exceptions, and their kind tells a failed login from an unreachable server, a
// refused statement or one that ran out of time.
struct ClassServer : ::testing::Test {
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so a machine without
        // PostgreSQL reports skipped tests and not failed ones.
        if (!PostgresServer::unavailable().isEmpty())
            GTEST_SKIP() << PostgresServer::unavailable().toStdString();
        ASSERT_EQ(server.startEmpty(), QString());
        ClassConnection admin(server.connection());
        // migrate returns the version it found, not the one it reached: 0 on an empty database
        // here, the latest version on a second run.
        ASSERT_EQ(ClassSchema::migrate(admin), 0);
    }

    // A connection as that role, its password given in the string.
    std::unique_ptr<ClassConnection> as(const QString& role) {
        // Each call makes a connection of its own, so a SET ROLE run on one is not in force on the
        // next.
        return std::make_unique<ClassConnection>(server.login(role));
    }

    // One server serves the whole fixture, and roles belong to the cluster and not to a database;
    // the tests can create alice again and again only because SetUp empties the server first.
    PostgresServer& server = PostgresServer::shared();
};

} // namespace

TEST_F(ClassServer, ServiceAndPasswordAreFoundWhereLibpqLooksForThem) {
    // superuser returns an error text, empty on success. The role absent has a password although
    // it cannot log in: with the right password it passes authentication, and the refusal is then
    // about logging in.
    ASSERT_EQ(server.superuser({"CREATE ROLE alice LOGIN PASSWORD 'alice-secret'",
                                "CREATE ROLE absent NOLOGIN PASSWORD 'absent-secret'"}),
              QString());
    // The text ends with a newline so that a case can append one more key, such as
    // password=alice-secret, to the same section.
    const QByteArray service =
        "[orbelune]\nhost=" + server.socketFolder().toUtf8() + "\ndbname=orbelune\nuser=alice\n";
    // The fields are host, port, database, user and password. The service names no port, so the
    // line has to carry libpq's default, 5432, and its host must be the same socket folder or
    // libpq would not match it.
    const QByteArray passwordLine =
        server.socketFolder().toUtf8() + ":5432:orbelune:alice:alice-secret\n";
    using Kind = ServerFailure::Kind;
    // setUp writes the files of one case into a temporary client's folders. Cases that connect
    // stop at true and leave the last two members at their defaults; an empty says leaves the
    // message's wording unchecked.
    const struct Case {
        const char* what;
        std::function<void(PostgresClient&)> setUp;
        bool connects;
        Kind kind = Kind::Unreachable; // when it does not
        QString says = {};             // a regular expression for the whole message
    } cases[] = {
        {"~/.pg_service.conf and ~/.pgpass",
         [&](PostgresClient& e) {
             // A failed ASSERT returns from this lambda and not from the test, so the loop below
             // would still try to connect and report that too.
             ASSERT_TRUE(PostgresClient::write(e.home + "/.pg_service.conf", service));
             ASSERT_TRUE(PostgresClient::write(e.home + "/.pgpass", passwordLine));
         },
         true},
        {"the system's pg_service.conf (PGSYSCONFDIR) and ~/.pgpass",
         [&](PostgresClient& e) {
             // Nothing is written to ~/.pg_service.conf in this case, so libpq's search has to go
             // on to the system folder to find the service.
             PostgresClient::write(e.systemFolder + "/pg_service.conf", service);
             PostgresClient::write(e.home + "/.pgpass", passwordLine);
         },
         true},
        {"PGSERVICEFILE, whose service holds the password",
         [&](PostgresClient& e) {
             const QString file = e.folder.filePath("elsewhere/services");
             // No password file is written here, so the connection can succeed only with the
             // password appended to the service.
             PostgresClient::write(file, service + "password=alice-secret\n");
             qputenv("PGSERVICEFILE", file.toUtf8()); // set back by the client's end
         },
         true},
        {"the service without a password anywhere",
         [&](PostgresClient& e) { PostgresClient::write(e.home + "/.pg_service.conf", service); },
         false, Kind::Denied,
         "aucun mot de passe n'est donné pour l'utilisateur « alice » : ni le service ni le "
         "fichier de mots de passe n'en ont"},
        {"a wrong password in ~/.pgpass",
         [&](PostgresClient& e) {
             PostgresClient::write(e.home + "/.pg_service.conf", service);
             // The line matches alice, so a password is found and sent; the server is the one to
             // refuse it, unlike the case above where there is nothing to send.
             PostgresClient::write(e.home + "/.pgpass",
                                   server.socketFolder().toUtf8() + ":5432:orbelune:alice:wrong\n");
         },
         false, Kind::Denied,
         "le serveur refuse le mot de passe de l'utilisateur « alice », ou ne connaît pas cet "
         "utilisateur \\(password authentication failed for user \"alice\"\\)"},
        {"~/.pgpass that others may read, which libpq ignores",
         [&](PostgresClient& e) {
             PostgresClient::write(e.home + "/.pg_service.conf", service);
             PostgresClient::write(e.home + "/.pgpass", passwordLine);
             // Read and write for the owner, read for the group and read for others make 0644, the
             // mode the message quotes. The password in the file is right, so the mode alone makes
             // this case fail.
             QFile(e.home + "/.pgpass")
                 .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                 QFile::ReadOther);
         },
         false, Kind::Denied,
         "le fichier de mots de passe « .*/home/\\.pgpass » est ignoré : d'autres que son "
         "propriétaire peuvent l'ouvrir \\(droits 0644\\) ; « chmod 600 .*/home/\\.pgpass » le "
         "rend de nouveau lisible"},
        {"a password file that others may read, though the service holds the password",
         [&](PostgresClient& e) {
             PostgresClient::write(e.home + "/.pg_service.conf",
                                   service + "password=alice-secret\n");
             // libpq looks into the password file only when the connection has no password yet.
             // The service gives one, so the file's mode must cause neither a failure nor a
             // warning.
             PostgresClient::write(e.home + "/.pgpass", passwordLine);
             QFile(e.home + "/.pgpass")
                 .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
         },
         true},
        {"~/.pgpass that others may read, though the service names another password file",
         [&](PostgresClient& e) {
             const QString elsewhere = e.folder.filePath("elsewhere/pgpass");
             PostgresClient::write(e.home + "/.pg_service.conf",
                                   service + "passfile=" + elsewhere.toUtf8() + "\n");
             PostgresClient::write(elsewhere, passwordLine);
             // This line matches any host, port, database and user. If ~/.pgpass were read in
             // place of the service's passfile, the password sent would be \"ignored\" and the
             // login would fail.
             PostgresClient::write(e.home + "/.pgpass", "*:*:*:*:ignored\n");
             QFile(e.home + "/.pgpass")
                 .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
         },
         true},
        {"a user the server does not know",
         [&](PostgresClient& e) {
             // replace changes the array in place, so it works on a copy; the other cases still
             // need the text with alice in it.
             PostgresClient::write(e.home + "/.pg_service.conf",
                                   QByteArray(service).replace("user=alice", "user=zoe"));
             // zoe gets a password line so that there is something to send. Without it the failure
             // would be the one for a missing password, and the server's answer about an unknown
             // user would not be reached.
             PostgresClient::write(e.home + "/.pgpass",
                                   server.socketFolder().toUtf8() + ":5432:orbelune:zoe:zoe\n");
         },
         false, Kind::Denied,
         "le serveur refuse le mot de passe de l'utilisateur « zoe », ou ne connaît pas cet "
         "utilisateur \\(.*\\)"},
        {"a role that does not log in",
         [&](PostgresClient& e) {
             PostgresClient::write(e.home + "/.pg_service.conf",
                                   QByteArray(service).replace("user=alice", "user=absent") +
                                       "password=absent-secret\n");
         },
         false, Kind::Denied,
         "le serveur n'accepte pas l'utilisateur « absent » \\(role \"absent\" is not permitted "
         "to log in\\)"},
        {"a database the server does not have",
         [&](PostgresClient& e) {
             // The password goes into the service because passwordLine names the database orbelune
             // and would not match ecole.
             PostgresClient::write(e.home + "/.pg_service.conf",
                                   QByteArray(service).replace("dbname=orbelune", "dbname=ecole") +
                                       "password=alice-secret\n");
         },
         false, Kind::Denied,
         "la base de données « ecole » n'existe pas sur le serveur \\(database \"ecole\" does "
         "not exist\\)"},
        {"no server where the service says",
         [&](PostgresClient& e) {
             // A host that begins with a slash is a folder of Unix sockets to libpq. With no such
             // folder no server is reached, which is the default kind, Unreachable.
             PostgresClient::write(e.home + "/.pg_service.conf",
                                   "[orbelune]\nhost=/nonexistent\ndbname=orbelune\nuser=alice\n");
         },
         false},
        {"no service at all", [](PostgresClient&) {}, false},
    };
    for (const Case& c : cases) {
        // A fresh client for each case keeps the files and environment variables of one from
        // deciding the next. It is declared before the connection, so it is still in place while
        // the connection looks for its service.
        PostgresClient environment;
        c.setUp(environment);
        // libpq's own warnings would be a second line, in English.
        testing::internal::CaptureStderr();
        try {
            // Without arguments the connection has only the service and the password files to go
            // by. The constructor throws on failure, so the checks after it run only for a
            // connection that was made.
            ClassConnection connection;
            EXPECT_TRUE(c.connects) << c.what;
            EXPECT_EQ(connection.role(), QStringLiteral("alice")) << c.what;
            EXPECT_EQ(connection.value("SELECT current_user"), QStringLiteral("alice")) << c.what;
        } catch (const ServerFailure& failure) {
            EXPECT_FALSE(c.connects) << c.what << ": " << failure.message().toStdString();
            EXPECT_EQ(failure.kind(), c.kind) << c.what << ": " << failure.message().toStdString();
            // The message has to fit on one line, whichever case failed, including those whose
            // wording is not checked.
            EXPECT_FALSE(failure.message().contains(u'\n')) << c.what;
            if (!c.says.isEmpty()) {
                // The anchors make the pattern cover the whole message, which is why the
                // parentheses and dots that belong to the text are escaped in the cases.
                EXPECT_TRUE(
                    QRegularExpression(u'^' + c.says + u'$').match(failure.message()).hasMatch())
                    << c.what << ": " << failure.message().toStdString();
            }
        }
        // This stands after the catch so that both outcomes reach it: GoogleTest allows one
        // capture of stderr at a time, and the next pass would abort if this one were still open.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
    }
}

// A server that takes the connection and never answers: the connection gives up after the
// service's connect_timeout when it sets one (libpq counts at least 2 seconds), after the
// program's own otherwise.
TEST_F(ClassServer, TheServicesConnectTimeoutWinsOverTheProgramsOwn) {
    const SilentServer silent;
    // Each case gives a window around the expected wait. For connect_timeout=3 it is 3000 ms less
    // 500 and plus 3000, so 2500 to 6000; for connect_timeout=1, counted as 2 seconds, it starts
    // at 2000 - 500 = 1500.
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
        // The lower bound catches a connection that fails at once for some other reason, which the
        // kind alone would not show; the upper one catches a timeout that was not applied.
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
    // The table keeps a single row however often migrate runs, so a run that added a row for
    // itself would show here.
    EXPECT_EQ(admin.value("SELECT count(*) FROM orbelune.schema_version"), QStringLiteral("1"));

    // A server of a later version is left as it is.
    admin.run("UPDATE orbelune.schema_version SET version = 99");
    EXPECT_EQ(ClassSchema::migrate(admin), 99);
    EXPECT_EQ(ClassSchema::versionOf(admin), 99);
}

TEST_F(ClassServer, StudentsWriteAndReadTheirOwnRowsAndTeachersReadTheirClasses) {
    // The teachers are made members of orbelune_professeurs while the students belong to no group.
    // The rows added next place alice and bob in 3A with durand, and carol in 4B with martin.
    ASSERT_EQ(
        server.superuser(
            {"CREATE ROLE alice LOGIN PASSWORD 'alice-secret'",
             "CREATE ROLE bob LOGIN PASSWORD 'bob-secret'",
             "CREATE ROLE carol LOGIN PASSWORD 'carol-secret'",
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
    // $2 serves as both start and end, so a series needs two values. ON CONFLICT DO NOTHING turns
    // a repeated row into zero changed rows where it would otherwise be an error.
    const char* insertSeries = "INSERT INTO orbelune.series(uuid, started_at, ended_at, mode, "
                               "questions) VALUES ($1, $2, $2, 1, 1) ON CONFLICT DO NOTHING";
    // The student column is left out on purpose: the server fills it with the role that is logged
    // in, as the reads below show.
    const char* insertQuestion =
        "INSERT INTO orbelune.questions(uuid, series_uuid, asked_at, mode, tonic, major, "
        "expected, outcome) VALUES ($1, $2, $3, 1, 47, true, 3, 'right') ON CONFLICT DO NOTHING";
    const QString time = QStringLiteral("2024-12-14T09:00:00+01:00");
    // The number is padded with zeros to 12 decimal digits, so uuid(2) ends in 000000000002. The
    // queries print only the last character, so numbers have to stay below 10 to be told apart.
    const auto uuid = [](int n) {
        return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
    };

    const auto alice = as("alice");
    const auto bob = as("bob");
    const auto carol = as("carol");
    EXPECT_EQ(alice->run(insertSeries, {uuid(1), time}).changed(), 1);
    EXPECT_EQ(alice->run(insertQuestion, {uuid(2), uuid(1), time}).changed(), 1);
    // No series 9 is stored in this test, and the question is accepted all the same: questions may
    // reach the server before, or without, their series.
    EXPECT_EQ(bob->run(insertQuestion, {uuid(3), uuid(9), time}).changed(), 1);
    EXPECT_EQ(carol->run(insertQuestion, {uuid(4), uuid(9), time}).changed(), 1);

    // Sent twice, stored once; a row under another student's identifier is the student's own:
    // it takes nothing of theirs, and theirs keeps nothing of this one's off the server.
    EXPECT_EQ(alice->run(insertQuestion, {uuid(2), uuid(1), time}).changed(), 0);
    EXPECT_EQ(bob->run(insertQuestion, {uuid(2), uuid(5), time}).changed(), 1);

    // The query has no WHERE, so whatever differs between its answers comes from the server's row
    // rules for the role that asks, not from the SQL.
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
    // bob's two questions have the same mode, tonic, expected answer and outcome, so they are
    // counted together and show as one entry, bob:2, and not as two entries of 1.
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
            // The login happens inside the try as well, but a failed login has another kind than
            // Refused, so the check below cannot mistake it for a refused statement.
            as(QString::fromUtf8(r.role))->run(r.sql, r.values);
            ADD_FAILURE() << r.what << " was let through";
        } catch (const ServerFailure& failure) {
            EXPECT_EQ(failure.kind(), ServerFailure::Kind::Refused) << r.what;
            EXPECT_TRUE(failure.forbidden()) << r.what << ": " << failure.sqlState().constData()
                                             << " " << failure.message().toStdString();
        }
    }
    ClassConnection admin(server.connection());
    // The four rows are alice's 2, bob's 3 and 2, and carol's 4. The refused inserts with 6 and 7
    // and the refused deletes must have left that count alone.
    EXPECT_EQ(admin.value("SELECT count(*) FROM orbelune.questions"), QStringLiteral("4"));
    // Each accepted insert stored 3 and the refused updates tried to store 4, so a single distinct
    // value of 3 shows that no update took effect, even in part.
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
    // A deadline of 500 ms against a sleep of 5 seconds leaves a wide gap, so a slow machine does
    // not blur which of the two ended the statement.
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
    // Below 2 seconds the statement cannot have run to its end; the kind and message alone would
    // not show that it was cut short in time.
    EXPECT_LT(clock.elapsed(), 2000);
}

// A student has no name but their own to act under, and the catalogues, which every role
// reads, name no student: no membership, no privilege. What PostgreSQL shows every role stays:
// the roles' names, and the teachers' group with its members.
TEST_F(ClassServer, AStudentTakesNoOtherNameAndTheCataloguesNameNoStudent) {
    // This replaces the empty database SetUp made with one that has classes; each entry gives a
    // class, its students and its teachers.
    ASSERT_EQ(server.startWithClasses(
                  {{"3A", {"alice", "bob"}, {"durand"}}, {"4B", {"carol"}, {"martin"}}}),
              QString());
    const auto alice = as("alice");
    for (const char* name : {"orbelune_eleves", "orbelune_professeurs", "bob", "durand"}) {
        try {
            // SET ROLE takes a name in the SQL text and not a bound value, so the statement is put
            // together here from the fixed names above.
            alice->run(QByteArray("SET ROLE ").append(name).constData());
            ADD_FAILURE() << "alice became " << name;
        } catch (const ServerFailure& failure) {
            EXPECT_EQ(failure.kind(), ServerFailure::Kind::Refused) << name;
        }
        // The refusal must leave the session usable and still alice's, since the same connection
        // goes on to the next name and to the catalogue queries.
        EXPECT_EQ(alice->value("SELECT current_user"), QStringLiteral("alice")) << name;
    }
    // PostgreSQL's own roles begin with pg_ and have memberships of their own; leaving them out
    // keeps the expected text to those this program's roles have.
    EXPECT_EQ(alice->value("SELECT string_agg(r.rolname || '>' || g.rolname, ' ' ORDER BY 1) "
                           "FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member JOIN "
                           "pg_roles g ON g.oid = m.roleid WHERE g.rolname !~ '^pg_'"),
              QStringLiteral("durand>orbelune_professeurs martin>orbelune_professeurs"));
    // Cast to text, the access lists of tables, schema and functions spell out the roles they
    // grant to. concat_ws and string_agg pass over nulls, so an object without a list does not
    // blank the whole result.
    const QString privileges = alice->value(
        "SELECT concat_ws(' ', (SELECT string_agg(relacl::text, ' ') FROM pg_class WHERE "
        "relnamespace = 'orbelune'::regnamespace), (SELECT nspacl::text FROM pg_namespace WHERE "
        "nspname = 'orbelune'), (SELECT string_agg(proacl::text, ' ') FROM pg_proc WHERE "
        "pronamespace = 'orbelune'::regnamespace), (SELECT string_agg(polroles::text, ' ') "
        "FROM pg_policy))");
    for (const char* student : {"alice", "bob", "carol"})
        EXPECT_FALSE(privileges.contains(QLatin1String(student))) << privileges.toStdString();
    EXPECT_EQ(alice->value("SELECT string_agg(role, ' ') FROM orbelune.students"),
              QStringLiteral("alice"));
    EXPECT_EQ(as("carol")->value("SELECT string_agg(name, ' ') FROM orbelune.classes"),
              QStringLiteral("4B"));
}

// A server set up by the first version, migrated by the school's administrator (no superuser):
// the students' group and what was granted to it go, and each student still sends and reads
// their own rows.
TEST_F(ClassServer, TheFirstVersionsStudentsGroupGoesWithWhatWasGrantedToIt) {
    // SetUp has already migrated to the latest version, and the old schema has to be built on an
    // empty database, so the server is started again. admin needs CREATEROLE for the groups and
    // CREATE on the database for the schema.
    ASSERT_EQ(server.startEmpty(), QString());
    ASSERT_EQ(server.superuser({"CREATE ROLE admin LOGIN CREATEROLE PASSWORD 'admin-secret'",
                                "GRANT CREATE ON DATABASE orbelune TO admin"}),
              QString());
    const auto admin = as("admin");
    // The second argument is the version to stop at, so this leaves the database at version 1; the
    // 0 returned is the version before.
    ASSERT_EQ(ClassSchema::migrate(*admin, 1), 0);
    for (const char* statement :
         {"CREATE ROLE alice LOGIN PASSWORD 'alice-secret' IN ROLE orbelune_eleves",
          "CREATE ROLE bob LOGIN PASSWORD 'bob-secret' IN ROLE orbelune_eleves",
          "CREATE ROLE durand LOGIN PASSWORD 'durand-secret' IN ROLE orbelune_professeurs",
          "INSERT INTO orbelune.classes(name) VALUES ('3A'), ('4B')",
          "INSERT INTO orbelune.students(role, class) VALUES ('alice', '3A'), ('bob', '4B')",
          // As the first version's command let it be done.
          "GRANT orbelune_professeurs TO orbelune_eleves",
          "INSERT INTO orbelune.teachers(class, role) VALUES ('3A', 'durand'), "
          "('3A', 'orbelune_eleves')"})
        admin->run(statement);
    // Fresh identifiers on each run mean that repeating the statement adds a row, which the counts
    // of alice's rows further down rely on.
    const char* insertQuestion =
        "INSERT INTO orbelune.questions(uuid, series_uuid, asked_at, mode, tonic, major, "
        "expected, outcome) VALUES (gen_random_uuid(), gen_random_uuid(), now(), 1, 47, true, 3, "
        "'right')";
    as("alice")->run(insertQuestion);
    const char* questions = "SELECT string_agg(student, ' ' ORDER BY student) FROM "
                            "orbelune.questions";
    {
        // The fault itself: bob of 4B reads 3A under the group's name.
        const auto bob = as("bob");
        // After SET ROLE the server judges bob's reads as the group's. The group is listed as a
        // teacher of 3A and is a member of orbelune_professeurs, so alice's row shows although bob
        // is in 4B.
        bob->run("SET ROLE orbelune_eleves");
        EXPECT_EQ(bob->value(questions), QStringLiteral("alice"));
    }

    EXPECT_EQ(ClassSchema::migrate(*admin), 1);
    EXPECT_EQ(admin->value("SELECT count(*) FROM pg_roles WHERE rolname = 'orbelune_eleves'"),
              QStringLiteral("0"));
    // The group's line in teachers has to go along with the role, while durand's, a real
    // teacher's, stays.
    EXPECT_EQ(admin->value("SELECT string_agg(class || ':' || role, ' ') FROM orbelune.teachers"),
              QStringLiteral("3A:durand"));
    const auto bob = as("bob");
    EXPECT_THROW(bob->run("SET ROLE orbelune_eleves"), ServerFailure);
    // bob's role came with membership in the group that is now gone, so this insert shows that his
    // right to write no longer depends on it.
    EXPECT_EQ(bob->run(insertQuestion).changed(), 1);
    EXPECT_EQ(bob->value(questions), QStringLiteral("bob"));
    as("alice")->run(insertQuestion);
    // One row was sent before the migration and one after: both are there, so migrating kept the
    // old row and its owner.
    EXPECT_EQ(as("alice")->value(questions), QStringLiteral("alice alice"));
    EXPECT_EQ(as("durand")->value(questions), QStringLiteral("alice alice"));
}

// A school with two databases on one cluster, both of the first version: the group, which is
// the cluster's, stays while the other database uses it, without the migrated database's
// students; it goes with the second migration.
TEST_F(ClassServer, TheStudentsGroupStaysWhileAnotherDatabaseUsesIt) {
    ASSERT_EQ(server.startEmpty(), QString());
    ASSERT_EQ(server.superuser({"CREATE ROLE admin LOGIN CREATEROLE PASSWORD 'admin-secret'",
                                "GRANT CREATE ON DATABASE orbelune TO admin",
                                "CREATE DATABASE autre OWNER admin"}),
              QString());
    const auto admin = as("admin");
    // The database autre has to be named, so the password is appended by hand. admin owns that
    // database and can make the schema there without the GRANT that orbelune needed.
    ClassConnection other(server.connection(QStringLiteral("admin"), QStringLiteral("autre")) +
                          " password=admin-secret");
    ASSERT_EQ(ClassSchema::migrate(*admin, 1), 0);
    // This returns 0 although the group already exists on the cluster: the version is kept in each
    // database, and the second migration has to cope with roles the first one created.
    ASSERT_EQ(ClassSchema::migrate(other, 1), 0);
    for (const char* statement :
         {"CREATE ROLE alice LOGIN PASSWORD 'alice-secret' IN ROLE orbelune_eleves",
          "CREATE ROLE bob LOGIN PASSWORD 'bob-secret' IN ROLE orbelune_eleves",
          "INSERT INTO orbelune.classes(name) VALUES ('3A')",
          "INSERT INTO orbelune.students(role, class) VALUES ('alice', '3A')"})
        admin->run(statement);
    // The roles were created once, through the other connection, and hold for both databases; the
    // rows do not, so alice is a student only in orbelune and bob only in autre.
    other.run("INSERT INTO orbelune.classes(name) VALUES ('3A')");
    other.run("INSERT INTO orbelune.students(role, class) VALUES ('bob', '3A')");
    const char* members = "SELECT string_agg(r.rolname, ' ' ORDER BY r.rolname) FROM "
                          "pg_auth_members m JOIN pg_roles r ON r.oid = m.member JOIN pg_roles g "
                          "ON g.oid = m.roleid WHERE g.rolname = 'orbelune_eleves'";

    EXPECT_EQ(ClassSchema::migrate(*admin), 1);
    // alice, a student of the migrated database, has left the group; bob stays in it because
    // autre, still at version 1, gives him his rights through it.
    EXPECT_EQ(admin->value(members), QStringLiteral("bob"));
    EXPECT_THROW(as("alice")->run("SET ROLE orbelune_eleves"), ServerFailure);
    // alice writes without the group even while it still exists, so her rights in the migrated
    // database come from elsewhere.
    EXPECT_EQ(as("alice")
                  ->run("INSERT INTO orbelune.series(uuid, started_at) VALUES "
                        "(gen_random_uuid(), now())")
                  .changed(),
              1);

    EXPECT_EQ(ClassSchema::migrate(other), 1);
    EXPECT_EQ(admin->value("SELECT count(*) FROM pg_roles WHERE rolname = 'orbelune_eleves'"),
              QStringLiteral("0"));
    // This checks the database migrated last, after the group is gone from the cluster: bob must
    // still be able to send his rows there.
    ClassConnection bob(server.connection(QStringLiteral("bob"), QStringLiteral("autre")) +
                        " password=bob-secret");
    EXPECT_EQ(
        bob.run("INSERT INTO orbelune.series(uuid, started_at) VALUES (gen_random_uuid(), now())")
            .changed(),
        1);
}
