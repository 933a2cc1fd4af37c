// The history's rows sent to a real PostgreSQL server over TCP on this machine, as a school's
// network carries them: TLS as the service says (the server's certificate checked against the
// service's authority, a wrong authority refused with one line and nothing marked sent), and a
// network that drops in the middle of a batch and comes back (every row once on the server), and
// a server that stops answering while the network stays up.
#include "records/class/ClassConnection.h"
#include "records/class/ClassSender.h"
#include "records/history/History.h"
#include "records/history/HistoryRecorder.h"
#include "tests/support/HistoryFile.h"
#include "tests/support/PostgresClient.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/TcpProxy.h"
#include "tests/support/TestCertificates.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// Short pauses, so that the tests see several retries.
const ClassSender::Timing quick{50ms, 400ms, 100ms, 200};

TestCertificates& certificates() {
    static TestCertificates made;
    return made;
}

// A server of its own, listening on 127.0.0.1 with the test authority's certificate.
PostgresServer& tlsServer() {
    static PostgresServer server(
        PostgresServer::Tcp{certificates().serverCertificate(), certificates().serverKey()});
    return server;
}

struct ClassNetwork : ::testing::Test, HistoryFile, PostgresClient {
    void SetUp() override {
        if (!PostgresServer::unavailable().isEmpty())
            GTEST_SKIP() << PostgresServer::unavailable().toStdString();
        if (!certificates().problem().isEmpty())
            GTEST_SKIP() << certificates().problem().toStdString();
        ASSERT_EQ(server.startWithClasses({{"3A", {"alice"}}}), QString());
        ASSERT_TRUE(write(home + "/.pgpass", "*:*:orbelune:alice:alice-secret\n"));
    }

    // The student's service: the server by name over TCP at that port, TLS checked against
    // that authority.
    void service(int port, const QString& authority) {
        ASSERT_TRUE(write(
            home + "/.pg_service.conf",
            "[orbelune]\nhost=localhost\nhostaddr=127.0.0.1\nport=" + QByteArray::number(port) +
                "\ndbname=orbelune\nuser=alice\nsslmode=verify-full\nsslrootcert=" +
                authority.toUtf8() + "\n"));
    }

    // `questions` questions in one ended series.
    void makeHistory(int questions) {
        History history(path);
        HistoryRecorder recorder(history);
        recorder.seriesStarted(at(9, 0));
        for (int i = 0; i < questions; ++i) {
            recorder.questionAsked(at(9, 0, 5).addSecs(i), 1, 40 + i % 12, i % 2 == 0, 1 + i % 10);
            recorder.questionSettled(true, 3);
        }
        recorder.seriesEnded(at(11, 0),
                             SeriesFigures{1, questions, questions, 0, 0, 3.0 * questions, 20.0});
        ASSERT_TRUE(history.waitForWrites());
    }

    QString onServer(const char* sql) {
        ClassConnection admin(server.connection());
        return admin.value(sql);
    }
    int serverQuestions() {
        try {
            return onServer("SELECT count(*) FROM orbelune.questions").toInt();
        } catch (const ServerFailure&) {
            return -1;
        }
    }
    int unsent() {
        return rows(QStringLiteral("SELECT count(*) FROM questions WHERE sent = 0"))
            .value(0)
            .toInt();
    }

    PostgresServer& server = tlsServer();
    int stopped = 0; // a server process the test stopped
};

bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QThread::msleep(5);
    }
    return true;
}

