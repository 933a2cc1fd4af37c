// The history's rows sent to a real PostgreSQL server as a student logged in through the
// service file and the password file: each row once, whatever cuts the sending (a server down
// at start, killed in the middle of a batch, rows the server already had), one line for each
// loss and each return; rows the server refuses kept here; a server of a later schema left
// alone; nothing at all without a service.
#include "records/class/ClassSender.h"
#include "records/class/ClassConnection.h"
#include "records/class/ClassSchema.h"
#include "records/class/ServerAssignments.h"
#include "records/class/StudentRows.h"
#include "records/history/History.h"
#include "records/history/HistoryConnection.h"
#include "records/history/HistoryRecorder.h"
#include "records/history/KeptAssignments.h"
#include "tests/support/FileBytes.h"
#include "tests/support/HistoryFile.h"
#include "tests/support/PostgresClient.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/QtPrinting.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

using namespace std::chrono_literals;

// A random UUID in SQLite, as the history's migration gives one.
const char* const randomUuid =
    "lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || "
    "substr(hex(randomblob(2)), 2) || '-' || substr('89AB', 1 + (random() & 3), 1) || "
    "substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6)))";

// Short pauses, so that the tests see several retries.
const ClassSender::Timing quick{50ms, 400ms, 100ms, 500};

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

struct ClassSending : ::testing::Test, HistoryFile, PostgresClient {
    void SetUp() override {
        if (!PostgresServer::unavailable().isEmpty())
            GTEST_SKIP() << PostgresServer::unavailable().toStdString();
        ASSERT_EQ(server.startWithClasses({{"3A", {"alice"}}}), QString());
        // The student's machine: the service in ~/.pg_service.conf, the password in ~/.pgpass.
        ASSERT_TRUE(
            write(home + "/.pg_service.conf", "[orbelune]\nhost=" + server.socketFolder().toUtf8() +
                                                  "\ndbname=orbelune\nuser=alice\n"));
        ASSERT_TRUE(write(home + "/.pgpass",
                          server.socketFolder().toUtf8() + ":*:orbelune:alice:alice-secret\n"));
    }

    // A history of `questions` questions in one ended series, plus one series still open with
    // one question, written by the program and filled up behind its back.
    void makeHistory(int questions) {
        {
            History history(path);
            HistoryRecorder recorder(history);
            recorder.seriesStarted(at(9, 0));
            recorder.questionAsked(at(9, 0, 5), 1, 47, true, 2);
            recorder.questionSettled(true, 3);
            recorder.seriesEnded(at(9, 5), SeriesFigures{1, 1, 1, 0, 0, 3, 20.0});
            // Today's: a series not ended waits for its end, unless a week has passed.
            const QDateTime now = QDateTime::currentDateTime();
            recorder.seriesStarted(now);
            recorder.questionAsked(now.addSecs(5), 2, 45, false, 7);
            recorder.wrongAnswer(3);
            recorder.questionSettled(false, 9);
            ASSERT_TRUE(history.waitForWrites());
        }
        if (questions > 1) {
            ASSERT_TRUE(
                exec({QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM "
                                     "n WHERE i < %1) INSERT INTO questions(series_id, asked_at, "
                                     "mode, tonic, major, expected, wrong_answers, outcome, "
                                     "reflection_s, replays, uuid) SELECT 1, "
                                     "'2024-12-14T09:01:00+01:00', 1, 40 + i % 12, i % 2, "
                                     "1 + i % 10, '', 'right', i % 30, 0, %2 FROM n")
                          .arg(questions)
                          .arg(QString::fromUtf8(randomUuid))}));
        }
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
    QString local(const QString& sql) { return rows(sql).join(u'\n'); }

