// A running series is kept in its journal, and a series whose program died reaches the results
// log at the next start, stamped with its last change, exactly once.
#include "records/journal/SeriesRecovery.h"
#include "host/Error.h"
#include "records/journal/Journal.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileBytes.h"
#include "tests/support/Rig.h"
#include "tests/support/StartLine.h"
#include "tests/support/TestLocales.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>

#include <unistd.h>

namespace {

// What the journals in the folder say, whoever holds them.
std::vector<SeriesRecord> journalsIn(const QString& folder) {
    std::vector<SeriesRecord> records;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.journal")}, QDir::Files)) {
        const std::optional<SeriesRecord> record =
            SeriesRecord::read(bytesOf(folder + u'/' + name));
        EXPECT_TRUE(record) << name.toStdString();
        if (record)
            records.push_back(*record);
    }
    return records;
}

const QDateTime lastAnswer(QDate(2024, 12, 14), QTime(9, 5, 7));

// A program that plays a series and dies (kill -9) right after giving up its second question
// (at 09:05:07, or that many minutes later), the first answered wrong, then right.
void playedAndKilled(const QString& place, int minutesLater = 0) {
    ChildProcess child([&] {
        Rig rig(1, QStringLiteral(","), place);
        rig.started();
        rig.click("BitBtn1");
        rig.exercise.jugement(rig.state().reponse % 10 + 1);
        rig.exercise.jugement(rig.state().reponse);
        rig.click("BitBtn1");
        rig.clock.set(lastAnswer.addSecs(60 * minutesLater));
        rig.click("BitBtn3");
        // A killed process removes nothing: the rig's own folder, unused here, goes first.
        rig.folder.remove();
        std::raise(SIGKILL);
    });
    ASSERT_EQ(child.wait(), QStringLiteral("killed by signal 9"));
}

// A program that asks a question at 09:01, gets two wrong answers (the buttons after the right
// one) and dies (kill -9) before the third; it returns the question's right button and tonic.
std::pair<int, int> killedDuringAQuestion(const QString& place, int minutesLater = 0) {
    int pipe[2];
    EXPECT_EQ(::pipe(pipe), 0);
    ChildProcess child([&] {
        Rig rig(1, QStringLiteral(","), place);
        rig.exercise.observe(rig.journal);
        rig.clock.set(QDateTime(QDate(2024, 12, 14), QTime(9, minutesLater)));
        rig.started();
        rig.clock.set(QDateTime(QDate(2024, 12, 14), QTime(9, minutesLater + 1)));
        rig.click("BitBtn1");
        const int right = rig.state().reponse;
        const int asked[] = {right, rig.state().tonique};
        rig.exercise.jugement(right % 10 + 1);
        rig.exercise.jugement((right + 1) % 10 + 1);
        (void)!::write(pipe[1], asked, sizeof asked);
        rig.folder.remove();
        std::raise(SIGKILL);
    });
    ::close(pipe[1]);
    int asked[2] = {0, 0};
    EXPECT_EQ(::read(pipe[0], asked, sizeof asked), static_cast<ssize_t>(sizeof asked));
    ::close(pipe[0]);
    EXPECT_EQ(child.wait(), QStringLiteral("killed by signal 9"));
    return {asked[0], asked[1]};
}

// The simulated clock's time of the tests' day, to the second: its readings move it by a
// millisecond each.
qint64 second(int hour, int minute) {
    return QDateTime(QDate(2024, 12, 14), QTime(hour, minute), Qt::UTC).toSecsSinceEpoch();
}

// The lines after the log's header.
QList<QByteArray> loggedLines(const QString& log) {
    const QByteArray bytes = bytesOf(log);
    EXPECT_TRUE(bytes.startsWith(headerLine));
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    QList<QByteArray> lines = bytes.mid(headerLine.size()).split('\n');
    lines.removeLast();
    for (QByteArray& line : lines)
        line.chop(1);
    return lines;
}

// The line of that series, written at the next start with the C locale's formats: stamped
// with its last change. Its reflection time depends on how long the cadences last.
::testing::AssertionResult isKilledSeriesLine(const QByteArray& line, int minutesLater = 0) {
    const QRegularExpression expected(
        QStringLiteral("^12/14/24 09:%1:07 Orbelune , Accords fondamentaux, Questions: 2, "
                       "Justes: 1, Fausses: 1, Abandons: 1, Rapidité: [0-9]+(,[0-9]*)? sec\\., "
                       "Note: 6,666$")
            .arg(5 + minutesLater, 2, 10, QLatin1Char('0')));
    if (expected.match(QString::fromLatin1(line)).hasMatch())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << QString::fromLatin1(line).toStdString();
}