QStringList stderrLines(const std::string& captured) {
    return QString::fromStdString(captured).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

TEST_F(ClassNetwork, TlsAsTheServiceSaysAndAWrongAuthorityRefused) {
    makeHistory(20);
    // The service's authority: the connection is TLS, and the rows go.
    service(server.port(), certificates().authority());
    {
        ClassConnection alice(ClassConnection::serviceConnection());
        EXPECT_EQ(alice.value("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"),
                  QStringLiteral("t"));
    }
    // Another authority, or none where the service names it: refused with one line that says
    // it is the encryption, nothing sent nor marked sent.
    const struct Case {
        QString authority;
        const char* named; // in libpq's words
    } cases[] = {
        {certificates().otherAuthority(), "certificate"},
        {HistoryFile::folder.filePath(QStringLiteral("absent.pem")), "absent.pem"},
    };
    for (const Case& c : cases) {
        service(server.port(), c.authority);
        testing::internal::CaptureStderr();
        {
            ClassSender sender(path, ClassConnection::serviceConnection(), quick);
            QThread::msleep(1500);
        }
        const QStringList lines = stderrLines(testing::internal::GetCapturedStderr());
        ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
        // The encryption, not a server that does not answer.
        EXPECT_TRUE(lines.first().startsWith(
            "orbelune : serveur de la classe : la connexion chiffrée (TLS) avec le serveur "
            "« localhost » n'a pu s'établir : "))
            << lines.first().toStdString();
        EXPECT_TRUE(lines.first().contains(c.named)) << lines.first().toStdString();
        EXPECT_EQ(serverQuestions(), 0);
        EXPECT_EQ(unsent(), 20); // none marked sent
    }

    service(server.port(), certificates().authority());
    {
        ClassSender sender(path, ClassConnection::serviceConnection(), quick);
        EXPECT_TRUE(sender.waitUntilIdle(30s));
    }
    EXPECT_EQ(serverQuestions(), 20);
    EXPECT_EQ(unsent(), 0);
}

// The network between the program and the server cut in the middle of a batch (the relay
// killed), then back: every row is on the server once, and marked sent here.
TEST_F(ClassNetwork, ANetworkCutInTheMiddleOfABatchLosesAndRepeatsNothing) {
    makeHistory(3000);
    // Batches long enough to be cut: the server takes a while for each row.
    {
        ClassConnection admin(server.connection());
        admin.run("CREATE FUNCTION public.slowly() RETURNS trigger LANGUAGE plpgsql AS $$ "
                  "BEGIN PERFORM pg_sleep(0.0005); RETURN NEW; END $$");
        admin.run("CREATE TRIGGER slowly BEFORE INSERT ON orbelune.questions FOR EACH ROW "
                  "EXECUTE FUNCTION public.slowly()");
    }
    TcpProxy network(server.port());
    ASSERT_NE(network.port(), 0);
    service(network.port(), certificates().authority());

    testing::internal::CaptureStderr();
    {
        ClassSender sender(path, ClassConnection::serviceConnection(), quick);
        // Cut once the first batches are in, with more on their way.
        ASSERT_TRUE(waitFor([&] { return serverQuestions() >= 400; }));
        network.cut();
        EXPECT_LT(serverQuestions(), 3000) << "the sending was not cut";
        // A batch whose commit the server received before the cut is kept there though the
        // sender never heard of it: it goes again, and the server keeps it once.
        QThread::msleep(500);
        EXPECT_GT(unsent(), 0) << "the sending was not cut";
        ASSERT_TRUE(network.restore());
        EXPECT_TRUE(sender.waitUntilIdle(60s));
    }
    const QStringList lines = stderrLines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.at(0).startsWith("orbelune : le serveur de la classe ne répond pas ("))
        << lines.at(0).toStdString();
    EXPECT_EQ(lines.at(1), "orbelune : le serveur de la classe répond de nouveau : les "
                           "résultats en attente partent");

    EXPECT_EQ(serverQuestions(), 3000);
    EXPECT_EQ(onServer("SELECT count(DISTINCT uuid) FROM orbelune.questions"), "3000");
    EXPECT_EQ(rows(QStringLiteral("SELECT count(DISTINCT uuid) FROM questions")).value(0), "3000");
    EXPECT_EQ(onServer("SELECT count(*) FROM orbelune.series"), "1");
    EXPECT_EQ(unsent(), 0);
}