    // Every local question and series that should be there is there once, whole, under the
    // student's name.
    void expectSameRows() {
        const QString localQuestions =
            local("SELECT uuid || '|' || (SELECT uuid FROM series s WHERE s.id = series_id) || "
                  "'|' || expected || '|' || wrong_answers || '|' || outcome || '|' || "
                  "ifnull(reflection_s, '-') FROM questions ORDER BY uuid");
        ClassConnection admin(server.connection());
        const QString serverQuestions = admin.value(
            "SELECT string_agg(uuid || '|' || series_uuid || '|' || expected || '|' || "
            "wrong_answers || '|' || outcome || '|' || coalesce(reflection_s::text, '-'), "
            "E'\\n' ORDER BY uuid::text) FROM orbelune.questions WHERE student = 'alice'");
        EXPECT_EQ(serverQuestions.count(u'\n'), localQuestions.count(u'\n'));
        EXPECT_TRUE(serverQuestions == localQuestions);
        EXPECT_EQ(local("SELECT uuid || '|' || started_at || '|' || ended_at || '|' || grade "
                        "FROM series WHERE ended_at IS NOT NULL"),
                  admin.value("SELECT string_agg(uuid || '|' || to_char(started_at AT TIME ZONE "
                              "INTERVAL '+01:00', 'YYYY-MM-DD\"T\"HH24:MI:SS\"+01:00\"') || '|' "
                              "|| to_char(ended_at AT TIME ZONE INTERVAL '+01:00', "
                              "'YYYY-MM-DD\"T\"HH24:MI:SS\"+01:00\"') || '|' || to_char(grade, "
                              "'FM90.0'), E'\\n') "
                              "FROM orbelune.series"));
        EXPECT_EQ(local("SELECT COUNT(*) FROM questions WHERE sent <> 1"), "0");
    }

    PostgresServer& server = PostgresServer::shared();
};

