// The history against what goes wrong around it: no usable home, a file damaged under a valid
// header, another program holding the file, and a series whose program died.
#include "host/Error.h"
#include "records/history/History.h"
#include "records/history/HistoryConnection.h"
#include "records/history/HistoryRecorder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/FileBytes.h"
#include "tests/support/HistoryFile.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <optional>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

template <typename Action> QStringList linesOnStderr(Action&& action) {
    testing::internal::CaptureStderr();
    action();
    return QString::fromStdString(testing::internal::GetCapturedStderr())
        .split(u'\n', Qt::SkipEmptyParts);
}

void playRightAtOnce(HistoryRecorder& recorder, const QDateTime& start) {
    recorder.seriesStarted(start);
    recorder.questionAsked(start.addSecs(5), 1, 47, true, 2);
    recorder.questionSettled(true, 3);
    recorder.seriesEnded(start.addSecs(20), SeriesFigures{1, 1, 1, 0, 0, 3, 20.0});
}

// The current folder for the life of the object.
class CurrentFolder {
public:
    explicit CurrentFolder(const QString& folder) : former_(QDir::currentPath()) {
        QDir::setCurrent(folder);
    }
    ~CurrentFolder() { QDir::setCurrent(former_); }

private:
    QString former_;
};

struct HistoryFaults : ::testing::Test, HistoryFile {};

} // namespace

// Without a usable home there is no history at all: nothing is made in the current folder nor
// at the root, and reading it says why.
TEST(HistoryWithoutHome, NothingIsCreatedAnywhere) {
    const struct Case {
        const char* what;
        std::optional<QByteArray> home;
    } cases[] = {
        {"unset", std::nullopt},
        {"empty", QByteArray()},
        {"root", "/"},
        {"relative", "maison"},
    };
    const QString atRoot = QStringLiteral("/.local/share/orbelune/progression.sqlite");
    const bool atRootBefore = QFileInfo::exists(atRoot);
    for (const Case& c : cases) {
        QTemporaryDir current;
        const CurrentFolder inside(current.path());
        const EnvironmentVariable home("HOME", c.home);
        const EnvironmentVariable data("XDG_DATA_HOME", std::nullopt);
        EXPECT_EQ(History::defaultPath(), QString()) << c.what;
        QString readingFailure;
        {
            History history;
            HistoryRecorder recorder(history);
            playRightAtOnce(recorder, at(9, 0));
            EXPECT_FALSE(history.waitForWrites()) << c.what;
            try {
                history.reading();
            } catch (const Error& e) {
                readingFailure = e.message();
            }
        }
        EXPECT_TRUE(
            QDir(current.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            << c.what;
        EXPECT_EQ(QFileInfo::exists(atRoot), atRootBefore) << c.what;
        EXPECT_TRUE(readingFailure.contains(QStringLiteral("HOME"))) << c.what;
    }
}

// A file whose header reads well but whose pages are damaged opens; the first write that
// meets the damage moves it aside, says where in one line, and goes to a new file.
TEST_F(HistoryFaults, DamagedPagesFoundByAWriteMoveTheFileAside) {
    {
        History history;
        HistoryRecorder recorder(history);
        for (int hour = 8; hour < 12; ++hour)
            playRightAtOnce(recorder, at(hour, 0));
    }
    QByteArray damaged = bytesOf(path);
    const int pageSize = rows(QStringLiteral("PRAGMA page_size")).value(0).toInt();
    ASSERT_GT(damaged.size(), 2 * pageSize);
    // Every page but the first, which holds the header and the schema.
    damaged.replace(pageSize, damaged.size() - pageSize,
                    QByteArray(damaged.size() - pageSize, '\xA5'));
    writeBytes(path, damaged);

    const QStringList lines = linesOnStderr([&] {
        History history;
        HistoryRecorder recorder(history);
        playRightAtOnce(recorder, at(14, 0));
        EXPECT_TRUE(history.waitForWrites());
        EXPECT_FALSE(history.failure());
    });
    const QDir folder(QFileInfo(path).absolutePath());
    const QStringList aside = folder.entryList({"*.corrupt-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(bytesOf(folder.filePath(aside.first())), damaged);
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("orbelune : l'historique ") + path));
    EXPECT_TRUE(lines.first().contains(folder.filePath(aside.first())));
    EXPECT_EQ(rows(QStringLiteral("SELECT started_at, ended_at FROM series")),
              QStringList{"2024-12-14T14:00:00+01:00|2024-12-14T14:00:20+01:00"});
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM questions")), QStringList{"1"});
}

// Damaged pages under a valid header, found by a reading rather than by a write: the writing
// thread, which holds the file, moves it aside, says where in one line, and starts a new one,
// which the next question goes to. Found again by the same reading, nothing more is moved.
TEST_F(HistoryFaults, DamagedPagesFoundByAReadingMoveTheFileAside) {
    {
        History history;
        HistoryRecorder recorder(history);
        for (int hour = 8; hour < 12; ++hour)
            playRightAtOnce(recorder, at(hour, 0));
    }
    const QByteArray damaged = withRowPagesDamaged();
    ASSERT_FALSE(damaged.isEmpty());
    writeBytes(path, damaged);

    const QDir folder(QFileInfo(path).absolutePath());
    // The damaged files, their write-ahead logs moved aside with them left out.
    const auto movedAside = [&folder] {
        QStringList files = folder.entryList({"*.corrupt-*"}, QDir::Files);
        files.removeIf([](const QString& name) { return name.endsWith("-wal"); });
        return files;
    };
    const QStringList lines = linesOnStderr([&] {
        History history;
        const std::unique_ptr<HistoryConnection> reading = history.reading();
        for (int time = 0; time < 2; ++time) {
            try {
                reading->run(QStringLiteral("SELECT COUNT(*) FROM questions"));
                ADD_FAILURE() << "the damage was not found";
            } catch (const SqlFailure& failure) {
                EXPECT_TRUE(failure.unreadableFile()) << failure.message().toStdString();
            }
            EXPECT_TRUE(history.waitForWrites());
            EXPECT_EQ(movedAside().size(), 1) << time;
        }
        HistoryRecorder recorder(history);
        playRightAtOnce(recorder, at(14, 0));
        EXPECT_TRUE(history.waitForWrites());
        EXPECT_FALSE(history.failure());
    });
    const QStringList aside = movedAside();
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(bytesOf(folder.filePath(aside.first())), damaged);
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("orbelune : l'historique ") + path));
    EXPECT_TRUE(lines.first().contains(folder.filePath(aside.first())));
    EXPECT_EQ(rows(QStringLiteral("SELECT started_at, ended_at FROM series")),
              QStringList{"2024-12-14T14:00:00+01:00|2024-12-14T14:00:20+01:00"});
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM questions")), QStringList{"1"});
}

