// The student's own progression window with a real PostgreSQL class server: what the student
// played on two machines (two histories of the same student, each sent by the program's sender,
// the first one's results log too) counts once in each machine's window, this machine's rows
// from here and the other's from the server, and a line at the bottom says so; with the server
// stopped, or one that does not answer, the window counts this machine alone and says why.
#include "progression/ConfusionTable.h"
#include "progression/ProgressionWindow.h"
#include "progression/ReviewPane.h"
#include "records/class/ClassConnection.h"
#include "records/class/ClassSchema.h"
#include "records/class/ClassSender.h"
#include "records/history/History.h"
#include "records/history/HistoryConnection.h"
#include "records/history/KeptAssignments.h"
#include "tests/support/HistoryFile.h"
#include "tests/support/PostgresClient.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/ReadingsEnded.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const ClassSender::Timing quick{50ms, 400ms, 100ms, 500};

// The days and hours are taken off the local time, then the moment is written at a fixed offset of
// one hour from UTC. The text ends in +01:00 whatever the zone of the machine running the tests,
// and the instant it names stays the same.
QString ago(int days, int hours = 0) {
    return QDateTime::currentDateTime()
        .addDays(-days)
        .addSecs(-3600 * hours)
        .toOffsetFromUtc(3600)
        .toString(Qt::ISODate);
}

// One ended series of the questions given (expected, wrong answers, outcome), written in the
// history behind the program's back, with its identifiers.
struct Asked {
    // The wrong answers are a comma-separated list, empty when there were none, and they are
    // independent of the outcome: {2, "3", "right"} is a question where 3 was given first and then
    // 2, the expected answer.
    int expected;
    const char* wrong;
    const char* outcome;
};
// The history's schema must exist already, so makeHistory comes first. The identifier must be in
// the 36-character form with hyphens, because the questions' identifiers are cut out of it by
// position. The series lasts one hour and ends the given days and hours ago; the result is that of
// running the statements.
bool addSeries(const HistoryFile& file, const QString& uuid, int daysAgo, int hoursAgo,
               const QList<Asked>& questions) {
    int right = 0;
    int wrong = 0;
    int abandons = 0;
    // The totals are counted from the questions so that the series row agrees with its question
    // rows. Wrong answers are counted as commas plus one for a list that is not empty: "" gives 0,
    // "3" gives 1 and "3,5" would give 2. A question can add to both the right and the wrong
    // totals.
    for (const Asked& q : questions) {
        right += QByteArray(q.outcome) == "right";
        abandons += QByteArray(q.outcome) == "abandoned";
        wrong += static_cast<int>(QByteArray(q.wrong).count(',')) + (*q.wrong ? 1 : 0);
    }
    // The series row must be the first statement, since each question below finds its series by
    // this identifier. The reflection time is four seconds a question, the same four that each
    // question row carries.
    QStringList statements{
        QStringLiteral("INSERT INTO series(started_at, ended_at, mode, questions, \"right\", "
                       "wrong, abandons, reflection_s, grade, uuid) VALUES ('%1', '%2', 1, %3, "
                       "%4, %5, %6, %7, 10.0, '%8')")
            .arg(ago(daysAgo, hoursAgo + 1), ago(daysAgo, hoursAgo))
            .arg(questions.size())
            .arg(right)
            .arg(wrong)
            .arg(abandons)
            .arg(4 * questions.size())
            .arg(uuid)};
    // The number keeps the identifiers apart within a series: for
    // aaaaaaaa-0000-4000-8000-000000000001 the first question gets
    // aaaaaaaa-0000-4001-8000-000000000001 and the second 4002 in the same place. The untouched
    // end keeps apart the questions of two series that differ only there, as machine A's do.
    int n = 0;
    // The numeric id of the series is not known here, so the row selects it by the series'
    // identifier. All the questions of a series get the same moment, its start, which is why the
    // review test cannot expect an order among them.
    for (const Asked& q : questions)
        statements +=
            QStringLiteral("INSERT INTO questions(series_id, asked_at, mode, tonic, major, "
                           "expected, wrong_answers, outcome, reflection_s, uuid) SELECT id, '%1', "
                           "1, 45, 1, %2, '%3', '%4', 4, '%5' FROM series WHERE uuid = '%6'")
                .arg(ago(daysAgo, hoursAgo + 1), QString::number(q.expected),
                     QString::fromLatin1(q.wrong), QString::fromLatin1(q.outcome),
                     // The series' identifier with the question's number in its third
                     // group.
                     uuid.left(14) + QString::number(4000 + ++n) + uuid.mid(18), uuid);
    return file.exec(statements);
}