QStringList stderrLines(const std::string& captured) {
    return QString::fromStdString(captured).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

TEST_F(ClassSending, EveryRowArrivesOnceThroughLossesAndCutBatches) {
    makeHistory(5000);
    // A batch whose commit was never heard of: the server has some rows the history has not
    // marked.
    {
        const QStringList first = rows("SELECT uuid FROM questions ORDER BY id LIMIT 300");
        ClassConnection alice(server.login(QStringLiteral("alice")));
        for (const QString& uuid : first)
            alice.run("INSERT INTO orbelune.questions(uuid, series_uuid, asked_at, mode, tonic, "
                      "major, expected, outcome) VALUES ($1, $1, now(), 1, 40, true, 1, 'open')",
                      {uuid});
    }
    // Batches long enough to be cut: the server takes a while for each row.
    {
        ClassConnection admin(server.connection());
        admin.run("CREATE FUNCTION public.slowly() RETURNS trigger LANGUAGE plpgsql AS $$ "
                  "BEGIN PERFORM pg_sleep(0.0003); RETURN NEW; END $$");
        admin.run("CREATE TRIGGER slowly BEFORE INSERT ON orbelune.questions FOR EACH ROW "
                  "EXECUTE FUNCTION public.slowly()");
    }

    testing::internal::CaptureStderr();
    server.kill(); // down when the sending starts
    {
        ClassSender sender(path, ClassConnection::serviceConnection(), quick);
        QThread::msleep(300);
        ASSERT_TRUE(server.start());
        // Killed once the sender has heard of a batch's commit, with more to come: a kill
        // between the server's commit and its answer would leave the sender still without a
        // server, and it would rightly say nothing more.
        ASSERT_TRUE(
            waitFor([&] { return local("SELECT COUNT(*) FROM questions WHERE sent = 1") != "0"; }));
        server.kill();
        const int unsent = local("SELECT COUNT(*) FROM questions WHERE sent = 0").toInt();
        EXPECT_GT(unsent, 0) << "the sending was not cut";
        QThread::msleep(300);
        ASSERT_TRUE(server.start());
        EXPECT_TRUE(sender.waitUntilIdle(60s));
    }
    const QStringList lines = stderrLines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    for (int i : {0, 2})
        EXPECT_TRUE(lines.at(i).startsWith("orbelune : le serveur de la classe ne répond pas ("))
            << lines.at(i).toStdString();
    for (int i : {1, 3})
        EXPECT_EQ(lines.at(i), "orbelune : le serveur de la classe répond de nouveau : les "
                               "résultats en attente partent");

    EXPECT_EQ(serverQuestions(), 5001);
    // The 300 rows sent before keep their first version: the server never changes a row.
    EXPECT_EQ(onServer("SELECT count(*) FROM orbelune.questions WHERE outcome = 'open'"), "300");
    ClassConnection admin(server.connection());
    admin.run("DELETE FROM orbelune.questions WHERE outcome = 'open'");
    ASSERT_TRUE(exec({"UPDATE questions SET sent = 0 WHERE id <= 300"}));
    {
        ClassSender sender(path, ClassConnection::serviceConnection(), quick);
        EXPECT_TRUE(sender.waitUntilIdle(60s));
    }
    expectSameRows();
    // The series still open waits for its end.
    EXPECT_EQ(local("SELECT sent FROM series ORDER BY id"), "1\n0");
}

// The server keeps which drill a series was played in, and none for a series of the exercise
// as it always was; a client of the version before, which names no drill, still writes there.
TEST_F(ClassSending, TheServerKeepsTheDrillOfEachSeries) {
    {
        History history(path);
        HistoryRecorder recorder(history);
        for (const QString& drill : {QString(), QStringLiteral("Tempo lent")}) {
            recorder.seriesStarted(at(drill.isEmpty() ? 9 : 10, 0));
            recorder.questionAsked(at(drill.isEmpty() ? 9 : 10, 0, 5), 1, 47, true, 2);
            recorder.questionSettled(true, 3);
            SeriesFigures figures{1, 1, 1, 0, 0, 3, 20.0};
            figures.drill = drill;
            recorder.seriesEnded(at(drill.isEmpty() ? 9 : 10, 5), figures);
        }
        ASSERT_TRUE(history.waitForWrites());
    }
    {
        ClassSender sender(path, ClassConnection::serviceConnection(), quick);
        EXPECT_TRUE(sender.waitUntilIdle(30s));
    }
    EXPECT_EQ(onServer("SELECT string_agg(coalesce(drill, '-'), ',' ORDER BY started_at) FROM "
                       "orbelune.series"),
              "-,Tempo lent");
    EXPECT_EQ(onServer("SELECT min(oldest_client) FROM orbelune.schema_version"), "2");
    ClassConnection alice(server.login(QStringLiteral("alice")));
    // Read back by the student's progression, each series and each question with its drill.
    const StudentRows own = StudentRows::read(alice);
    QStringList drills;
    for (const SeriesSummary& s : own.series)
        drills += QString::number(s.endedAt.toSecsSinceEpoch()) + u' ' + s.drill;
    for (const StudentQuestionRow& q : own.questions)
        drills +=
            QString::number(q.askedAtMs / 1000) + u' ' + QString::number(q.mode) + u' ' + q.drill;
    drills.sort();
    const auto moment = [](int hour, int minute, int second = 0) {
        return QString::number(at(hour, minute, second).toSecsSinceEpoch());
    };
    EXPECT_EQ(drills,
              QStringList({moment(9, 0, 5) + " 1 ", moment(9, 5) + " ",
                           moment(10, 0, 5) + " 1 Tempo lent", moment(10, 5) + " Tempo lent"}));
    // A series as the clients of version 2 send it.
    EXPECT_NO_THROW(alice.run(
        "INSERT INTO orbelune.series(uuid, started_at, ended_at, mode, questions, \"right\", "
        "wrong, abandons, reflection_s, grade) SELECT * FROM unnest($1::uuid[], "
        "$2::timestamptz[], $3::timestamptz[], $4::smallint[], $5::integer[], $6::integer[], "
        "$7::integer[], $8::integer[], $9::integer[], $10::real[]) ON CONFLICT DO NOTHING "
        "RETURNING uuid",
        {QStringLiteral("{0f2a3c4d-0000-4000-8000-000000000001}"),
         QStringLiteral("{2024-12-14T11:00:00+01:00}"),
         QStringLiteral("{2024-12-14T11:05:00+01:00}"), QStringLiteral("{1}"),
         QStringLiteral("{1}"), QStringLiteral("{1}"), QStringLiteral("{0}"), QStringLiteral("{0}"),
         QStringLiteral("{3}"), QStringLiteral("{20}")}));
    EXPECT_EQ(onServer("SELECT count(*) FROM orbelune.series WHERE drill IS NULL"), "2");
    // No drill's name is empty or longer than a drill file may give.
    for (const QString& name : {QString(), QString(101, u'a')})
        EXPECT_THROW(alice.run("INSERT INTO orbelune.series(uuid, started_at, drill) VALUES "
                               "(gen_random_uuid(), now(), $1)",
                               {name}),
                     ServerFailure);
}

// A server not yet brought to schema 3 still takes every row, the series without their drill,
// and nothing is said.
TEST_F(ClassSending, AServerOfTheSchemaBeforeTakesTheSeriesWithoutTheirDrill) {
    {
        History history(path);
        HistoryRecorder recorder(history);
        recorder.seriesStarted(at(10, 0), QUuid::createUuid(), QStringLiteral("Tempo lent"));
        recorder.questionAsked(at(10, 0, 5), 1, 47, true, 2);
        recorder.questionSettled(true, 3);
        SeriesFigures figures{1, 1, 1, 0, 0, 3, 20.0};
        figures.drill = QStringLiteral("Tempo lent");
        recorder.seriesEnded(at(10, 5), figures);
        ASSERT_TRUE(history.waitForWrites());
    }
    {
        ClassConnection admin(server.connection());
        admin.run("ALTER TABLE orbelune.series DROP COLUMN drill");
        admin.run("UPDATE orbelune.schema_version SET version = 2");
    }
    testing::internal::CaptureStderr();
    {
        ClassSender sender(path, ClassConnection::serviceConnection(), quick);
        EXPECT_TRUE(sender.waitUntilIdle(30s));
    }
    EXPECT_EQ(stderrLines(testing::internal::GetCapturedStderr()), QStringList());
    EXPECT_EQ(onServer("SELECT count(*) FROM orbelune.series"), "1");
    EXPECT_EQ(serverQuestions(), 1);
    EXPECT_EQ(local("SELECT COUNT(*) FROM series WHERE sent <> 1"), "0");
    // The student's progression reads that server too, its rows naming no drill.
    ClassConnection alice(server.login(QStringLiteral("alice")));
    const StudentRows own = StudentRows::read(alice);
    ASSERT_EQ(own.series.size(), 1);
    EXPECT_EQ(own.series[0].drill, QString());
    ASSERT_EQ(own.questions.size(), 1);
    EXPECT_EQ(own.questions[0].drill, QString());
    EXPECT_EQ(own.setAside, 0);
}

TEST_F(ClassSending, RowsTheServerRefusesStayHereAndALaterSchemaIsLeftAlone) {
    makeHistory(1);
    // A row that no version of the program writes: the server's check refuses it.
    ASSERT_TRUE(exec({QStringLiteral("INSERT INTO questions(series_id, asked_at, mode, tonic, "
                                     "major, expected, wrong_answers, outcome, replays, uuid) "
                                     "VALUES (1, '2024-12-14T09:02:00+01:00', 1, 47, 1, 11, '', "
                                     "'right', 0, %1)")
                          .arg(QString::fromUtf8(randomUuid))}));
    testing::internal::CaptureStderr();
    {
        ClassSender sender(path, ClassConnection::serviceConnection(), quick);
        EXPECT_TRUE(sender.waitUntilIdle(30s));
        // Looked at again: the refused row is not offered again, nor told again.
        EXPECT_TRUE(sender.waitUntilIdle(30s));
    }
    QStringList lines = stderrLines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.first().startsWith(
        "orbelune : le serveur de la classe refuse 1 résultat(s) de l'historique ("))
        << lines.first().toStdString();
    EXPECT_TRUE(lines.first().endsWith(") : ils restent sur cette machine"));
    EXPECT_EQ(local("SELECT expected || ':' || sent FROM questions ORDER BY id"),
              "2:1\n7:1\n11:-1");
    EXPECT_EQ(serverQuestions(), 2);

    // A server of a later schema that takes only clients of its own version or later: one
    // line, nothing sent, nothing changed there.
    ClassConnection(server.connection())
        .run("UPDATE orbelune.schema_version SET version = 9, oldest_client = 9");
    ASSERT_TRUE(exec({"UPDATE questions SET sent = 0"}));
    testing::internal::CaptureStderr();
    {
        ClassSender sender(path, ClassConnection::serviceConnection(), quick);
        EXPECT_TRUE(sender.waitUntilIdle(30s));
        QThread::msleep(300);
    }
    lines = stderrLines(testing::internal::GetCapturedStderr());
    EXPECT_EQ(lines, QStringList{QStringLiteral("orbelune : le serveur de la classe a un schéma "
                                                "plus récent (version 9, celle-ci connaît la "
                                                "%1) : rien n'y est envoyé")
                                     .arg(ClassSchema::latestVersion())});
    EXPECT_EQ(local("SELECT COUNT(*) FROM questions WHERE sent = 0"), "3");
    EXPECT_EQ(serverQuestions(), 2);

    // One whose changes are additive (a column of its own, this version's clients still
    // taken): written to as a server of this version, the refused row refused again.
    ClassConnection(server.connection())
        .run("UPDATE orbelune.schema_version SET oldest_client = $1",
             {ClassSchema::latestVersion()});
    ClassConnection(server.connection())
        .run("ALTER TABLE orbelune.questions ADD COLUMN device text");
    testing::internal::CaptureStderr();
    {
        ClassSender sender(path, ClassConnection::serviceConnection(), quick);
        EXPECT_TRUE(sender.waitUntilIdle(30s));
    }
    lines = stderrLines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.first().contains("refuse 1 résultat(s)")) << lines.first().toStdString();
    EXPECT_EQ(local("SELECT expected || ':' || sent FROM questions ORDER BY id"),
              "2:1\n7:1\n11:-1");
    EXPECT_EQ(serverQuestions(), 2);
}