// Another program holds the file longer than a write waits: the write and those after it are
// kept, the failure is readable with its start, and the next question writes them all.
TEST_F(HistoryFaults, WritesThatFailAreTriedAgainAtTheNextQuestion) {
    History history;
    HistoryRecorder recorder(history);
    playRightAtOnce(recorder, at(8, 0));
    ASSERT_TRUE(history.waitForWrites());

    int changes = 0;
    history.watchFailure([&changes] { ++changes; });
    const QString holderName = QStringLiteral("holder");
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holderName);
        holder.setDatabaseName(path);
        ASSERT_TRUE(holder.open());
        QSqlQuery hold(holder);
        ASSERT_TRUE(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));

        const QDateTime before = QDateTime::currentDateTime();
        QStringList lines = linesOnStderr([&] {
            recorder.seriesStarted(at(9, 0));
            recorder.questionAsked(at(9, 0, 5), 1, 50, false, 7);
            recorder.wrongAnswer(3);
            recorder.questionSettled(true, 4);
            EXPECT_FALSE(history.waitForWrites());
        });
        const std::optional<History::Failure> failure = history.failure();
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->reason.contains(path)) << failure->reason.toStdString();
        EXPECT_TRUE(failure->reason.contains(QStringLiteral("occupé")))
            << failure->reason.toStdString();
        EXPECT_GE(failure->since.toSecsSinceEpoch(), before.toSecsSinceEpoch());
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines.first(), QStringLiteral("orbelune : ") + failure->reason);
        EXPECT_EQ(changes, 1);

        // Still held: the next question is kept too, and the failure keeps its start.
        lines = linesOnStderr([&] {
            recorder.questionAsked(at(9, 1), 1, 44, true, 1);
            recorder.questionSettled(false, 9);
            EXPECT_FALSE(history.waitForWrites());
        });
        EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
        ASSERT_TRUE(history.failure());
        EXPECT_EQ(history.failure()->since, failure->since);

        ASSERT_TRUE(hold.exec(QStringLiteral("COMMIT")));
        holder.close();
    }
    QSqlDatabase::removeDatabase(holderName);

    const QStringList lines = linesOnStderr([&] {
        recorder.questionAsked(at(9, 2), 1, 52, false, 9);
        recorder.questionSettled(true, 2);
        recorder.seriesEnded(at(9, 3), SeriesFigures{1, 3, 2, 1, 1, 15, 10.0});
        EXPECT_TRUE(history.waitForWrites());
    });
    EXPECT_FALSE(history.failure());
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(
        lines,
        QStringList{QStringLiteral("orbelune : l'historique %1 est de nouveau écrit").arg(path)});
    history.watchFailure({});
    EXPECT_EQ(rows(QStringLiteral("SELECT started_at, ended_at, questions FROM series")),
              (QStringList{"2024-12-14T08:00:00+01:00|2024-12-14T08:00:20+01:00|1",
                           "2024-12-14T09:00:00+01:00|2024-12-14T09:03:00+01:00|3"}));
    EXPECT_EQ(rows(QStringLiteral("SELECT series_id, tonic, wrong_answers, outcome FROM questions "
                                  "ORDER BY id")),
              (QStringList{"1|47||right", "2|50|3|right", "2|44||abandoned", "2|52||right"}));
}

