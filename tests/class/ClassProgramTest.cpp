// The real program and the class server: a student's questions reach the server while the
// program runs and its last series before it ends, within a bounded wait when the server does
// not answer; the sending thread exists only with a service configured; a teacher's export of a
// class.
#include "records/class/ClassConnection.h"
#include "tests/support/FileBytes.h"
#include "tests/support/MappedLibraries.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/QtPrinting.h"
#include "tools/harness/ProgramOnDisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <tuple>

namespace {

// The names of the program's threads.
QStringList threadNames(qint64 pid) {
    // Linux lists each thread of a process as a folder under task, whose comm file holds its name
    // and a newline, hence the trimming. A thread that ends between the listing and the opening is
    // left out. The kernel cuts names to 15 characters; "classe-envoi" has 12 and comes through
    // whole.
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names += QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

// Polls every 100 ms with a plain sleep, since what is awaited happens in another process and
// needs no event loop here. The condition is asked before the clock is read, so it is tried at
// least once, and a slow condition can carry the wait past the limit.
bool waitFor(const std::function<bool()>& condition, int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QThread::msleep(100);
    }
    return true;
}

// Each test gets a fresh folder, but the database server is shared, so SetUp has to put the
// classes in place every time. Both tests expect exactly one question in the database and so count
// on starting with none.
struct ClassProgram : ::testing::Test {
    void SetUp() override {
        if (!PostgresServer::unavailable().isEmpty())
            GTEST_SKIP() << PostgresServer::unavailable().toStdString();
        // An empty string means success; otherwise the assertion prints the reason. The class 4B
        // gets nobody, which the refused export further down relies on.
        ASSERT_EQ(server.startWithClasses({{"3A", {"alice"}, {"durand"}}, {"4B", {}}}), QString());
    }