// One local question among 2 001 that the server refuses, whatever its reason's SQLSTATE: an
// 8 409-character list of wrong answers (a former version kept every press) too large for the
// server's indexes (54000) on a server without the schema's checks, a trigger of the school's
// own (P0001), the schema's check (23514). It stays here, marked refused, told once; the
// others go in their batches.
TEST_F(ClassSending, ARowTheServerRefusesForWhatItHoldsStopsNoOther) {
    const struct Case {
        const char* what;
        bool checks;         // the schema's checks stay
        const char* trigger; // the SQLSTATE of a refusing trigger, if any
        const char* reason;  // in the server's words
    } cases[] = {
        {"an index row too big", false, nullptr, "index row"},
        {"a trigger's refusal", false, "P0001", "row too big"},
        {"a check of the schema", true, nullptr, "questions_within_limits"},
    };
    // Buttons in no order, which do not compress below an index row's limit.
    QStringList presses;
    for (unsigned n = 1; presses.join(u',').size() < 8400; n = n * 1103515245u + 12345u)
        presses += QString::number(1 + (n >> 16) % 10);
    const QString huge = presses.join(u',');
    for (const Case& c : cases) {
        ASSERT_EQ(server.startWithClasses({{"3A", {"alice"}}}), QString());
        ClassConnection admin(server.connection());
        if (!c.checks)
            admin.run("ALTER TABLE orbelune.questions DROP CONSTRAINT questions_within_limits");
        if (c.trigger) {
            admin.run(QStringLiteral("CREATE FUNCTION public.refuse() RETURNS trigger LANGUAGE "
                                     "plpgsql AS $$ BEGIN IF length(NEW.wrong_answers) > 300 "
                                     "THEN RAISE EXCEPTION 'row too big' USING ERRCODE = '%1'; "
                                     "END IF; RETURN NEW; END $$")
                          .arg(QString::fromUtf8(c.trigger))
                          .toUtf8()
                          .constData());
            admin.run("CREATE TRIGGER refuse BEFORE INSERT ON orbelune.questions FOR EACH ROW "
                      "EXECUTE FUNCTION public.refuse()");
        }
        QFile::remove(path);
        makeHistory(2000);
        ASSERT_TRUE(exec({QStringLiteral("UPDATE questions SET wrong_answers = '%1' WHERE id = 500")
                              .arg(huge)}));
        testing::internal::CaptureStderr();
        {
            ClassSender sender(path, ClassConnection::serviceConnection(), quick);
            EXPECT_TRUE(sender.waitUntilIdle(40s)) << c.what;
        }
        const QStringList lines = stderrLines(testing::internal::GetCapturedStderr());
        ASSERT_EQ(lines.size(), 1) << c.what << "\n" << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.first().startsWith(
            "orbelune : le serveur de la classe refuse 1 résultat(s) de l'historique ("))
            << c.what << ": " << lines.first().toStdString();
        EXPECT_TRUE(lines.first().contains(QString::fromUtf8(c.reason)))
            << c.what << ": " << lines.first().toStdString();
        EXPECT_EQ(serverQuestions(), 2000) << c.what;
        EXPECT_EQ(local("SELECT id || ':' || sent FROM questions WHERE sent <> 1"), "500:-1")
            << c.what;
    }
}