// A history file with its schema, as the program makes it.
void makeHistory(const HistoryFile& file) {
    // The call is made for what it leaves in the file and its result is dropped. The History is
    // gone when the function returns, before addSeries writes to the same file.
    History history(file.path);
    history.reading();
}

// A missing label gives a visible marker such as "<no source>" instead of a crash. The marker does
// not end with an ellipsis, so a wait for the ellipsis to go ends at once on it; the comparison of
// the text that follows is what reports the missing label.
QString text(QWidget* window, const char* name) {
    auto* label = window->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no %1>").arg(name);
}

// The table is addressed by answers, not by positions: rowOf and columnOf turn the expected and
// the given answer into indexes. An empty text comes back for a cell without an item and also when
// the table itself is not found.
QString cell(QWidget* window, int expected, int given) {
    auto* confusion = window->findChild<ConfusionTable*>(QStringLiteral("confusion"));
    const QTableWidgetItem* item = confusion ? confusion->item(ConfusionTable::rowOf(expected),
                                                               ConfusionTable::columnOf(given))
                                             : nullptr;
    return item ? item->text() : QString();
}

} // namespace

// The tests share one server and two history files, all filled by initTestCase, and Qt Test runs
// them in the order they are declared. Their figures depend on that common state, so a test that
// stops the server starts it again, and one that adds rows to the server deletes them at its end.
class ProgressionUnionTest : public QObject {
    Q_OBJECT

    PostgresServer* server = nullptr;
    // Kept for the whole run, since the service and password files that Alice's connections rely
    // on are written in its home folder.
    std::unique_ptr<PostgresClient> client;
    std::unique_ptr<HistoryFile> machineA;
    std::unique_ptr<HistoryFile> machineB;
    // The path of machine A's results log. Machine B has none and passes an empty path instead, so
    // whatever its window counts from a log came through the server.
    QString logA;