    // A service file and a password file for that role, in the test's folder.
    void configure(const QString& role) {
        // Truncating lets a later call for another role replace the file. Both files are flushed
        // and closed when the function returns, so configure must have returned before a program
        // that reads them starts.
        QFile service(serviceFile());
        ASSERT_TRUE(service.open(QIODevice::WriteOnly | QIODevice::Truncate));
        service.write("[orbelune]\nhost=" + server.socketFolder().toUtf8() +
                      "\ndbname=orbelune\nuser=" + role.toUtf8() + "\n");
        QFile passwords(passwordFile());
        ASSERT_TRUE(passwords.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The libpq format is host, port, database, user, password; the star accepts any port. The
        // host must be written exactly as in the service file, or the entry does not match.
        passwords.write(server.socketFolder().toUtf8() + ":*:orbelune:" + role.toUtf8() + ":" +
                        role.toUtf8() + "-secret\n");
        // libpq ignores a password file that the group or others can read, so the permissions are
        // narrowed to the owner.
        passwords.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    QString serviceFile() const { return folder.filePath(QStringLiteral("pg_service.conf")); }
    QString passwordFile() const { return folder.filePath(QStringLiteral("pgpass")); }

    // Connects anew on each call, which suits polling from waitFor. A result that is not a number
    // becomes 0, so it reads as "nothing arrived yet" and the wait goes on.
    int serverQuestions() {
        ClassConnection admin(server.connection());
        return admin.value("SELECT count(*) FROM orbelune.questions WHERE student = 'alice'")
            .toInt();
    }

    QTemporaryDir folder;
    PostgresServer& server = PostgresServer::shared();
};

} // namespace

TEST_F(ClassProgram, AStudentsQuestionsReachTheServerAndWithoutAServiceNothingMoreRuns) {
    if (const QString why = ProgramOnDisplay::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    configure(QStringLiteral("alice"));

    // Without a service: no sending thread, no line, the exercise as before.
    {
        ProgramOnDisplay orbelune;
        orbelune.setEnvironment(QStringLiteral("PGSYSCONFDIR"), folder.filePath("none"));
        ASSERT_TRUE(orbelune.start());
        ASSERT_FALSE(orbelune.mainWindow().isEmpty());
        EXPECT_FALSE(threadNames(orbelune.program.processId()).contains("classe-envoi"));
        // Nor the PostgreSQL client, with the forty libraries it brings.
        EXPECT_FALSE(mapsLibrary(orbelune.program.processId(), "libpq.so"));
        orbelune.program.terminate();
        ASSERT_TRUE(orbelune.program.waitForFinished(60000));
        EXPECT_FALSE(orbelune.errors().contains(QStringLiteral("classe")))
            << orbelune.errors().toStdString();
    }

    // With one: a question answered and the program closed at once; the series is on the
    // server, once, whichever start sent it.
    ProgramOnDisplay first;
    first.setEnvironment(QStringLiteral("PGSERVICEFILE"), serviceFile());
    first.setEnvironment(QStringLiteral("PGPASSFILE"), passwordFile());
    ASSERT_TRUE(first.start());
    const QString window = first.mainWindow();
    ASSERT_FALSE(window.isEmpty());
    EXPECT_TRUE(threadNames(first.program.processId()).contains("classe-envoi"));
    QThread::msleep(500);
    first.clickAt(window, QRect(179, 375, 66, 66).center()); // BitBtn1: a new question
    first.clickAt(window, QRect(229, 134, 66, 66).center()); // Button4: right or wrong
    first.clickAt(window, QRect(608, 8, 25, 25).center());   // BitBtn5: save and close
    ASSERT_TRUE(first.program.waitForFinished(60000));
    EXPECT_EQ(first.program.exitCode(), 0);

    ProgramOnDisplay second;
    second.shareHomeWith(first);
    second.setEnvironment(QStringLiteral("PGSERVICEFILE"), serviceFile());
    second.setEnvironment(QStringLiteral("PGPASSFILE"), passwordFile());
    ASSERT_TRUE(second.start({QStringLiteral("--new-instance")}));
    ASSERT_FALSE(second.mainWindow().isEmpty());
    EXPECT_TRUE(waitFor([&] { return serverQuestions() == 1; }, 30000));
    // The client opened once the server was to be reached.
    EXPECT_TRUE(mapsLibrary(second.program.processId(), "libpq.so"));
    second.program.terminate();
    ASSERT_TRUE(second.program.waitForFinished(60000));
    ClassConnection admin(server.connection());
    EXPECT_EQ(admin.value("SELECT count(*) FROM orbelune.series WHERE student = 'alice' AND "
                          "questions = 1"),
              QStringLiteral("1"));
    EXPECT_FALSE(second.errors().contains(QStringLiteral("classe")))
        << second.errors().toStdString();
}

// While the program runs, a question answered is on the server within seconds; the series
// ended by the close button or a signal is there before the program has ended. With the
// student's server process stopped, the program ends all the same, within the bound, and the
// series waits here for the next start.
TEST_F(ClassProgram, NothingWaitsForTheNextStartAndAServerThatDoesNotAnswerHoldsNoEnd) {
    if (const QString why = ProgramOnDisplay::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    configure(QStringLiteral("alice"));
    const auto onServer = [&](const char* sql) {
        return ClassConnection(server.connection()).value(sql);
    };
    const auto studentsBackend = [&] {
        return onServer("SELECT pid FROM pg_stat_activity WHERE usename = 'alice' LIMIT 1").toInt();
    };
    const struct Case {
        const char* what;
        bool serverStopped;
        std::function<void(ProgramOnDisplay&, const QString& window)> end;
    } cases[] = {
        {"the close button", false,
         [](ProgramOnDisplay& p, const QString& window) {
             p.clickAt(window, QRect(608, 8, 25, 25).center()); // BitBtn5: save and close
         }},
        {"SIGTERM", false,
         [](ProgramOnDisplay& p, const QString&) {
             ::kill(static_cast<pid_t>(p.program.processId()), SIGTERM);
         }},
        {"the close button, the server stopped", true,
         [](ProgramOnDisplay& p, const QString& window) {
             p.clickAt(window, QRect(608, 8, 25, 25).center());
         }},
    };
    int series = 0;
    for (const Case& c : cases) {
        ProgramOnDisplay orbelune;
        orbelune.setEnvironment(QStringLiteral("PGSERVICEFILE"), serviceFile());
        orbelune.setEnvironment(QStringLiteral("PGPASSFILE"), passwordFile());
        ASSERT_TRUE(orbelune.start({QStringLiteral("--new-instance")})) << c.what;
        const QString window = orbelune.mainWindow();
        ASSERT_FALSE(window.isEmpty()) << c.what;
        QThread::msleep(500);
        const int before = serverQuestions();
        orbelune.clickAt(window, QRect(179, 375, 66, 66).center()); // BitBtn1: a new question
        orbelune.typeKeys(window, {QStringLiteral("a")});           // given up: settled
        EXPECT_TRUE(waitFor([&] { return serverQuestions() == before + 1; }, 5000))
            << c.what << ": the question answered did not reach the server while the program ran"
            << orbelune.errors().toStdString();
        int stopped = 0;
        if (c.serverStopped) {
            stopped = studentsBackend();
            ASSERT_GT(stopped, 0) << c.what;
            ::kill(stopped, SIGSTOP);
        }
        QElapsedTimer clock;
        clock.start();
        c.end(orbelune, window);
        ASSERT_TRUE(orbelune.program.waitForFinished(60000)) << c.what;
        const qint64 ending = clock.elapsed();
        EXPECT_EQ(orbelune.program.exitStatus(), QProcess::NormalExit) << c.what;
        EXPECT_EQ(orbelune.program.exitCode(), 0) << c.what;
        if (stopped)
            ::kill(stopped, SIGCONT);
        if (c.serverStopped) {
            // The close's wait for the server, and the rest of an ordinary end.
            EXPECT_LT(ending, 2000 + 3000) << c.what;
        } else {
            EXPECT_EQ(
                onServer("SELECT count(*) FROM orbelune.series WHERE student = 'alice'").toInt(),
                ++series)
                << c.what << ": the series of the close did not reach the server"
                << orbelune.errors().toStdString();
        }
    }
}

TEST_F(ClassProgram, ATeacherExportsTheirClassAndBadRequestsGetOneLine) {
    configure(QStringLiteral("durand"));
    {
        ClassConnection admin(server.connection());
        admin.run("INSERT INTO orbelune.questions(uuid, series_uuid, student, asked_at, mode, "
                  "tonic, major, expected, wrong_answers, outcome, reflection_s) VALUES "
                  "(gen_random_uuid(), gen_random_uuid(), 'alice', '2024-12-14T09:00:05+01:00', "
                  "1, 47, true, 3, '2,5', 'right', 4)");
    }
    const QString csv = folder.filePath(QStringLiteral("3A.csv"));
    const auto run = [&](const QStringList& arguments, const QString& service) {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PGSERVICEFILE"), service);
        environment.insert(QStringLiteral("PGPASSFILE"), passwordFile());
        environment.remove(QStringLiteral("DISPLAY"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(ORBELUNE_PROGRAM), arguments);
        program.waitForFinished(60000);
        return std::tuple{
            program.exitCode(),
            QString::fromUtf8(program.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts),
            program.readAllStandardOutput()};
    };
    const QString expected =
        QStringLiteral(
            "Élève,Posée le,Série,Accords,Ton de départ,Réponse attendue,Réponses "
            "fausses,Issue,Réflexion (s),Réécoutes\r\n"
            "alice,%2,%1,fondamentaux,si majeur,\"IV, la sous-dominante\",\"III, le relatif de la "
            "dominante ; VI, le relatif\",juste,4,0\r\n")
            .arg(ClassConnection(server.connection())
                     .value("SELECT series_uuid FROM orbelune.questions"))
            // In the local time of the machine that exports.
            .arg(QDateTime::fromString(QStringLiteral("2024-12-14T09:00:05+01:00"), Qt::ISODate)
                     .toLocalTime()
                     .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    const auto [status, lines, out] = run({"--classe", "3A", "--export-csv", csv}, serviceFile());
    EXPECT_EQ(status, 0) << lines.join(u'\n').toStdString();
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), expected);
    // "-" is standard output.
    const auto [toOut, outLines, written] =
        run({"--classe", "3A", "--export-csv", "-"}, serviceFile());
    EXPECT_EQ(toOut, 0) << outLines.join(u'\n').toStdString();
    EXPECT_EQ(QString::fromUtf8(written), expected);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("-"))));