// A server that turns the student away is no outage: one line names the cause, and the sender
// leaves the server alone until the program's next start, even once the cause is gone (its
// quick retries would have found it within 50 ms).
TEST_F(ClassSending, AWrongPasswordIsNamedOnceAndNotTriedAgainBeforeTheNextStart) {
    makeHistory(3);
    ASSERT_TRUE(write(home + "/.pgpass",
                      server.socketFolder().toUtf8() + ":*:orbelune:alice:autre-secret\n"));
    testing::internal::CaptureStderr();
    {
        ClassSender sender(path, ClassConnection::serviceConnection(), quick);
        EXPECT_TRUE(sender.waitUntilIdle(30s));
        ASSERT_EQ(server.superuser({"ALTER ROLE alice PASSWORD 'autre-secret'"}), QString());
        sender.wake();
        QThread::msleep(500);
        EXPECT_TRUE(sender.waitUntilIdle(5s));
        EXPECT_EQ(serverQuestions(), 0);
    }
    const QStringList lines = stderrLines(testing::internal::GetCapturedStderr());
    EXPECT_EQ(lines, QStringList{"orbelune : connexion au serveur de la classe : le serveur refuse "
                                 "le mot de passe de l'utilisateur « alice », ou ne connaît pas "
                                 "cet utilisateur (password authentication failed for user "
                                 "\"alice\") ; les résultats restent sur cette machine, et le "
                                 "serveur n'est de nouveau essayé qu'au prochain démarrage"});

    // The next start sends them all.
    {
        ClassSender sender(path, ClassConnection::serviceConnection(), quick);
        EXPECT_TRUE(sender.waitUntilIdle(30s));
    }
    EXPECT_EQ(serverQuestions(), 4);
    EXPECT_EQ(local("SELECT COUNT(*) FROM questions WHERE sent <> 1"), "0");
}