    // The window of a machine with the class server.
    static std::unique_ptr<ProgressionWindow> open(History& history, const QString& log) {
        // The server is asked before the window is shown, so a test can find the answer still
        // pending or already there and has to wait for the line at the bottom. Callers declare the
        // History before the window, which makes the window the first of the two to be destroyed.
        auto window = std::make_unique<ProgressionWindow>(history, log);
        window->readClassServer(ClassConnection::serviceConnection());
        window->show();
        return window;
    }

private slots:
    void initTestCase() {
        // A skip in initTestCase skips the whole class, so a machine without PostgreSQL reports no
        // failure.
        if (!PostgresServer::unavailable().isEmpty())
            QSKIP(qPrintable(PostgresServer::unavailable()));
        server = &PostgresServer::shared();
        // The server is shared and may be running already, with what was left in it; it is started
        // only if needed, then reset before the schema and the students are put in.
        QVERIFY(server->running() || server->start());
        server->reset();
        {
            ClassConnection admin(server->connection());
            ClassSchema::migrate(admin);
            admin.run("INSERT INTO orbelune.classes(name) VALUES ('3A')");
            admin.run("INSERT INTO orbelune.students(role, class) VALUES ('alice', '3A'), "
                      "('bob', '3A')");
        }
        QCOMPARE(server->superuser({"CREATE ROLE alice LOGIN PASSWORD 'alice-secret'",
                                    "CREATE ROLE bob LOGIN PASSWORD 'bob-secret'"}),
                 QString());
        // Alice's machines share her service and password files.
        client = std::make_unique<PostgresClient>();
        QVERIFY(PostgresClient::write(client->home + "/.pg_service.conf",
                                      "[orbelune]\nhost=" + server->socketFolder().toUtf8() +
                                          "\ndbname=orbelune\nuser=alice\n"));
        // The service entry holds no password, so libpq looks for one here, by host, port,
        // database and user. The host field must be the very text given as host in the service
        // file, the socket folder; the port is left open with a star.
        QVERIFY(PostgresClient::write(client->home + "/.pgpass",
                                      server->socketFolder().toUtf8() +
                                          ":*:orbelune:alice:alice-secret\n"));

        // Machine A: a series of yesterday, and an older series in its results log alone.
        machineA = std::make_unique<HistoryFile>();
        makeHistory(*machineA);
        QVERIFY(addSeries(*machineA, QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"), 1, 0,
                          {{1, "", "right"}, {2, "3", "right"}}));
        logA = machineA->folder.filePath(QStringLiteral("Résultats.txt"));
        QFile log(logA);
        QVERIFY(log.open(QIODevice::WriteOnly));
        // The log is written as Latin-1 bytes, with é as the single byte E9, CRLF line ends and
        // decimal commas. Its series of ten days ago has no row in machine A's history, so it adds
        // one series and five questions to the totals. It says nothing of single questions, so it
        // fills no cell of the confusion table.
        log.write("R\xE9sultat des tests\r\n" +
                  QDateTime::currentDateTime()
                      .addDays(-10)
                      .toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                      .toLatin1() +
                  " Orbelune , Accords fondamentaux, Questions: 5, Justes: 4, Fausses: 1, "
                  "Abandons: 1, Rapidit\xE9: 3,5 sec., Note: 13,33\r\n");
        // Closing writes out what QFile still buffers. The object lives until the end of the
        // function, so without this the sender below could read a log that is still empty.
        log.close();
        // Machine B: a series of two days ago, given up.
        machineB = std::make_unique<HistoryFile>();
        makeHistory(*machineB);
        QVERIFY(addSeries(*machineB, QStringLiteral("bbbbbbbb-0000-4000-8000-000000000001"), 2, 0,
                          {{6, "", "abandoned"}}));
        // Each machine sends what it has, as the program does.
        const std::pair<HistoryFile*, QString> machines[] = {{machineA.get(), logA},
                                                             {machineB.get(), QString()}};
        // The log here is the path from the pair and hides the QFile above. Each sender must be
        // idle before the next step: the series added to machine A further down is unsent only
        // because A's sender has finished and been destroyed by then.
        for (const auto& [file, log] : machines) {
            ClassSender sender(file->path, ClassConnection::serviceConnection(), quick, log);
            QVERIFY(sender.waitUntilIdle(60s));
        }
        // Bob's row, which Alice may not see.
        {
            // Expected 9, answered right: were this row to leak into Alice's window, it would show
            // in the cell (9, 9), which no question of hers touches.
            ClassConnection bob(server->login(QStringLiteral("bob")));
            bob.run("INSERT INTO orbelune.questions(uuid, series_uuid, asked_at, mode, tonic, "
                    "major, expected, outcome) VALUES (gen_random_uuid(), gen_random_uuid(), "
                    "now(), 1, 40, true, 9, 'right')");
        }
        // Later on machine A, a series not sent yet: the server does not have it.
        QVERIFY(addSeries(*machineA, QStringLiteral("aaaaaaaa-0000-4000-8000-000000000002"), 0, 2,
                          {{4, "", "right"}}));
        ClassConnection admin(server->connection());
        // Three series: A's first, the one from A's log and B's. Four questions: two from A, one
        // from B and Bob's. A's second series is in neither count, which proves it was not sent.
        QCOMPARE(admin.value("SELECT count(*) FROM orbelune.series"), QStringLiteral("3"));
        QCOMPARE(admin.value("SELECT count(*) FROM orbelune.questions"), QStringLiteral("4"));
    }