    // A service whose password the server refuses: said as such, not as a server away.
    const QString wrongPassword = folder.filePath(QStringLiteral("wrong-password.conf"));
    {
        QFile service(wrongPassword);
        ASSERT_TRUE(service.open(QIODevice::WriteOnly));
        service.write("[orbelune]\nhost=" + server.socketFolder().toUtf8() +
                      "\ndbname=orbelune\nuser=durand\npassword=faux\n");
    }
    const struct Case {
        const char* what;
        QStringList arguments;
        QString service;
        QString line;
    } cases[] = {
        {"a password the server refuses",
         {"--classe", "3A", "--export-csv", csv},
         wrongPassword,
         "orbelune : connexion au serveur de la classe : le serveur refuse le mot de passe de "
         "l'utilisateur « durand »"},
        {"a class not taught",
         {"--classe", "4B", "--export-csv", csv},
         serviceFile(),
         "orbelune : La classe « 4B » n'existe pas ou ne vous est pas ouverte"},
        {"no class named",
         {"--classe", "--export-csv", csv},
         serviceFile(),
         "orbelune : --classe --export-csv attend le nom de la classe (orbelune --classe NOM "
         "--export-csv FICHIER)"},
        {"no service",
         {"--classe", "3A", "--export-csv", csv},
         folder.filePath("none"),
         "orbelune : le serveur de la classe ne peut être joint ("},
        {"two class names", {"--classe", "3A", "4B"}, serviceFile(), "orbelune : "},
        {"a disk that is full",
         {"--classe", "3A", "--export-csv", "/dev/full"},
         serviceFile(),
         "orbelune : Le fichier « /dev/full » ne peut être écrit : le disque est plein"},
        {"a missing folder",
         {"--classe", "3A", "--export-csv", folder.filePath("absent/3A.csv")},
         serviceFile(),
         QStringLiteral("orbelune : Le fichier « %1 » ne peut être écrit : le dossier « %2 » "
                        "n'existe pas")
             .arg(folder.filePath("absent/3A.csv"), folder.filePath("absent"))},
    };
    for (const Case& c : cases) {
        const auto [code, err, out] = run(c.arguments, c.service);
        EXPECT_EQ(code, 2) << c.what;
        ASSERT_EQ(err.size(), 1) << c.what << ": " << err.join(u'\n').toStdString();
        EXPECT_TRUE(err.first().startsWith(c.line)) << c.what << ": " << err.first().toStdString();
    }
    // The file written first is kept whole through every failure.
    EXPECT_EQ(QString::fromUtf8(bytesOf(csv)), expected);

    // A question no version of the program writes, taken by a server before its checks: left
    // out of the file, which holds the rest, and said in one line; the status is still 0.
    {
        ClassConnection admin(server.connection());
        admin.run("ALTER TABLE orbelune.questions DROP CONSTRAINT questions_within_limits");
        admin.run("INSERT INTO orbelune.questions(uuid, series_uuid, student, asked_at, mode, "
                  "tonic, major, expected, wrong_answers, outcome) VALUES (gen_random_uuid(), "
                  "gen_random_uuid(), 'alice', 'infinity', 1, 47, true, 3, '', 'right')");
    }
    const auto [aside, asideLines, asideOut] =
        run({"--classe", "3A", "--export-csv", csv}, serviceFile());
    EXPECT_EQ(aside, 0);
    EXPECT_EQ(asideLines, QStringList{"orbelune : le serveur de la classe a 1 question(s) "
                                      "illisible(s), laissée(s) hors du fichier"});
    EXPECT_EQ(QString::fromUtf8(bytesOf(csv)), expected);
}