// A server that stops answering in the middle of a batch while its TCP connection stays up:
// the relay holding every byte, or the server's process serving the sender stopped (SIGSTOP).
// Each statement has a deadline (1 s of statement_timeout here, 1.5 s of waiting), so the
// server is said lost once, and the batch resumes once it answers: every row there once.
TEST_F(ClassNetwork, AServerThatStopsAnsweringMidBatchIsSaidLostAndTheBatchResumes) {
    makeHistory(3000);
    {
        ClassConnection admin(server.connection());
        admin.run("CREATE FUNCTION public.slowly() RETURNS trigger LANGUAGE plpgsql AS $$ "
                  "BEGIN PERFORM pg_sleep(0.0005); RETURN NEW; END $$");
        admin.run("CREATE TRIGGER slowly BEFORE INSERT ON orbelune.questions FOR EACH ROW "
                  "EXECUTE FUNCTION public.slowly()");
    }
    TcpProxy network(server.port());
    ASSERT_NE(network.port(), 0);
    service(network.port(), certificates().authority());
    ClassSender::Timing deadlines = quick;
    deadlines.statementTimeout = 1s;

    const auto sendersBackend = [&] {
        return onServer("SELECT pid FROM pg_stat_activity WHERE usename = 'alice' AND state = "
                        "'active' LIMIT 1")
            .toInt();
    };
    const struct Case {
        const char* what;
        std::function<void()> stop;
        std::function<void()> resume;
    } cases[] = {
        {"a relay that holds every byte", [&] { network.stall(); }, [&] { network.resume(); }},
        {"the server's process stopped",
         [&] {
             // Stopped while it works on a batch.
             int pid = 0;
             ASSERT_TRUE(waitFor([&] { return (pid = sendersBackend()) > 0; }));
             ::kill(pid, SIGSTOP);
             stopped = pid;
         },
         [&] { ::kill(stopped, SIGCONT); }},
    };
    for (const Case& c : cases) {
        ClassConnection(server.connection()).run("TRUNCATE orbelune.questions");
        ASSERT_TRUE(exec({"UPDATE questions SET sent = 0", "UPDATE series SET sent = 0"}));
        testing::internal::CaptureStderr();
        QElapsedTimer clock;
        {
            ClassSender sender(path, ClassConnection::serviceConnection(), deadlines);
            ASSERT_TRUE(waitFor([&] { return serverQuestions() >= 400; })) << c.what;
            c.stop();
            clock.start();
            QThread::msleep(4000);
            EXPECT_LT(serverQuestions(), 3000) << c.what << ": the sending was not held";
            c.resume();
            EXPECT_TRUE(sender.waitUntilIdle(60s)) << c.what;
        }
        const QStringList lines = stderrLines(testing::internal::GetCapturedStderr());
        ASSERT_EQ(lines.size(), 2) << c.what << "\n" << lines.join(u'\n').toStdString();
        EXPECT_EQ(lines.at(0), "orbelune : le serveur de la classe ne répond pas (le serveur ne "
                               "répond pas à temps) : les résultats attendent sur cette machine "
                               "et partiront à son retour")
            << c.what;
        EXPECT_EQ(lines.at(1), "orbelune : le serveur de la classe répond de nouveau : les "
                               "résultats en attente partent")
            << c.what;
        EXPECT_EQ(serverQuestions(), 3000) << c.what;
        EXPECT_EQ(onServer("SELECT count(DISTINCT uuid) FROM orbelune.questions"), "3000")
            << c.what;
        EXPECT_EQ(unsent(), 0) << c.what;
    }
}

// The program's end while the server does not answer (a relay that holds every byte, the
// server's process for this student stopped): the sender gives up within the bound, nothing is
// marked sent, and the next start sends the series, each row once.
TEST_F(ClassNetwork, TheEndWaitsForAServerThatDoesNotAnswerAtMostTheBound) {
    TcpProxy network(server.port());
    ASSERT_NE(network.port(), 0);
    service(network.port(), certificates().authority());
    const auto sendersBackend = [&] {
        return onServer("SELECT pid FROM pg_stat_activity WHERE usename = 'alice' LIMIT 1").toInt();
    };
    const struct Case {
        const char* what;
        std::function<void()> stop;
        std::function<void()> resume;
    } cases[] = {
        {"a relay that holds every byte", [&] { network.stall(); }, [&] { network.resume(); }},
        {"the server's process stopped",
         [&] {
             const int pid = sendersBackend();
             ASSERT_GT(pid, 0);
             ::kill(pid, SIGSTOP);
             stopped = pid;
         },
         [&] { ::kill(stopped, SIGCONT); }},
    };
    for (const Case& c : cases) {
        ClassConnection(server.connection()).run("TRUNCATE orbelune.questions, orbelune.series");
        makeHistory(3);
        {
            ClassSender sender(path, ClassConnection::serviceConnection(), quick);
            ASSERT_TRUE(sender.waitUntilIdle(30s)) << c.what;
            ASSERT_EQ(serverQuestions(), 3) << c.what;
            c.stop();
            makeHistory(2); // the series of the close
            QElapsedTimer clock;
            clock.start();
            sender.finish(ClassSender::closingWait);
            EXPECT_LT(clock.elapsed(), ClassSender::closingWait.count() + 500) << c.what;
            EXPECT_GE(clock.elapsed(), ClassSender::closingWait.count() - 100) << c.what;
            c.resume();
        }
        // The statement held may still reach the server once it answers again; unheard, its
        // commit marks nothing sent here, and the next start sends the rows again, kept once.
        EXPECT_EQ(unsent(), 2) << c.what;
        {
            ClassSender sender(path, ClassConnection::serviceConnection(), quick);
            EXPECT_TRUE(sender.waitUntilIdle(30s)) << c.what;
        }
        EXPECT_EQ(serverQuestions(), 5) << c.what;
        EXPECT_EQ(onServer("SELECT count(DISTINCT uuid) FROM orbelune.questions"), "5") << c.what;
        EXPECT_EQ(onServer("SELECT count(*) FROM orbelune.series"), "2") << c.what;
        EXPECT_EQ(unsent(), 0) << c.what;
    }
}