// The sender's own looks an hour apart: only the history's word after a commit, or the
// program's end, brings the rows to the server.
const ClassSender::Timing patient{50ms, 400ms, std::chrono::hours(1), 500};

// While the program runs, a question settled and a series ended reach the server within seconds
// of their commit, the first of them before any history file existed when the sender started.
TEST_F(ClassSending, RowsCommittedWhileTheProgramRunsGoWithinSeconds) {
    ClassSender sender(path, ClassConnection::serviceConnection(), patient);
    History history(path);
    history.watchWrites([&sender] { sender.wake(); });
    HistoryRecorder recorder(history);
    const QDateTime now = QDateTime::currentDateTime();
    recorder.seriesStarted(now);
    recorder.questionAsked(now.addSecs(1), 1, 47, true, 2);
    recorder.questionSettled(true, 3);
    EXPECT_TRUE(waitFor([&] { return serverQuestions() == 1; }, 5000));
    recorder.questionAsked(now.addSecs(5), 2, 45, false, 7);
    recorder.wrongAnswer(3);
    recorder.questionSettled(false, 9);
    EXPECT_TRUE(waitFor([&] { return serverQuestions() == 2; }, 5000));
    EXPECT_EQ(onServer("SELECT count(*) FROM orbelune.series"), "0");
    recorder.seriesEnded(now.addSecs(20), SeriesFigures{1, 2, 1, 1, 0, 12, 10.0});
    EXPECT_TRUE(
        waitFor([&] { return onServer("SELECT count(*) FROM orbelune.series") == "1"; }, 5000));
    history.watchWrites({});
}

// The program's end: the series just ended, never heard of by the sender, is on the server when
// finish() returns, well within the bound; the results log's older series wait for the next
// start.
TEST_F(ClassSending, TheSeriesEndedAtTheCloseIsOnTheServerWhenTheSenderFinishes) {
    const QString log = home + "/Résultats.txt";
    ASSERT_TRUE(write(log, "R\xE9sultat des tests\r\n14/11/2024 18:05:00 Orbelune , Accords "
                           "fondamentaux, Questions: 10, Justes: 8, Fausses: 3, Abandons: 2, "
                           "Rapidit\xE9: 7,3 sec., Note: 12,30\r\n"));
    ClassSender sender(path, ClassConnection::serviceConnection(), patient, log);
    // Its first look finds no history, and so sends nothing of the log either.
    ASSERT_TRUE(sender.waitUntilIdle(5s));
    {
        History history(path);
        HistoryRecorder recorder(history);
        const QDateTime now = QDateTime::currentDateTime();
        recorder.seriesStarted(now);
        recorder.questionAsked(now.addSecs(1), 1, 47, true, 2);
        recorder.questionSettled(true, 3);
        recorder.seriesEnded(now.addSecs(9), SeriesFigures{1, 1, 1, 0, 0, 3, 20.0});
        ASSERT_TRUE(history.waitForWrites());
    }
    QElapsedTimer clock;
    clock.start();
    sender.finish(ClassSender::closingWait);
    EXPECT_LT(clock.elapsed(), ClassSender::closingWait.count());
    EXPECT_EQ(serverQuestions(), 1);
    EXPECT_EQ(onServer("SELECT count(*) FROM orbelune.series"), "1");
    EXPECT_EQ(local("SELECT COUNT(*) FROM series WHERE sent <> 1"), "0");
}