    // Machine A counts its 2 series, 1 from its log and 1 of B, so 4, with 2 + 1 + 5 + 1 = 9
    // questions. Machine B counts its own series, A's sent one and the one from A's log, so 3,
    // with 1 + 2 + 5 = 8 questions. A row counted both from here and from the server would raise
    // these sums.
    void eachMachineCountsEveryRowOnce() {
        struct Case {
            const char* label;
            HistoryFile* machine;
            QString log;
            QString series;
            QString questions;
            // A wrong answer and the right one that follows fill two cells: expected 2 with 3
            // given first makes (2, 3) and (2, 2). The question given up on 6 is looked for in the
            // column of 11. A question counted twice would make its cell 2.
            QList<std::pair<int, int>> answered; // (expected, given) cells holding 1
        };
        const Case cases[] = {
            {"machine A: its two series and its log's, B's from the server",
             machineA.get(),
             logA,
             "4 (dont 1 du journal)",
             "9",
             {{1, 1}, {2, 3}, {2, 2}, {4, 4}, {6, 11}}},
            {"machine B: its series, A's sent series and A's log's from the server",
             machineB.get(),
             QString(),
             "3 (dont 1 du journal)",
             "8",
             {{1, 1}, {2, 3}, {2, 2}, {6, 11}}},
        };
        for (const Case& c : cases) {
            History history(c.machine->path);
            const auto window = open(history, c.log);
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            // The line ends with an ellipsis while the server is being asked, so this waits for an
            // answer of either kind; the comparison below tells success from failure. The figures
            // are read separately, hence the second wait before they are compared.
            QTRY_VERIFY_WITH_TIMEOUT(!text(window.get(), "source").endsWith(u'…'), 20000);
            QVERIFY(readingsEnded(window.get()));
            QCOMPARE(text(window.get(), "source"),
                     QStringLiteral("Ce poste et le serveur de la classe"));
            QCOMPARE(text(window.get(), "series"), c.series);
            QCOMPARE(text(window.get(), "questions"), c.questions);
            for (const auto& [expected, given] : c.answered)
                QCOMPARE(cell(window.get(), expected, given), QStringLiteral("1"));
            QCOMPARE(cell(window.get(), 9, 9), QString()); // Bob's
            // The series that was never sent shows on machine A, from its own history, and must be
            // absent on machine B, which could only have had it from the server.
            QCOMPARE(cell(window.get(), 4, 4),
                     c.machine == machineA.get() ? QStringLiteral("1") : QString());
        }
    }

    // "Revoir mes questions" lists the questions of every machine, each once: this machine's
    // from its history, the others' from the server; never another student's; this machine's
    // alone when the server does not answer.
    void theReviewListsTheQuestionsOfEveryMachineOnce() {
        // Shows the review pane with its widest settings and returns the text of the list's third
        // column, row by row. If the readings do not end or the list is missing it returns no
        // keys, which the callers' comparisons of size turn into a failure.
        const auto reviewed = [](ProgressionWindow& window) {
            auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabs"));
            tabs->setCurrentWidget(window.findChild<ReviewPane*>());
            auto* filter = window.findChild<QComboBox*>(QStringLiteral("reviewFilter"));
            filter->setCurrentIndex(filter->findText(QStringLiteral("toutes")));
            auto* period = window.findChild<QComboBox*>(QStringLiteral("period"));
            period->setCurrentIndex(period->count() - 1); // everything
            auto* view = window.findChild<QTableView*>(QStringLiteral("reviewList"));
            QStringList keys;
            if (!readingsEnded(&window) || !view)
                return keys;
            // The event loop runs a little longer after the readings have ended, so that events
            // still queued are handled before the rows are read.
            QTest::qWait(200);
            for (int row = 0; row < view->model()->rowCount(); ++row)
                keys += view->model()->index(row, 2).data().toString();
            return keys;
        };
        // Tonic 45, la majeur; the buttons 1, 2 and 4 are the degrees II, III and V, and
        // button 6 is named here from that home key as III.
        const QString second = QStringLiteral("la majeur → si mineur : degré II, le relatif de la "
                                              "sous-dominante");
        const QString third = QStringLiteral("la majeur → do dièse mineur : degré III, le relatif "
                                             "de la dominante");
        const QString fifth = QStringLiteral("la majeur → mi majeur : degré V, la dominante");
        const struct Case {
            const char* label;
            HistoryFile* machine;
            QString log;
            QStringList keys; // newest first: the same moment's in either order
        } cases[] = {
            {"machine A: its three questions, and B's from the server",
             machineA.get(),
             logA,
             {fifth, second, third, third}},
            {"machine B: its own, and the two A sent",
             machineB.get(),
             QString(),
             {second, third, third}},
        };
        for (const Case& c : cases) {
            History history(c.machine->path);
            const auto window = open(history, c.log);
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            QTRY_COMPARE_WITH_TIMEOUT(text(window.get(), "source"),
                                      QStringLiteral("Ce poste et le serveur de la classe"), 20000);
            QStringList keys = reviewed(*window);
            // The size is compared first because first() must not be called on an empty list; a
            // failed QCOMPARE leaves the test at once.
            QCOMPARE(keys.size(), c.keys.size());
            // On machine A this is the question of the unsent series, asked about three hours ago,
            // where the others are at least a day old.
            QCOMPARE(keys.first(), c.keys.first());
            QStringList expected = c.keys;
            // Both lists are sorted because the two questions of A's first series bear the same
            // moment and may come in either order. Sorting keeps duplicates, so the third-degree
            // text must still appear twice, once from A's question and once from B's.
            keys.sort();
            expected.sort();
            QCOMPARE(keys, expected);
        }

        // Without the server, this machine's alone.
        History history(machineA->path);
        ProgressionWindow alone(history, logA);
        // A host that begins with a slash is a socket folder to libpq. This one does not exist, so
        // the connection fails while the real server goes on running for the next test.
        alone.readClassServer("host=/nonexistent dbname=orbelune user=alice");
        alone.show();
        QTRY_VERIFY_WITH_TIMEOUT(
            text(&alone, "source").startsWith(QStringLiteral("Ce poste seulement")), 20000);
        // The three questions in A's own history. The five of the results log are only a total
        // there and have no rows to list.
        QCOMPARE(reviewed(alone).size(), 3);
    }