struct Recovery : ::testing::Test {
    QString journals() const { return place.path() + QStringLiteral("/journaux"); }
    QString logPath() const { return log.path(); }
    void recover() { SeriesRecovery::recover(journals(), log, QStringLiteral(",")); }

    TestLocales::Use posix{QStringLiteral("C")};
    QTemporaryDir place;
    ResultsLog log{place.path() + QStringLiteral("/Vantelis")};
};

} // namespace

TEST(SeriesJournal, FollowsTheSeriesUntilItIsLogged) {
    TestLocales::Use posix(QStringLiteral("C"));
    Rig rig;
    const QString journals = rig.folder.path() + QStringLiteral("/journaux");
    rig.started();
    EXPECT_TRUE(journalsIn(journals).empty());

    // Asked: the open question counts.
    rig.clock.set(QDateTime(QDate(2024, 12, 14), QTime(9, 1)));
    rig.click("BitBtn1");
    std::vector<SeriesRecord> kept = journalsIn(journals);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].figures.questions, 1);
    EXPECT_EQ(kept[0].figures.notesur20, 21);
    EXPECT_EQ(kept[0].lastChange.time().toString(Qt::ISODate), QStringLiteral("09:01:00"));

    // Answered wrong, then right: each answer is kept with its moment.
    rig.clock.set(QDateTime(QDate(2024, 12, 14), QTime(9, 1, 30)));
    rig.exercise.jugement(rig.state().reponse % 10 + 1);
    rig.clock.set(QDateTime(QDate(2024, 12, 14), QTime(9, 2)));
    rig.exercise.jugement(rig.state().reponse);
    kept = journalsIn(journals);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].figures.justes, 1);
    EXPECT_EQ(kept[0].figures.fausses, 1);
    EXPECT_EQ(kept[0].figures.notesur20, 10);
    EXPECT_EQ(kept[0].figures.reflexion, rig.state().reflexion);
    // The answer's figure has sounded since 09:02.
    EXPECT_EQ(kept[0].lastChange.time(), rig.clock.localNow().time());
    EXPECT_TRUE(kept[0].pendingLine.isEmpty());

    // A save that fails leaves the journal naming the line it tried to add.
    rig.clock.set(QDateTime(QDate(2024, 12, 14), QTime(9, 2)));
    QDir().mkpath(rig.log.path());
    EXPECT_THROW(rig.click("Barmezro1"), Error);
    kept = journalsIn(journals);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].pendingLine.startsWith(u"12/14/24 09:02:00 Orbelune , Accords"));

    // Logged: nothing is left to keep, and the next series starts a journal of its own.
    QDir().rmdir(rig.log.path());
    rig.click("Barmezro1");
    EXPECT_EQ(QDir(journals).entryList(QDir::Files | QDir::Hidden), QStringList());
    rig.click("BitBtn1");
    EXPECT_EQ(journalsIn(journals).size(), 1u);
    rig.click("BitBtn5");
    EXPECT_EQ(QDir(journals).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Writing the journal waits for the disk: on a busy one it would hold back the first chord.
TEST(SeriesJournal, TakesTheQuestionOnceItsCadenceHasSounded) {
    TestLocales::Use posix(QStringLiteral("C"));
    Rig rig;
    const QString journals = rig.folder.path() + QStringLiteral("/journaux");
    rig.started();
    std::vector<std::size_t> keptWhileSounding;
    rig.recorder.onEvent([&](const MidiRecorder::Event& event) {
        if (event.kind == MidiRecorder::Event::Message)
            keptWhileSounding.push_back(journalsIn(journals).size());
    });
    rig.clock.set(QDateTime(QDate(2024, 12, 14), QTime(9, 1)));
    rig.click("BitBtn1");
    ASSERT_FALSE(keptWhileSounding.empty());
    EXPECT_EQ(std::count(keptWhileSounding.begin(), keptWhileSounding.end(), 0u),
              std::ssize(keptWhileSounding));
    // Kept with the moment it was asked, not the cadence's end.
    const std::vector<SeriesRecord> kept = journalsIn(journals);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].figures.questions, 1);
    EXPECT_EQ(kept[0].lastChange.time().toString(Qt::ISODate), QStringLiteral("09:01:00"));
}