// A disk that fills up (a file-size limit stands for it) and a file made read-only: writing
// fails and says why, the questions are kept, and once there is room again, or the right to
// write, the next question writes them all. Each in a process of its own, without root's
// rights, so that the limit and the file's mode apply.
TEST_F(HistoryFaults, AFullDiskOrAReadOnlyFileKeepsTheQuestionsUntilTheyCanBeWritten) {
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0777), 0);
    enum class Fault { DiskFull, ReadOnly };
    for (const Fault fault : {Fault::DiskFull, Fault::ReadOnly}) {
        QDir(dataHome).removeRecursively();
        ChildProcess child([&] {
            ChildProcess::withoutRootRights();
            const auto check = [](bool holds, const QString& what) {
                if (!holds)
                    throw Error(what);
            };
            int played = 0;
            {
                History before;
                HistoryRecorder recorder(before);
                playRightAtOnce(recorder, at(8, 0).addSecs(60 * played++));
                check(before.waitForWrites(), QStringLiteral("the first series was not written"));
            }
            const QByteArray file = QFile::encodeName(path);
            if (fault == Fault::ReadOnly)
                check(::chmod(file.constData(), 0444) == 0, QStringLiteral("no chmod"));
            History history;
            HistoryRecorder recorder(history);
            const auto playOne = [&] {
                playRightAtOnce(recorder, at(8, 0).addSecs(60 * played++));
                return history.waitForWrites();
            };
            if (fault == Fault::DiskFull) {
                std::signal(SIGXFSZ, SIG_IGN);
                struct stat status {};
                ::stat(file.constData(), &status);
                const rlimit full{static_cast<rlim_t>(status.st_size), RLIM_INFINITY};
                check(::setrlimit(RLIMIT_FSIZE, &full) == 0, QStringLiteral("no limit"));
                // The write-ahead log grows until it reaches the limit.
                while (played < 500 && playOne()) {
                }
            } else {
                check(!playOne(), QStringLiteral("a read-only file was written"));
            }
            const std::optional<History::Failure> failure = history.failure();
            check(failure.has_value(), QStringLiteral("no failure after %1 series").arg(played));
            check(failure->reason.contains(path), failure->reason);
            check(!playOne(), QStringLiteral("written while the fault lasts"));
            if (fault == Fault::DiskFull) {
                const rlimit room{RLIM_INFINITY, RLIM_INFINITY};
                check(::setrlimit(RLIMIT_FSIZE, &room) == 0, QStringLiteral("no room"));
            } else {
                // As the user gives the right back: to the file and to what SQLite made beside
                // it with the file's mode.
                check(::chmod(file.constData(), 0644) == 0, QStringLiteral("no chmod"));
                for (const char* beside : {"-wal", "-shm"})
                    ::chmod((file + beside).constData(), 0644);
            }
            check(playOne(), QStringLiteral("not written once the fault has gone: ") +
                                 (history.failure() ? history.failure()->reason : QString()));
            check(!history.failure(), QStringLiteral("the failure is still told"));
            // Every series played is in the file, once, with its end.
            const QStringList counts = rows(QStringLiteral(
                "SELECT COUNT(*), COUNT(DISTINCT started_at), SUM(ended_at IS NOT NULL) "
                "FROM series"));
            const QString all = QStringLiteral("%1|%1|%1").arg(played);
            check(counts == QStringList{all},
                  QStringLiteral("%1 series played: %2").arg(played).arg(counts.join(u' ')));
        });
        EXPECT_EQ(child.wait(), QString())
            << (fault == Fault::DiskFull ? "disk full" : "read-only");
    }
}