// Each way a student's connection breaks is said once on standard error, in French, as the
// student can act on it, never in libpq's own words alone; nothing is sent nor marked sent.
TEST_F(ClassNetwork, EachBrokenConnectionSaysWhyOnce) {
    makeHistory(5);
    const QString pgpass = home + QStringLiteral("/.pgpass");
    const struct Case {
        const char* what;
        QByteArray service; // after "[orbelune]\nhost=localhost\nhostaddr=127.0.0.1\n"
        QByteArray passwords;
        mode_t mode;
        QString line;
    } cases[] = {
        {"a password file others may open",
         "port=" + QByteArray::number(server.port()) + "\ndbname=orbelune\nuser=alice\n",
         "*:*:orbelune:alice:alice-secret\n", 0644,
         QStringLiteral("orbelune : connexion au serveur de la classe : le fichier de mots de "
                        "passe « %1 » est ignoré : d'autres que son propriétaire peuvent l'ouvrir "
                        "(droits 0644) ; « chmod 600 %1 » le rend de nouveau lisible ; ")
             .arg(pgpass)},
        {"a refused password",
         "port=" + QByteArray::number(server.port()) + "\ndbname=orbelune\nuser=alice\n",
         "*:*:orbelune:alice:autre-chose\n", 0600,
         QStringLiteral("orbelune : connexion au serveur de la classe : le serveur refuse le mot "
                        "de passe de l'utilisateur « alice », ou ne connaît pas cet utilisateur")},
        {"an unknown role",
         "port=" + QByteArray::number(server.port()) + "\ndbname=orbelune\nuser=inconnue\n",
         "*:*:orbelune:inconnue:autre-chose\n", 0600,
         QStringLiteral("orbelune : connexion au serveur de la classe : le serveur refuse le mot "
                        "de passe de l'utilisateur « inconnue », ou ne connaît pas cet "
                        "utilisateur")},
        {"no server there", "port=1\ndbname=orbelune\nuser=alice\n",
         "*:*:orbelune:alice:alice-secret\n", 0600,
         QStringLiteral("orbelune : le serveur de la classe ne répond pas (aucun serveur n'écoute "
                        "sur « 127.0.0.1 », port 1) : ")},
        {"TLS refused",
         "port=" + QByteArray::number(server.port()) +
             "\ndbname=orbelune\nuser=alice\nsslmode=verify-full\nsslrootcert=" +
             certificates().otherAuthority().toUtf8() + "\n",
         "*:*:orbelune:alice:alice-secret\n", 0600,
         QStringLiteral("orbelune : serveur de la classe : la connexion chiffrée (TLS) avec le "
                        "serveur « localhost » n'a pu s'établir : ")},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(write(home + "/.pg_service.conf",
                          "[orbelune]\nhost=localhost\nhostaddr=127.0.0.1\n" + c.service));
        ASSERT_TRUE(write(pgpass, c.passwords));
        ASSERT_EQ(::chmod(QFile::encodeName(pgpass).constData(), c.mode), 0);
        testing::internal::CaptureStderr();
        {
            ClassSender sender(path, ClassConnection::serviceConnection(), quick);
            QThread::msleep(1500);
        }
        const QStringList lines = stderrLines(testing::internal::GetCapturedStderr());
        ASSERT_EQ(lines.size(), 1) << c.what << ": " << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.first().startsWith(c.line))
            << c.what << ": " << lines.first().toStdString();
        for (const char* raw : {"FATAL", "fe_sendauth", "WARNING", "connection to server"})
            EXPECT_FALSE(lines.first().contains(QLatin1String(raw)))
                << c.what << ": " << lines.first().toStdString();
        EXPECT_EQ(serverQuestions(), 0) << c.what;
        EXPECT_EQ(unsent(), 5) << c.what;
    }
}