// Observing the exercise, the journal keeps when the series started and its open question
// with the wrong answers as they come; a question settled is no longer open.
TEST(SeriesJournal, KeepsTheSeriesStartAndItsOpenQuestion) {
    TestLocales::Use posix(QStringLiteral("C"));
    Rig rig;
    rig.exercise.observe(rig.journal);
    const QString journals = rig.folder.path() + QStringLiteral("/journaux");
    rig.started();
    const QDateTime start = rig.clock.localNow();
    rig.clock.set(QDateTime(QDate(2024, 12, 14), QTime(9, 1)));
    rig.click("BitBtn1");
    const int right = rig.state().reponse;
    std::vector<SeriesRecord> kept = journalsIn(journals);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].seriesStart, start);
    ASSERT_TRUE(kept[0].open);
    EXPECT_EQ(kept[0].open->askedAt.toSecsSinceEpoch(), second(9, 1));
    EXPECT_EQ(kept[0].open->mode, 1);
    EXPECT_EQ(kept[0].open->tonic, rig.state().tonique);
    EXPECT_EQ(kept[0].open->major, rig.state().majeur);
    EXPECT_EQ(kept[0].open->expected, right);
    EXPECT_EQ(kept[0].open->wrongAnswers, QList<int>());

    const int wrong[] = {right % 10 + 1, (right + 3) % 10 + 1};
    for (const int button : wrong)
        rig.exercise.jugement(button);
    kept = journalsIn(journals);
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_TRUE(kept[0].open);
    EXPECT_EQ(kept[0].open->wrongAnswers, QList<int>({wrong[0], wrong[1]}));
    EXPECT_EQ(kept[0].figures.fausses, 2);
    // The same wrong button again and again: the question keeps its first 100 wrong answers,
    // the series' figures every press.
    for (int press = 2; press < 150; ++press)
        rig.exercise.jugement(wrong[0]);
    kept = journalsIn(journals);
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_TRUE(kept[0].open);
    EXPECT_EQ(kept[0].open->wrongAnswers.size(), 100);
    EXPECT_EQ(kept[0].figures.fausses, 150);

    // Answered right: settled, though the journal is written before its observers hear of it.
    rig.exercise.jugement(right);
    kept = journalsIn(journals);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_FALSE(kept[0].open);
    EXPECT_EQ(kept[0].seriesStart, start);

    // Given up: settled too. A new series has a start of its own.
    rig.click("BitBtn1");
    rig.click("BitBtn3");
    EXPECT_FALSE(journalsIn(journals)[0].open);
    rig.clock.set(QDateTime(QDate(2024, 12, 14), QTime(9, 30)));
    rig.click("Barmezro1");
    rig.click("BitBtn1");
    kept = journalsIn(journals);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].seriesStart.toSecsSinceEpoch(), second(9, 30));
    EXPECT_TRUE(kept[0].open);
}

TEST_F(Recovery, ASeriesKilledMidWayIsLoggedOnceAtTheNextStart) {
    playedAndKilled(place.path());
    EXPECT_FALSE(QFile::exists(logPath()));
    recover();
    const QList<QByteArray> lines = loggedLines(logPath());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(isKilledSeriesLine(lines[0]));
    EXPECT_EQ(QDir(journals()).entryList(QDir::Files | QDir::Hidden), QStringList());
    recover();
    EXPECT_EQ(loggedLines(logPath()), lines);
}

TEST_F(Recovery, ASeriesOfARunningProgramIsLeftToIt) {
    Rig running(1, QStringLiteral(","), place.path());
    running.started();
    running.click("BitBtn1");
    recover();
    EXPECT_FALSE(QFile::exists(logPath()));
    EXPECT_EQ(journalsIn(journals()).size(), 1u);
}

// A program that died while saving left a journal that names its line: the log may have it
// already, or not yet.
TEST_F(Recovery, ALineThatASaveMayHaveAddedIsAddedOnlyIfMissing) {
    const QString line = QStringLiteral("12/14/24 09:05:07 Orbelune , Accords fondamentaux, "
                                        "Questions: 1, Justes: 1, Fausses: 0, Abandons: 0, "
                                        "Rapidité: 2 sec., Note: 20");
    const QByteArray bytes =
        "12/14/24 09:05:07 Orbelune , Accords fondamentaux, Questions: 1, "
        "Justes: 1, Fausses: 0, Abandons: 0, Rapidit\xE9: 2 sec., Note: 20\r\n";
    const struct Case {
        const char* what;
        QByteArray before, after;
    } cases[] = {
        {"the save died before the log had the line", headerLine + "autre\r\n",
         headerLine + "autre\r\n" + bytes},
        {"the save died after", headerLine + bytes, headerLine + bytes},
        {"the save died after, other lines came since", headerLine + bytes + "autre\r\n",
         headerLine + bytes + "autre\r\n"},
    };
    for (const Case& c : cases) {
        QDir().mkpath(place.path() + QStringLiteral("/Vantelis"));
        QFile file(logPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.before);
        file.close();
        ChildProcess died([&] {
            Journal journal = Journal::create(journals());
            // Figures that would give another line: the named line is the one added.
            journal.write(SeriesRecord{{2, 5, 0, 0, 0, 1, 21}, lastAnswer, line}.text());
            std::raise(SIGKILL);
        });
        ASSERT_EQ(died.wait(), QStringLiteral("killed by signal 9"));
        recover();
        EXPECT_EQ(bytesOf(logPath()), c.after) << c.what;
        EXPECT_EQ(QDir(journals()).entryList(QDir::Files | QDir::Hidden), QStringList()) << c.what;
    }
}