// A series that a program left unfinished is completed with its open question once, whether
// the program wrote some of it, none of it, or a recovery completed it already; found by its
// UUID, or, for a journal of a former version that names none, by its start and mode.
TEST_F(HistoryFaults, AnInterruptedSeriesIsCompletedOnce) {
    QuestionRecord open;
    open.askedAt = at(9, 1);
    open.mode = 1;
    open.tonic = 45;
    open.major = false;
    open.expected = 8;
    open.wrongAnswers = {2, 6};
    const QUuid uuid = QUuid::createUuid();
    const QString seriesRows = QStringLiteral("SELECT started_at, ended_at, questions, \"right\", "
                                              "wrong, grade, uuid = ? FROM series ORDER BY id");
    const QString questionRows = QStringLiteral(
        "SELECT series_id, asked_at, wrong_answers, outcome, reflection_s FROM questions "
        "ORDER BY id");
    const QString completed = "2024-12-14T09:00:00+01:00|2024-12-14T09:01:30+01:00|2|1|2|10";
    const QString openRow = "|2024-12-14T09:01:00+01:00|2,6|open|NULL";

    for (const bool named : {true, false}) {
        const InterruptedSeries interrupted{at(9, 0), at(9, 1, 30),
                                            SeriesFigures{1, 2, 1, 2, 0, 7, 10.0}, open,
                                            named ? uuid : QUuid()};
        for (const bool programWroteSome : {true, false}) {
            const std::string what = std::string(named ? "by its UUID" : "by its start") +
                                     (programWroteSome ? ", partly written" : ", not written");
            QDir(QFileInfo(path).absolutePath()).removeRecursively();
            History history;
            if (programWroteSome) {
                HistoryRecorder recorder(history);
                recorder.seriesStarted(at(9, 0), uuid);
                recorder.questionAsked(at(9, 0, 5), 1, 47, true, 2);
                recorder.questionSettled(true, 3);
                ASSERT_TRUE(history.waitForWrites());
            }
            // Tried again, as after a recovery that died before its journal was removed.
            for (int time = 0; time < 2; ++time)
                history.completeInterrupted(interrupted);
            // A series written whole from a former journal has a UUID of its own.
            const bool sameUuid = named || programWroteSome;
            EXPECT_EQ(rows(seriesRows, {uuid.toString(QUuid::WithoutBraces)}),
                      QStringList{completed + (sameUuid ? "|1" : "|0")})
                << what;
            const QStringList questions = rows(questionRows);
            ASSERT_EQ(questions.size(), programWroteSome ? 2 : 1) << what;
            EXPECT_EQ(questions.last(), QStringLiteral("1") + openRow) << what;
        }
    }
}

// Two programs whose series started in the same second in the same mode, both killed: each
// series is completed once in its own row, with its own figures and open question, though one
// had written nothing yet.
TEST_F(HistoryFaults, SeriesStartedInTheSameSecondAreCompletedEachInItsOwnRow) {
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    QuestionRecord open;
    open.askedAt = at(9, 0, 40);
    open.tonic = 45;
    open.expected = 3;
    open.wrongAnswers = {4};
    History history;
    {
        HistoryRecorder recorder(history);
        recorder.seriesStarted(at(9, 0), first);
        recorder.questionAsked(at(9, 0, 5), 1, 47, true, 2);
        recorder.questionSettled(true, 3);
        ASSERT_TRUE(history.waitForWrites());
    }
    const InterruptedSeries firstKilled{at(9, 0), at(9, 1), SeriesFigures{1, 2, 1, 1, 0, 3, 10.0},
                                        open, first};
    QuestionRecord secondOpen = open;
    secondOpen.askedAt = at(9, 0, 30);
    secondOpen.wrongAnswers = {};
    const InterruptedSeries secondKilled{at(9, 0), at(9, 0, 50),
                                         SeriesFigures{1, 1, 0, 0, 0, 0, 0.0}, secondOpen, second};
    // The series that wrote nothing goes first: taken for the other, it would end the other's
    // row and leave the other without its figures.
    for (int time = 0; time < 2; ++time) {
        history.completeInterrupted(secondKilled);
        history.completeInterrupted(firstKilled);
    }
    const auto named = [](const QUuid& uuid) { return uuid.toString(QUuid::WithoutBraces); };
    EXPECT_EQ(rows(QStringLiteral("SELECT uuid, ended_at, questions, wrong FROM series ORDER BY "
                                  "ended_at")),
              (QStringList{named(second) + "|2024-12-14T09:00:50+01:00|1|0",
                           named(first) + "|2024-12-14T09:01:00+01:00|2|1"}));
    EXPECT_EQ(rows(QStringLiteral("SELECT s.uuid, q.asked_at, q.wrong_answers, q.outcome FROM "
                                  "questions q JOIN series s ON s.id = q.series_id ORDER BY "
                                  "q.asked_at")),
              (QStringList{named(first) + "|2024-12-14T09:00:05+01:00||right",
                           named(second) + "|2024-12-14T09:00:30+01:00||open",
                           named(first) + "|2024-12-14T09:00:40+01:00|4|open"}));
}