    void withoutTheServerThisMachineAloneAndTheLineSaysSo() {
        History history(machineA->path);
        server->kill();
        const auto window = open(history, logA);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY_WITH_TIMEOUT(!text(window.get(), "source").endsWith(u'…'), 20000);
        QVERIFY(readingsEnded(window.get()));
        // The server is started again before the texts are compared, so a failed comparison below
        // does not leave the next tests without it.
        QVERIFY(server->start());
        // Said in French, where libpq says it in English.
        QVERIFY2(text(window.get(), "source")
                     .startsWith(QStringLiteral("Ce poste seulement : le serveur de la classe ne "
                                                "répond pas (aucun serveur n'écoute sur le "
                                                "socket « ")),
                 qPrintable(text(window.get(), "source")));
        // A's two series and the log's one, with 2 + 1 + 5 = 8 questions. B's question on 6 was
        // known from the server alone, so its cell is empty.
        QCOMPARE(text(window.get(), "series"), QStringLiteral("3 (dont 1 du journal)"));
        QCOMPARE(text(window.get(), "questions"), QStringLiteral("8"));
        QCOMPARE(cell(window.get(), 6, 11), QString());
    }

    // Each way a server turns the student away is said on the window's line, once, as the
    // student can act on it; libpq's own words are not shown as they are.
    void aServerThatTurnsTheStudentAwaySaysSoAndWhy() {
        QTemporaryDir folder;
        const QString openFile = folder.filePath(QStringLiteral("pgpass"));
        {
            QFile file(openFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("*:*:*:alice:alice-secret\n");
        }
        // libpq ignores a password file that the group or others may read. The mode is set
        // outright so that it does not depend on the umask of the run. The password inside is the
        // right one, so only the permissions can explain the refusal.
        QCOMPARE(::chmod(QFile::encodeName(openFile).constData(), 0644), 0);
        const struct Case {
            const char* what;
            // The first two cases put a password in the connection itself, which libpq prefers to
            // Alice's password file; the last one names another file in place of hers. A wrong
            // password and an unknown role are expected to give the same sentence, since the
            // server's refusal does not tell them apart.
            QByteArray connection;
            QString line;
        } cases[] = {
            {"a refused password",
             server->connection(QStringLiteral("alice")) + " password=autre-chose",
             QStringLiteral("Ce poste seulement : le serveur de la classe refuse la connexion (le "
                            "serveur refuse le mot de passe de l'utilisateur « alice », ou ne "
                            "connaît pas cet utilisateur")},
            {"an unknown role",
             server->connection(QStringLiteral("inconnue")) + " password=autre-chose",
             QStringLiteral("Ce poste seulement : le serveur de la classe refuse la connexion (le "
                            "serveur refuse le mot de passe de l'utilisateur « inconnue », ou ne "
                            "connaît pas cet utilisateur")},
            {"a password file others may open",
             server->connection(QStringLiteral("alice")) +
                 " passfile=" + QFile::encodeName(openFile),
             QStringLiteral("Ce poste seulement : le serveur de la classe refuse la connexion (le "
                            "fichier de mots de passe « %1 » est ignoré : d'autres que son "
                            "propriétaire peuvent l'ouvrir (droits 0644) ; « chmod 600 %1 » le "
                            "rend de nouveau lisible)")
                 .arg(openFile)},
        };
        for (const Case& c : cases) {
            History history(machineA->path);
            ProgressionWindow window(history, logA);
            window.readClassServer(c.connection);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QTRY_VERIFY_WITH_TIMEOUT(!text(&window, "source").endsWith(u'…'), 20000);
            QVERIFY2(text(&window, "source").startsWith(c.line),
                     qPrintable(QStringLiteral("%1: %2").arg(c.what, text(&window, "source"))));
            // Pieces of the English messages of the server and of libpq: finding one in the line
            // would mean the raw message had been passed on to the student.
            for (const char* raw : {"FATAL", "fe_sendauth", "WARNING", "failed:"})
                QVERIFY2(!text(&window, "source").contains(QLatin1String(raw)), c.what);
            // This machine's figures, once read: a refusal may come before them.
            QVERIFY(readingsEnded(&window));
            QCOMPARE(text(&window, "series"), QStringLiteral("3 (dont 1 du journal)"));
        }
    }

    void aServerThatDoesNotAnswerIsGivenUpWithoutHoldingTheWindow() {
        // A socket where the server's should be, which takes connections and never answers.
        QTemporaryDir folder;
        const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        // The address starts as zeros and the copy below adds no terminator, so the length check
        // is strict: it leaves at least one zero byte after the path.
        address.sun_family = AF_UNIX;
        // libpq builds this very name from the host folder and the port, so the 5432 here and the
        // port in the connection below must stay the same.
        const QByteArray name = folder.filePath(QStringLiteral(".s.PGSQL.5432")).toUtf8();
        QVERIFY(name.size() < static_cast<int>(sizeof address.sun_path));
        std::copy(name.begin(), name.end(), address.sun_path);
        QCOMPARE(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The kernel completes connections into the waiting queue without any accept. The client
        // therefore connects, sends its first message and waits for a reply that does not come,
        // which a closed or missing socket would not reproduce.
        QCOMPARE(::listen(listening, 8), 0);

        History history(machineA->path);
        ProgressionWindow window(history, logA);
        window.readClassServer("host=" + folder.path().toUtf8() +
                               " port=5432 dbname=orbelune "
                               "user=alice");
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // This machine's readings must end while the server is still being waited for: the line
        // compared next still has its ellipsis.
        QVERIFY(readingsEnded(&window));
        // Meanwhile the window shows this machine's figures and goes on answering.
        QCOMPARE(text(&window, "source"),
                 QStringLiteral("Ce poste ; le serveur de la classe est interrogé…"));
        QCOMPARE(text(&window, "series"), QStringLiteral("3 (dont 1 du journal)"));
        QTRY_COMPARE_WITH_TIMEOUT(text(&window, "source"),
                                  QStringLiteral("Ce poste seulement : le serveur de la classe ne "
                                                 "répond pas (le serveur ne répond pas à temps)"),
                                  20000);
        // The tooltip carries the bare reason, without the sentence that surrounds it in the line.
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("source"))->toolTip(),
                 QStringLiteral("le serveur ne répond pas à temps"));
        ::close(listening);
    }