TEST_F(Recovery, ProgramsStartingTogetherLogTheSeriesOnce) {
    const int rounds = 10, programs = 3;
    for (int round = 0; round < rounds; ++round) {
        // Series of the same figures at different moments: different lines.
        playedAndKilled(place.path(), round);
        StartLine start;
        std::vector<std::unique_ptr<ChildProcess>> starting;
        for (int p = 0; p < programs; ++p)
            starting.push_back(std::make_unique<ChildProcess>([&] {
                start.await();
                ResultsLog own(place.path() + QStringLiteral("/Vantelis"));
                SeriesRecovery::recover(journals(), own, QStringLiteral(","));
            }));
        start.go();
        for (auto& program : starting)
            EXPECT_EQ(program->wait(), QString());
        const QList<QByteArray> lines = loggedLines(logPath());
        ASSERT_EQ(lines.size(), round + 1);
        EXPECT_TRUE(isKilledSeriesLine(lines.last(), round));
    }
    EXPECT_EQ(QDir(journals()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(Recovery, ASeriesStaysInItsJournalUntilTheLogCanBeWritten) {
    playedAndKilled(place.path());
    // A file in the results folder's place.
    QFile blocker(place.path() + QStringLiteral("/Vantelis"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString message;
    try {
        recover();
    } catch (const Error& e) {
        message = e.message();
    }
    EXPECT_EQ(message, QStringLiteral("Ne peut créer le fichier ") + logPath());
    EXPECT_EQ(journalsIn(journals()).size(), 1u);

    QFile::remove(place.path() + QStringLiteral("/Vantelis"));
    recover();
    const QList<QByteArray> lines = loggedLines(logPath());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(isKilledSeriesLine(lines[0]));
    EXPECT_EQ(QDir(journals()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// A program killed during a question: its series, with the open question and its wrong
// answers, is handed over once, after its line is in the log; one that the other keeper
// refuses stays in its journal, its line not logged twice.
TEST_F(Recovery, AKilledQuestionIsHandedOverOnceAfterTheLog) {
    const auto [right, tonic] = killedDuringAQuestion(place.path());
    std::vector<SeriesRecord> handed;
    const auto refuse = [&](const SeriesRecord& record) {
        EXPECT_EQ(loggedLines(logPath()).size(), 1);
        handed.push_back(record);
        throw Error(QStringLiteral("l'historique est plein"));
    };
    QString message;
    try {
        SeriesRecovery::recover(journals(), log, QStringLiteral(","), refuse);
    } catch (const Error& e) {
        message = e.message();
    }
    EXPECT_EQ(message, QStringLiteral("l'historique est plein"));
    EXPECT_EQ(journalsIn(journals()).size(), 1u);

    const auto take = [&](const SeriesRecord& record) { handed.push_back(record); };
    SeriesRecovery::recover(journals(), log, QStringLiteral(","), take);
    SeriesRecovery::recover(journals(), log, QStringLiteral(","), take);
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(loggedLines(logPath()).size(), 1);
    EXPECT_EQ(QDir(journals()).entryList(QDir::Files | QDir::Hidden), QStringList());
    for (const SeriesRecord& record : handed) {
        EXPECT_EQ(record.seriesStart.toSecsSinceEpoch(), second(9, 0));
        EXPECT_EQ(record.figures.questions, 1);
        EXPECT_EQ(record.figures.fausses, 2);
        ASSERT_TRUE(record.open);
        EXPECT_EQ(record.open->askedAt.toSecsSinceEpoch(), second(9, 1));
        EXPECT_EQ(record.open->expected, right);
        EXPECT_EQ(record.open->tonic, tonic);
        EXPECT_EQ(record.open->wrongAnswers, QList<int>({right % 10 + 1, (right + 1) % 10 + 1}));
    }
}