// A history whose pages are damaged under a valid header, found by the sending: the history's
// writer moves it aside, says where in one line, and starts a new one; nothing damaged is sent,
// and the sending goes on with the new file.
TEST_F(ClassSending, ADamagedHistoryFoundBySendingIsMovedAsideByItsWriter) {
    makeHistory(2000);
    QByteArray damaged = bytesOf(path);
    const int pageSize = rows(QStringLiteral("PRAGMA page_size")).value(0).toInt();
    ASSERT_GT(damaged.size(), 2 * pageSize);
    damaged.replace(pageSize, damaged.size() - pageSize,
                    QByteArray(damaged.size() - pageSize, '\xA5'));
    writeBytes(path, damaged);

    const QDir folder(QFileInfo(path).absolutePath());
    const auto movedAside = [&folder] {
        QStringList files = folder.entryList({"*.corrupt-*"}, QDir::Files);
        files.removeIf([](const QString& name) { return name.endsWith("-wal"); });
        return files;
    };
    testing::internal::CaptureStderr();
    {
        History history(path);
        ClassSender sender(path, ClassConnection::serviceConnection(), quick, {},
                           [&history](const QString& damage,
                                      const std::optional<HistoryConnection::FileIdentity>& file) {
                               history.fileDamaged(damage, file);
                           });
        ASSERT_TRUE(waitFor([&] { return !movedAside().isEmpty(); }));
        EXPECT_TRUE(history.waitForWrites());
        EXPECT_TRUE(sender.waitUntilIdle(30s));
    }
    const QStringList lines = stderrLines(testing::internal::GetCapturedStderr());
    const QStringList aside = movedAside();
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(bytesOf(folder.filePath(aside.first())), damaged);
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.first().startsWith("orbelune : l'historique " + path))
        << lines.first().toStdString();
    EXPECT_TRUE(lines.first().contains(folder.filePath(aside.first())));
    EXPECT_EQ(local("SELECT COUNT(*) FROM series"), "0");
    EXPECT_EQ(serverQuestions(), 0);
}

TEST_F(ClassSending, AServiceIsFoundWhereLibpqLooksForIt) {
    const QByteArray service = "[orbelune]\nhost=/nowhere\n";
    const struct Case {
        const char* what;
        const char* file; // under the client's folder; none: no file
        QByteArray text;
        bool serviceFileVariable;
        bool configured;
    } cases[] = {
        {"~/.pg_service.conf", "home/.pg_service.conf", service, false, true},
        {"the system's file", "etc/pg_service.conf", service, false, true},
        {"PGSERVICEFILE", "elsewhere.conf", "# the school's\n [orbelune] \nhost=x\n", true, true},
        {"another service only", "home/.pg_service.conf", "[bibliotheque]\nhost=x\n", false, false},
        {"a service of a longer name", "etc/pg_service.conf", "[orbelune2]\nhost=x\n", false,
         false},
        {"nothing", nullptr, {}, false, false},
    };
    // The test's own files first go.
    QDir(home).removeRecursively();
    for (const Case& c : cases) {
        PostgresClient client;
        if (c.file) {
            ASSERT_TRUE(write(client.folder.filePath(c.file), c.text));
        }
        if (c.serviceFileVariable)
            qputenv("PGSERVICEFILE", client.folder.filePath(c.file).toUtf8());
        EXPECT_EQ(ClassSender::serviceConfigured(), c.configured) << c.what;
    }
}