    // readClassServer is not called here, and the window then has no line at the bottom at all,
    // rather than an empty one.
    void withoutAClassServerNothingIsSaid() {
        History history(machineA->path);
        ProgressionWindow window(history, logA);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(readingsEnded(&window));
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("source")), nullptr);
        QCOMPARE(text(&window, "series"), QStringLiteral("3 (dont 1 du journal)"));
    }

    // An assignment counts the student's series of another machine once the server answers;
    // without the server, this machine's alone (none here).
    void anAssignmentCountsTheSeriesOfEveryMachineOnceTheServerAnswers() {
        // The same drill name goes into the series on the server and into the assignment kept on
        // machine B; it is what the two have in common.
        const QString drill = QStringLiteral("Tons voisins directs");
        ClassConnection admin(server->connection());
        // Written straight into the server by the administrator, so no machine's history holds it.
        // It ended an hour ago, between the assignment's two dates, a day back and two days ahead.
        // Of its two questions, one is answered outright and the other after a wrong answer.
        const QString series = admin.value(
            "INSERT INTO orbelune.series(uuid, student, started_at, ended_at, mode, questions, "
            "\"right\", wrong, abandons, reflection_s, grade, drill) VALUES (gen_random_uuid(), "
            "'alice', now() - interval '61 "
            "minutes', now() - interval '1 hour', 1, 2, 2, 1, 0, 8, 15, $1) RETURNING uuid",
            {drill});
        admin.run("INSERT INTO orbelune.questions(uuid, series_uuid, student, asked_at, mode, "
                  "tonic, major, expected, wrong_answers, outcome) VALUES (gen_random_uuid(), $1, "
                  "'alice', now() - interval '1 hour', 1, 47, true, 4, '', 'right'), "
                  "(gen_random_uuid(), $1, 'alice', now() - interval '1 hour', 1, 47, true, 5, "
                  "'3', 'right')",
                  {series});
        {
            // The block closes this writing connection before the History below opens the same
            // file.
            HistoryConnection kept(machineB->path, HistoryConnection::Access::Writing);
            KeptAssignments::keep(kept, {{1,
                                          {},
                                          QStringLiteral("Voisins"),
                                          drill,
                                          QByteArrayLiteral("{}"),
                                          1,
                                          std::nullopt,
                                          0.5,
                                          QDateTime::currentDateTimeUtc().addDays(-1),
                                          QDateTime::currentDateTimeUtc().addDays(2)}});
        }
        // Joins three columns of the single assignment into one text, so that one comparison
        // covers them together. A missing list, or any number of assignments other than one, gives
        // a marker that matches no expected standing.
        const auto standing = [](QWidget* window) {
            auto* list = window->findChild<QTreeWidget*>(QStringLiteral("assignments"));
            if (!list || list->topLevelItemCount() != 1)
                return QStringLiteral("<no assignment>");
            const QTreeWidgetItem* item = list->topLevelItem(0);
            return QStringList{item->text(3), item->text(4), item->text(5)}.join(u'|');
        };
        History history(machineB->path);
        {
            const auto window = open(history, QString());
            QTRY_COMPARE_WITH_TIMEOUT(text(window.get(), "source"),
                                      QStringLiteral("Ce poste et le serveur de la classe"), 20000);
            // Waited for separately, since the line at the bottom may change before the
            // assignment's row has been filled again with the server's series.
            QTRY_COMPARE_WITH_TIMEOUT(standing(window.get()), QStringLiteral("1 / 1|50 %|oui"),
                                      20000);
        }
        // The first window is already gone, closed by its block, so the second starts afresh with
        // no server to ask.
        server->kill();
        {
            const auto window = open(history, QString());
            QTRY_VERIFY_WITH_TIMEOUT(!text(window.get(), "source").endsWith(u'…'), 20000);
            QVERIFY(readingsEnded(window.get()));
            // Machine B's own series was stored without a drill, so it does not count for the
            // assignment and the standing falls back to none done.
            QTRY_COMPARE_WITH_TIMEOUT(standing(window.get()),
                                      QStringLiteral("0 / 1|aucun|pas encore"), 20000);
        }
        QVERIFY(server->start());
        // A new connection is needed, as the one opened at the top of the test ended when the
        // server was killed. The deletions leave the server with the rows that initTestCase gave
        // it.
        ClassConnection again(server->connection());
        again.run("DELETE FROM orbelune.questions WHERE series_uuid = $1", {series});
        again.run("DELETE FROM orbelune.series WHERE uuid = $1", {series});
    }
};

// The tests show widgets, so the main function made here creates a QApplication. The class is
// declared in a source file, which is why the generated moc code is included after it.
QTEST_MAIN(ProgressionUnionTest)
#include "ProgressionUnionTest.moc"