// The student's program says when it reached the server, even with nothing to send; one
// that is no student there (a teacher trying the program) still sends nothing and fails
// nothing.
TEST_F(ClassSending, TheProgramSaysWhenItLastReachedTheServer) {
    makeHistory(1);
    EXPECT_EQ(onServer("SELECT count(*) FROM orbelune.contacts"), "0");
    {
        ClassSender sender(path, ClassConnection::serviceConnection(), quick);
        EXPECT_TRUE(sender.waitUntilIdle(30s));
    }
    EXPECT_EQ(onServer("SELECT string_agg(student, ' ') FROM orbelune.contacts WHERE last_at > "
                       "now() - interval '1 minute'"),
              "alice");
    ClassConnection(server.connection()).run("DELETE FROM orbelune.students");
    testing::internal::CaptureStderr();
    {
        ClassSender sender(path, ClassConnection::serviceConnection(), quick);
        EXPECT_TRUE(sender.waitUntilIdle(30s));
    }
    EXPECT_EQ(onServer("SELECT count(*) FROM orbelune.contacts"), "1");
    const QString said = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_FALSE(said.contains(QStringLiteral("contact"))) << said.toStdString();
}

// The student's assignments are kept here as the server has them, one removed there removed
// here; a series of an assignment's drill played while the server was out of reach and sent
// days later counts for it once, here and on the server, however many times it is sent.
TEST_F(ClassSending, AssignmentsAreKeptHereAndASeriesPlayedOfflineCountsOnce) {
    const QString drill = QStringLiteral("Tons voisins directs");
    {
        ClassConnection admin(server.connection());
        admin.run("INSERT INTO orbelune.assignments(id, class, title, drill_name, drill_file, "
                  "series, pass_share, created_at, due_at) VALUES (7, '3A', 'Voisins', $1, "
                  "'{\"version\": 1}', 1, 0.5, '2024-12-13T00:00:00Z', now() + interval '3 "
                  "days')",
                  {drill});
    }
    // Played offline: the questions of the series, one right at the first try of two.
    {
        History history(path);
        HistoryRecorder recorder(history);
        recorder.seriesStarted(at(10, 0), QUuid::createUuid(), drill);
        recorder.questionAsked(at(10, 0, 5), 1, 47, true, 5);
        recorder.questionSettled(true, 3);
        recorder.questionAsked(at(10, 0, 15), 1, 47, true, 4);
        recorder.wrongAnswer(5);
        recorder.questionSettled(true, 3);
        SeriesFigures figures{1, 2, 2, 1, 0, 6, 13.3};
        figures.drill = drill;
        recorder.seriesEnded(at(10, 5), figures);
        ASSERT_TRUE(history.waitForWrites());
    }
    const auto serverProgress = [&] {
        ClassConnection durand(server.connection());
        const std::vector<Assignment> given = ServerAssignments::ofClass(durand, "3A");
        EXPECT_EQ(given.size(), 1U);
        if (given.empty())
            return AssignmentProgress{};
        const auto work =
            ServerAssignments::classWork(durand, "3A", {drill}, given.front().createdAt);
        return AssignmentProgress::of(given.front(), work.at("alice").series,
                                      QDateTime::currentDateTimeUtc());
    };
    EXPECT_EQ(serverProgress().done, 0);
    // Days later the program reaches the server: sent, and sent again by another start.
    for (int start = 0; start < 2; ++start) {
        ClassSender sender(path, ClassConnection::serviceConnection(), quick);
        EXPECT_TRUE(sender.waitUntilIdle(30s));
    }
    const AssignmentProgress onServer = serverProgress();
    EXPECT_EQ(onServer.done, 1);
    ASSERT_TRUE(onServer.best);
    EXPECT_DOUBLE_EQ(*onServer.best, 0.5);
    EXPECT_TRUE(onServer.passed);

    HistoryConnection history(path, HistoryConnection::Access::Reading);
    const std::vector<Assignment> kept = KeptAssignments::read(history);
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept.front().id, 7);
    EXPECT_EQ(kept.front().title, "Voisins");
    EXPECT_EQ(kept.front().drillFile, "{\"version\": 1}");
    const AssignmentProgress here = AssignmentProgress::of(
        kept.front(), KeptAssignments::seriesIn(history, {drill}), QDateTime::currentDateTimeUtc());
    EXPECT_EQ(here.done, 1);
    EXPECT_EQ(here.best, onServer.best);

    ClassConnection(server.connection()).run("DELETE FROM orbelune.assignments");
    {
        ClassSender sender(path, ClassConnection::serviceConnection(), quick);
        EXPECT_TRUE(sender.waitUntilIdle(30s));
    }
    EXPECT_TRUE(KeptAssignments::read(history).empty());
}
