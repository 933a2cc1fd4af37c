// The history file: the rows of series as the exercise plays them, several programs writing at
// once, files of the first schema, of a later one and damaged ones, and failures that cost only
// the history.
#include "records/history/History.h"
#include "host/Error.h"
#include "records/history/HistoryConnection.h"
#include "records/history/HistoryRecorder.h"
#include "records/history/HistorySchema.h"
#include "records/history/LatestAnswers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileBytes.h"
#include "tests/support/HistoryFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Only columns of the first schema are named here, so the same query works on a file before and
// after it is brought up to date. The word right is quoted because it is an SQL keyword. Ordering
// by id lists rows as they were created, which lets the tests compare whole lists.
const QString seriesColumns = QStringLiteral(
    "SELECT id, started_at, ended_at, mode, questions, \"right\", wrong, abandons, reflection_s, "
    "grade FROM series ORDER BY id");
// In the lines that rows gives back, a NULL shows as the word NULL and an empty text as nothing:
// "3||right|4|0" is expected answer 3, no wrong answers, right, 4 seconds, no replay.
const QString questionColumns =
    QStringLiteral("SELECT series_id, asked_at, mode, tonic, major, expected, wrong_answers, "
                   "outcome, reflection_s, replays FROM questions ORDER BY id");

// The lines written on standard error while the action runs.
template <typename Action> QStringList stderrLines(Action&& action) {
    // GoogleTest redirects the process's whole standard error, not one stream object, and allows
    // one capture at a time, so calls must not be nested. An ASSERT that fails inside the action
    // leaves only the action: the capture is still ended below.
    testing::internal::CaptureStderr();
    action();
    // Empty parts are dropped so that the final line break does not count as a line; the tests
    // rely on the size being the number of messages.
    QStringList lines = QString::fromStdString(testing::internal::GetCapturedStderr())
                            .split(u'\n', Qt::SkipEmptyParts);
    return lines;
}

// One series of one question answered right at once.
void playOneQuestion(HistoryRecorder& recorder, const QDateTime& start, int tonic = 47) {
    // The question comes 5 seconds after the start and the end 20 seconds after it, so a start at
    // 09:00:00 gives rows at 09:00:05 and 09:00:20. The figures are, in order, mode, questions,
    // right, wrong, abandons, seconds of reflection and grade; they agree with the single question
    // played here.
    recorder.seriesStarted(start);
    recorder.questionAsked(start.addSecs(5), 1, tonic, true, 2);
    recorder.questionSettled(true, 3);
    recorder.seriesEnded(start.addSecs(20), SeriesFigures{1, 1, 1, 0, 0, 3, 20.0});
}

// The fixture inherits the helpers of HistoryFile, so tests use path, rows and exec as their own
// members. GoogleTest builds a new fixture object for each test.
struct HistoryRecording : ::testing::Test, HistoryFile {};

} // namespace

TEST_F(HistoryRecording, EachQuestionIsWrittenWhenSettledAndTheSeriesAtItsEnd) {
    History history; // in $XDG_DATA_HOME, its folder made
    EXPECT_EQ(history.path(), path);
    HistoryRecorder recorder(history);
    recorder.seriesStarted(at(9, 0));
    // Right at once.
    recorder.questionAsked(at(9, 0, 10), 1, 47, true, 3);
    recorder.questionSettled(true, 4);
    ASSERT_TRUE(history.waitForWrites());
    // While the series is open, its row has only its start and its mode. seriesStarted is given no
    // mode: the 1 comes from the question. The end and the totals stay NULL until seriesEnded.
    EXPECT_EQ(rows(seriesColumns),
              QStringList{"1|2024-12-14T09:00:00+01:00|NULL|1|NULL|NULL|NULL|NULL|NULL|NULL"});
    EXPECT_EQ(rows(questionColumns).size(), 1);

    // Two wrong answers, then right.
    recorder.questionAsked(at(9, 0, 30), 1, 52, false, 8);
    // Wrong answers are kept in the order given and joined by commas, here "7,10"; they do not
    // settle the question, which still ends as right.
    recorder.wrongAnswer(7);
    recorder.wrongAnswer(10);
    recorder.questionSettled(true, 12);
    // Heard again twice, the same wrong answer twice, then given up.
    recorder.questionAsked(at(9, 1), 1, 40, true, 5);
    // A replay and a wrong answer may alternate without disturbing each other: the count reaches 2
    // and the repeated answer is kept twice, as "1,1".
    recorder.replayed();
    recorder.wrongAnswer(1);
    recorder.replayed();
    recorder.wrongAnswer(1);
    // False settles the question as abandoned, and the 20 seconds are still recorded.
    recorder.questionSettled(false, 20);
    // Still open when the series ends.
    recorder.questionAsked(at(9, 2), 1, 44, false, 6);
    recorder.replayed();
    recorder.wrongAnswer(9);
    // Ending the series also closes the question left unsettled: its outcome is open and its
    // reflection NULL, since no settling gave a time. The figures match the play: wrong answers 2
    // + 2 + 1 = 5, reflection 4 + 12 + 20 = 36.
    recorder.seriesEnded(at(9, 2, 30), SeriesFigures{1, 4, 2, 5, 1, 36, 6.666});
    ASSERT_TRUE(history.waitForWrites());

    // The row seen earlier is completed in place: the id is still 1 and no second row appears.
    EXPECT_EQ(
        rows(seriesColumns),
        QStringList{"1|2024-12-14T09:00:00+01:00|2024-12-14T09:02:30+01:00|1|4|2|5|1|36|6.666"});
    EXPECT_EQ(rows(questionColumns), (QStringList{
                                         "1|2024-12-14T09:00:10+01:00|1|47|1|3||right|4|0",
                                         "1|2024-12-14T09:00:30+01:00|1|52|0|8|7,10|right|12|0",
                                         "1|2024-12-14T09:01:00+01:00|1|40|1|5|1,1|abandoned|20|2",
                                         "1|2024-12-14T09:02:00+01:00|1|44|0|6|9|open|NULL|1",
                                     }));
}

// A wrong button pressed again and again: the question keeps its first 100 wrong answers, as it
// is settled and as its series' journal brings it back after a crash; the series' figures
// count every press, as the exercise gives them.
TEST_F(HistoryRecording, AQuestionKeepsItsFirstHundredWrongAnswers) {
    const QString kept = QStringLiteral("10,").repeated(100).chopped(1);
    History history;
    HistoryRecorder recorder(history);
    recorder.seriesStarted(at(9, 0));
    recorder.questionAsked(at(9, 0, 10), 1, 47, true, 3);
    for (int press = 0; press < 150; ++press)
        recorder.wrongAnswer(10);
    recorder.questionSettled(true, 40);
    recorder.seriesEnded(at(9, 1), SeriesFigures{1, 1, 1, 150, 0, 40, 0.132});

    InterruptedSeries crashed;
    crashed.startedAt = at(10, 0);
    crashed.endedAt = at(10, 1);
    crashed.figures = SeriesFigures{1, 1, 0, 150, 0, 0, 0};
    QuestionRecord open;
    open.askedAt = at(10, 0, 10);
    open.expected = 3;
    for (int press = 0; press < 150; ++press)
        open.wrongAnswers.append(10);
    crashed.open = open;
    crashed.uuid = QUuid::createUuid();
    history.completeInterrupted(crashed);
    ASSERT_TRUE(history.waitForWrites());

    EXPECT_EQ(rows(QStringLiteral("SELECT wrong_answers FROM questions ORDER BY id")),
              QStringList({kept, kept}));
    EXPECT_EQ(rows(QStringLiteral("SELECT wrong FROM series ORDER BY id")),
              QStringList({"150", "150"}));
}

TEST_F(HistoryRecording, SeriesFollowOneAnotherAndOnlySeriesWithQuestionsAreWritten) {
    {
        // There is no waitForWrites in this block. The rows are read after its closing brace, so
        // the test also requires that destroying the recorder and then the history leaves every
        // write finished.
        History history;
        HistoryRecorder recorder(history);
        // Nothing is open: these are ignored, and the series without a question leaves no row.
        recorder.seriesStarted(at(8, 0));
        recorder.replayed();
        recorder.wrongAnswer(3);
        recorder.questionSettled(true, 5);
        // This series takes no id either: the next one played is expected as number 1.
        recorder.seriesEnded(at(8, 1), SeriesFigures{1, 0, 0, 0, 0, 0, 21});

        playOneQuestion(recorder, at(9, 0));

        // Mode 2, no grade; buttons out of range and calls after the settling are ignored.
        recorder.seriesStarted(at(10, 0));
        recorder.questionAsked(at(10, 0, 5), 2, 50, false, 10);
        // Answers run from 1 to 10, so 0 and 11 fall just outside on each side; only the 6 reaches
        // the row.
        recorder.wrongAnswer(0);
        recorder.wrongAnswer(11);
        recorder.wrongAnswer(6);
        recorder.questionSettled(false, 9);
        recorder.wrongAnswer(4);
        recorder.replayed();
        // The first settling holds: the row stays abandoned with 9 seconds, not right with 1.
        recorder.questionSettled(true, 1);
        // A grade of 21 is stored as NULL, whereas 20.0 is stored as 20.
        recorder.seriesEnded(at(10, 1), SeriesFigures{2, 1, 0, 1, 1, 9, 21});

        // A series left without an end keeps its question, open; the next one goes on.
        recorder.seriesStarted(at(11, 0));
        recorder.questionAsked(at(11, 0, 5), 1, 41, true, 1);
        // Starting again without seriesEnded must not mix the two series: the question of 11:00:05
        // stays with series 3, whose end and totals remain NULL, and the next question goes to
        // series 4.
        recorder.seriesStarted(at(11, 5));
        recorder.questionAsked(at(11, 5, 5), 1, 42, true, 4);
        recorder.questionSettled(true, 2);
        recorder.seriesEnded(at(11, 6), SeriesFigures{1, 1, 1, 0, 0, 2, 20.0});
    }
    EXPECT_EQ(rows(seriesColumns),
              (QStringList{
                  "1|2024-12-14T09:00:00+01:00|2024-12-14T09:00:20+01:00|1|1|1|"
                  "0|0|3|20",
                  "2|2024-12-14T10:00:00+01:00|2024-12-14T10:01:00+01:00|2|1|0|"
                  "1|1|9|NULL",
                  "3|2024-12-14T11:00:00+01:00|NULL|1|NULL|NULL|NULL|NULL|"
                  "NULL|NULL",
                  "4|2024-12-14T11:05:00+01:00|2024-12-14T11:06:00+01:00|1|1|1|"
                  "0|0|2|20",
              }));
    EXPECT_EQ(rows(questionColumns), (QStringList{
                                         "1|2024-12-14T09:00:05+01:00|1|47|1|2||right|3|0",
                                         "2|2024-12-14T10:00:05+01:00|2|50|0|10|6|abandoned|9|0",
                                         "3|2024-12-14T11:00:05+01:00|1|41|1|1||open|NULL|0",
                                         "4|2024-12-14T11:05:05+01:00|1|42|1|4||right|2|0",
                                     }));
}

TEST_F(HistoryRecording, FileIsOpenedOnlyWhenAQuestionIsWritten) {
    History history;
    HistoryRecorder recorder(history);
    recorder.seriesStarted(at(8, 0));
    recorder.seriesEnded(at(8, 1), SeriesFigures{1, 0, 0, 0, 0, 0, 21});
    recorder.seriesStarted(at(9, 0));
    // With nothing to write the wait succeeds, so a true result does not mean that a file exists.
    EXPECT_TRUE(history.waitForWrites());
    EXPECT_FALSE(QFile::exists(path));

    // The series keeps the moment it began, not that of its first question.
    recorder.questionAsked(at(9, 0, 5), 1, 47, true, 2);
    recorder.questionSettled(true, 3);
    EXPECT_TRUE(history.waitForWrites());
    EXPECT_EQ(rows("SELECT started_at FROM series"), QStringList{"2024-12-14T09:00:00+01:00"});
}

TEST(HistoryText, TimesKeepTheirOffsetToTheSecond) {
    const QDate day(2024, 12, 14);
    // The cases fix the edges of the format. Milliseconds are cut, not rounded: 7.999 seconds
    // stays 07. UTC is written +00:00, not Z. Offsets that are not whole hours keep their minutes
    // and sign: -(3 * 3600 + 1800) is -12600 seconds, hence -03:30.
    const struct Case {
        QDateTime at;
        QString text;
    } cases[] = {
        {QDateTime(day, QTime(9, 5, 7), QTimeZone(3600)), "2024-12-14T09:05:07+01:00"},
        {QDateTime(day, QTime(9, 5, 7, 999), QTimeZone(3600)), "2024-12-14T09:05:07+01:00"},
        {QDateTime(day, QTime(23, 59, 59), QTimeZone::utc()), "2024-12-14T23:59:59+00:00"},
        {QDateTime(day, QTime(0, 0), QTimeZone(-(3 * 3600 + 1800))), "2024-12-14T00:00:00-03:30"},
        {QDateTime(QDate(2024, 7, 1), QTime(12, 0), QTimeZone(5 * 3600 + 45 * 60)),
         "2024-07-01T12:00:00+05:45"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HistoryText::time(c.at), c.text);
}

TEST_F(HistoryRecording, ProgramsWritingAtOnceLoseNothing) {
    // Both programs also create and migrate the file at the same moment. They start together
    // when the gate's write end is closed.
    constexpr int programs = 3, seriesEach = 15, questionsEach = 8;
    // Nothing is ever written to this pipe. A child blocks in read until every copy of the write
    // end is closed, and read then returns 0. The parent keeps its copy open until all the
    // children exist, which is what makes them start together.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    // The children are given the path explicitly, so all of them write to this one file.
    const QString file = path;
    const auto program = [&](int number) {
        // The returned function outlives the call that made it, so it must capture by value: a
        // reference to number would dangle. The child first closes its inherited write end,
        // because its own read would otherwise wait for ever.
        return [=] {
            ::close(gate[1]);
            char byte;
            while (::read(gate[0], &byte, 1) > 0) {
            }
            // The history is made after the gate, so no child can touch the file before the others
            // are ready.
            History history(file);
            HistoryRecorder recorder(history);
            for (int s = 0; s < seriesEach; ++s) {
                // All programs use the same start times, so times cannot tell their rows apart.
                // The mode and the tonic do: program 2 writes mode 2 and tonic 42.
                const QDateTime start = at(9, s);
                recorder.seriesStarted(start);
                for (int q = 0; q < questionsEach; ++q) {
                    // The remainder keeps the expected answer within 1 to 10; for q from 0 to 7 it
                    // gives 1 to 8.
                    recorder.questionAsked(start.addSecs(q), number, 40 + number, true, q % 10 + 1);
                    recorder.questionSettled(true, q);
                }
                // The reflection total is that of the questions above: 0 + 1 + ... + 7 = 28.
                recorder.seriesEnded(
                    start.addSecs(30),
                    SeriesFigures{number, questionsEach, questionsEach, 0, 0, 28, 20.0});
            }
            // A GoogleTest failure inside a child would not reach the parent's results, so the
            // child throws instead, and the parent checks that wait gives back an empty text.
            if (!history.waitForWrites())
                throw Error(QStringLiteral("history not written"));
        };
    };
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int n = 1; n <= programs; ++n)
        children.push_back(std::make_unique<ChildProcess>(program(n)));
    ::close(gate[0]);
    ::close(gate[1]);
    for (auto& child : children)
        EXPECT_EQ(child->wait(), QString());

    // Every series is whole, and its questions are its own program's.
    QStringList expected;
    // One line per program, such as "1|15|120": 15 series and 15 * 8 = 120 questions.
    for (int n = 1; n <= programs; ++n)
        expected +=
            QStringLiteral("%1|%2|%3").arg(n).arg(seriesEach).arg(seriesEach * questionsEach);
    // The join accepts a question only if its tonic fits the mode of its series. A question
    // attached to another program's series would drop out and bring the count below 120.
    EXPECT_EQ(rows("SELECT s.mode, COUNT(DISTINCT s.id), COUNT(q.id) FROM series s "
                   "JOIN questions q ON q.series_id = s.id AND q.tonic = 40 + s.mode "
                   "WHERE s.ended_at IS NOT NULL AND s.questions = " +
                   QString::number(questionsEach) + " GROUP BY s.mode ORDER BY s.mode"),
              expected);
    // Counted without the join, so that a stray or doubled question shows too: 3 * 15 * 8 = 360.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM questions"),
              QStringList{QString::number(programs * seriesEach * questionsEach)});
    // Write-ahead logging is a lasting property of an SQLite file, so a connection opened later
    // still reports it.
    EXPECT_EQ(rows("PRAGMA journal_mode"), QStringList{"wal"});
}

TEST_F(HistoryRecording, FileOfTheFirstSchemaIsBroughtUpToDateWithItsRows) {
    // The file as the first version of the history wrote it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(exec({
        "CREATE TABLE series(id INTEGER PRIMARY KEY, started_at TEXT NOT NULL, ended_at TEXT, "
        "mode INTEGER, questions INTEGER, \"right\" INTEGER, wrong INTEGER, abandons INTEGER, "
        "reflection_s INTEGER, grade REAL)",
        "CREATE TABLE questions(id INTEGER PRIMARY KEY, series_id INTEGER REFERENCES series(id), "
        "asked_at TEXT NOT NULL, mode INTEGER NOT NULL, tonic INTEGER NOT NULL, major INTEGER NOT "
        "NULL, expected INTEGER NOT NULL, wrong_answers TEXT NOT NULL DEFAULT '', outcome TEXT "
        "NOT NULL CHECK (outcome IN ('right', 'abandoned', 'open')), reflection_s INTEGER, "
        "replays INTEGER NOT NULL DEFAULT 0)",
        "INSERT INTO series VALUES (1, '2024-11-02T18:00:00+01:00', '2024-11-02T18:05:00+01:00', "
        "2, 1, 0, 2, 1, 40, 0)",
        "INSERT INTO questions VALUES (1, 1, '2024-11-02T18:00:10+01:00', 2, 45, 0, 9, '6,7', "
        "'abandoned', 40, 3)",
        "PRAGMA user_version = 1",
    }));
    const QStringList seriesBefore = rows(seriesColumns);
    const QStringList questionsBefore = rows(questionColumns);

    {
        History history;
        HistoryRecorder recorder(history);
        playOneQuestion(recorder, at(9, 0));
        EXPECT_TRUE(history.waitForWrites());
    }
    EXPECT_EQ(rows("PRAGMA user_version"),
              QStringList{QString::number(HistorySchema::latestVersion())});
    EXPECT_EQ(
        rows("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name"),
        (QStringList{"questions_by_answer", "questions_by_time", "questions_by_uuid",
                     "questions_to_send", "series_by_drill", "series_by_end", "series_by_uuid",
                     "series_figures_by_end", "series_to_send", "sqlite_autoindex_drills_1"}));
    // The rows already there are in the days' sums and the ends kept in milliseconds, as the
    // new ones: the question given up after 6 and 7 on the 2nd of November (UTC), the one right
    // at once on the 14th of December.
    EXPECT_EQ(rows("SELECT date(day - 0.5), expected, questions, first_right, right_answers, "
                   "abandons, wrong, given6, given7 FROM answer_days ORDER BY day"),
              (QStringList{"2024-11-02|9|1|0|0|1|2|1|1", "2024-12-14|2|1|1|1|0|0|0|0"}));
    EXPECT_EQ(rows("SELECT ended_ms FROM series WHERE id = 1"),
              QStringList{QString::number(
                  QDateTime::fromString(QStringLiteral("2024-11-02T18:05:00+01:00"), Qt::ISODate)
                      .toMSecsSinceEpoch())});
    // Nothing has reached a class server yet.
    EXPECT_EQ(rows("SELECT (SELECT COUNT(*) FROM series WHERE sent = 0) || ',' || "
                   "(SELECT COUNT(*) FROM questions WHERE sent = 0)"),
              QStringList{"2,2"});
    const QStringList seriesAfter = rows(seriesColumns);
    const QStringList questionsAfter = rows(questionColumns);
    ASSERT_EQ(seriesAfter.size(), 2);
    ASSERT_EQ(questionsAfter.size(), 2);
    EXPECT_EQ(seriesAfter.first(), seriesBefore.first());
    EXPECT_EQ(questionsAfter.first(), questionsBefore.first());
    EXPECT_TRUE(seriesAfter.last().startsWith("2|2024-12-14T09:00:00+01:00"));
    EXPECT_TRUE(questionsAfter.last().startsWith("2|2024-12-14T09:00:05+01:00"));

    // Every row, the older ones and the new, has an identifier of its own, a random UUID in
    // its usual text form, and keeps it when the file is opened and written again.
    const QString identifiers =
        QStringLiteral("SELECT uuid FROM series UNION ALL SELECT uuid FROM questions ORDER BY 1");
    const QStringList uuids = rows(identifiers);
    ASSERT_EQ(uuids.size(), 4);
    const QRegularExpression uuidForm(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    for (const QString& uuid : uuids)
        EXPECT_TRUE(uuidForm.match(uuid).hasMatch()) << uuid.toStdString();
    EXPECT_EQ(QSet<QString>(uuids.begin(), uuids.end()).size(), 4);
    {
        History history;
        HistoryRecorder recorder(history);
        playOneQuestion(recorder, at(10, 0));
        EXPECT_TRUE(history.waitForWrites());
    }
    const QStringList later = rows(identifiers);
    ASSERT_EQ(later.size(), 6);
    for (const QString& uuid : uuids)
        EXPECT_TRUE(later.contains(uuid)) << uuid.toStdString();
    EXPECT_EQ(QSet<QString>(later.begin(), later.end()).size(), 6);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM questions WHERE uuid IS NULL"), QStringList{"0"});
}

TEST_F(HistoryRecording, UnreadableFileIsMovedAsideAndANewOneStarted) {
    QByteArray damaged;
    {
        // A real history whose first page, where the schema starts, is overwritten.
        History history;
        HistoryRecorder recorder(history);
        playOneQuestion(recorder, at(9, 0));
    }
    damaged = bytesOf(path);
    ASSERT_GT(damaged.size(), 1024);
    damaged.replace(100, 900, QByteArray(900, '\xA5'));

    const struct Case {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"text", QByteArray("Résultat des tests\r\n").repeated(200)},
        {"SQLite header, then text", QByteArray("SQLite format 3\0", 16) + QByteArray(5000, 'x')},
        {"damaged schema page", damaged},
    };
    const QRegularExpression asideName(
        QStringLiteral("^progression\\.sqlite\\.corrupt-\\d{8}-\\d{6}(-\\d+)?$"));
    for (const auto& c : cases) {
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        writeBytes(path, c.bytes);

        const QStringList lines = stderrLines([&] {
            History history;
            HistoryRecorder recorder(history);
            playOneQuestion(recorder, at(10, 0));
            EXPECT_TRUE(history.waitForWrites()) << c.what;
        });

        const QDir folder(QFileInfo(path).absolutePath());
        const QStringList aside = folder.entryList({"*.corrupt-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1) << c.what;
        EXPECT_TRUE(asideName.match(aside.first()).hasMatch()) << aside.first().toStdString();
        EXPECT_EQ(bytesOf(folder.filePath(aside.first())), c.bytes) << c.what;
        ASSERT_EQ(lines.size(), 1) << c.what;
        EXPECT_TRUE(lines.first().startsWith(QStringLiteral("orbelune : l'historique ") + path))
            << lines.first().toStdString();
        EXPECT_TRUE(lines.first().contains(folder.filePath(aside.first())))
            << lines.first().toStdString();
        // The new file holds the series just played, and only it.
        EXPECT_EQ(rows("SELECT started_at FROM series"), QStringList{"2024-12-14T10:00:00+01:00"})
            << c.what;
        EXPECT_EQ(rows("PRAGMA user_version"),
                  QStringList{QString::number(HistorySchema::latestVersion())})
            << c.what;
    }
}

// The drill a series was played in is kept with it by its name; a series without one, as every
// series before drills, has none.
TEST_F(HistoryRecording, TheSeriesKeepsTheNameOfItsDrill) {
    {
        History history;
        HistoryRecorder recorder(history);
        playOneQuestion(recorder, at(9, 0));
        recorder.seriesStarted(at(9, 1));
        recorder.questionAsked(at(9, 1, 5), 1, 45, true, 5);
        recorder.questionSettled(true, 3);
        recorder.seriesEnded(at(9, 1, 20), SeriesFigures{1, 1, 1, 0, 0, 3, 20.0,
                                                         QStringLiteral("Tons voisins directs")});
        ASSERT_TRUE(history.waitForWrites());
    }
    EXPECT_EQ(rows("SELECT ifnull(drill, 'NULL') FROM series ORDER BY id"),
              (QStringList{"NULL", "Tons voisins directs"}));
}

// A drill that is not installed is kept whole with its series: once for each text under its
// name, a teacher's changed file beside the former one, and never for an installed drill.
TEST_F(HistoryRecording, TheDefinitionOfADrillNotInstalledIsKeptOnceForEachText) {
    const QString name = QStringLiteral("Relatifs lents");
    const QByteArray first = R"({"version":1,"nom":"Relatifs lents","instrument":19})";
    const QByteArray changed = R"({"version":1,"nom":"Relatifs lents","instrument":40})";
    const auto playIn = [name](HistoryRecorder& recorder, const QDateTime& start,
                               const QByteArray& definition) {
        recorder.seriesStarted(start, QUuid::createUuid(), name, definition);
        recorder.questionAsked(start.addSecs(5), 1, 45, true, 5);
        recorder.questionSettled(true, 3);
        recorder.seriesEnded(start.addSecs(20), SeriesFigures{1, 1, 1, 0, 0, 3, 20.0, name});
    };
    {
        History history;
        HistoryRecorder recorder(history);
        playIn(recorder, at(9, 0), first);
        playIn(recorder, at(9, 1), first);
        playIn(recorder, at(9, 2), changed);
        recorder.seriesStarted(at(9, 3), QUuid::createUuid(), QStringLiteral("Tempo lent"));
        recorder.questionAsked(at(9, 3, 5), 1, 45, true, 5);
        recorder.questionSettled(true, 3);
        ASSERT_TRUE(history.waitForWrites());
    }
    EXPECT_EQ(rows("SELECT name || '|' || definition FROM drills ORDER BY definition"),
              (QStringList{name + u'|' + QString::fromUtf8(first),
                           name + u'|' + QString::fromUtf8(changed)}));
    // Each series names the text it was played in; the installed drill's names none.
    EXPECT_EQ(rows("SELECT ifnull((SELECT definition FROM drills WHERE drills.name = series.drill "
                   "AND drills.hash = series.drill_hash), 'NULL') FROM series ORDER BY id"),
              (QStringList{QString::fromUtf8(first), QString::fromUtf8(first),
                           QString::fromUtf8(changed), QStringLiteral("NULL")}));
}

TEST_F(HistoryRecording, FileOfALaterSchemaIsLeftUntouchedAndNotWritten) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(
        exec({"CREATE TABLE series(id INTEGER PRIMARY KEY, started_at TEXT)",
              "CREATE TABLE lessons(id INTEGER PRIMARY KEY, name TEXT)",
              QStringLiteral("PRAGMA user_version = %1").arg(HistorySchema::latestVersion() + 1)}));
    const QByteArray before = bytesOf(path);

    QString readingFailure;
    const QStringList lines = stderrLines([&] {
        History history;
        HistoryRecorder recorder(history);
        playOneQuestion(recorder, at(9, 0));
        EXPECT_FALSE(history.waitForWrites());
        try {
            history.reading();
        } catch (const Error& e) {
            readingFailure = e.message();
        }
    });
    EXPECT_EQ(bytesOf(path), before);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.first(),
              QStringLiteral("orbelune : l'historique %1 vient d'une version plus récente "
                             "d'Orbelune (schéma %2, celle-ci connaît le %3) : il n'est pas écrit")
                  .arg(path)
                  .arg(HistorySchema::latestVersion() + 1)
                  .arg(HistorySchema::latestVersion()));
    EXPECT_EQ(readingFailure, QStringLiteral("L'historique %1 ne peut être lu : il vient d'une "
                                             "version plus récente d'Orbelune.")
                                  .arg(path));
}

TEST_F(HistoryRecording, HistoryThatCannotBeWrittenSaysSoOnceAndTheRecorderGoesOn) {
    // A file where the data folder should be: the history's folder cannot be made.
    writeBytes(dataHome, "x");
    // Two series are played so that a second failure has the chance to print a second line; only
    // one is accepted.
    const QStringList lines = stderrLines([&] {
        History history;
        HistoryRecorder recorder(history);
        playOneQuestion(recorder, at(9, 0));
        playOneQuestion(recorder, at(10, 0));
        EXPECT_FALSE(history.waitForWrites());
    });
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("orbelune : l'historique ") + path))
        << lines.first().toStdString();
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral(" : il n'est pas écrit")))
        << lines.first().toStdString();
}

TEST_F(HistoryRecording, WriteFailingMidwayStopsTheHistoryWithOneLine) {
    // Here the file opens and takes a first question before failing, unlike the cases where it
    // cannot be used from the start.
    QStringList lines = stderrLines([&] {
        History history;
        HistoryRecorder recorder(history);
        recorder.seriesStarted(at(9, 0));
        recorder.questionAsked(at(9, 0, 5), 1, 47, true, 2);
        recorder.questionSettled(true, 3);
        // The first question must be in the file before the table is dropped; otherwise the
        // failure could strike at the opening write instead of midway.
        ASSERT_TRUE(history.waitForWrites());
        // Behind the program's back, its table goes.
        ASSERT_TRUE(exec({"DROP TABLE questions"}));
        // Three more questions fail, yet one line in all is expected.
        for (int q = 0; q < 3; ++q) {
            recorder.questionAsked(at(9, 1, q), 1, 47, true, 2);
            recorder.questionSettled(true, 3);
        }
        // The series table still exists, so this write could succeed on its own. It must not:
        // after the first failure the history stays stopped, and ended_at is found NULL below.
        recorder.seriesEnded(at(9, 2), SeriesFigures{1, 4, 4, 0, 0, 12, 20.0});
        EXPECT_FALSE(history.waitForWrites());
    });
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith(
        QStringLiteral("orbelune : l'historique %1 ne peut plus être écrit (").arg(path)))
        << lines.first().toStdString();
    // The series stays as far as it was written.
    EXPECT_EQ(rows("SELECT ended_at FROM series"), QStringList{"NULL"});
}

// The targeted drill reads back each question's first answer, oldest first, only the latest
// ones: right at once, wrong first, given up with or without an answer, left open after one;
// a question left open without any answer has none.
TEST_F(HistoryRecording, TheLatestQuestionsFirstAnswersReadBackOldestFirst) {
    History history;
    HistoryRecorder recorder(history);
    recorder.seriesStarted(at(9, 0));
    recorder.questionAsked(at(9, 0, 10), 1, 47, true, 3);
    recorder.questionSettled(true, 4);
    recorder.questionAsked(at(9, 0, 20), 1, 47, true, 4);
    recorder.wrongAnswer(7);
    recorder.wrongAnswer(9);
    recorder.questionSettled(true, 4);
    recorder.questionAsked(at(9, 0, 30), 1, 47, true, 5);
    recorder.questionSettled(false, 4);
    recorder.questionAsked(at(9, 0, 40), 1, 47, false, 6);
    recorder.wrongAnswer(2);
    recorder.questionSettled(false, 4);
    recorder.questionAsked(at(9, 0, 50), 1, 47, true, 1);
    recorder.seriesEnded(at(9, 1), SeriesFigures{1, 5, 2, 3, 2, 16, 8.0});
    recorder.seriesStarted(at(9, 2));
    recorder.questionAsked(at(9, 2, 10), 2, 47, true, 2);
    recorder.wrongAnswer(8);
    recorder.seriesEnded(at(9, 3), SeriesFigures{2, 1, 0, 1, 0, 0, 0.0});

    const std::vector<FirstAnswer> all = {{3, 3}, {4, 7}, {5, 0}, {6, 2}, {2, 8}};
    EXPECT_EQ(latestFirstAnswers(history, 100), all);
    EXPECT_EQ(latestFirstAnswers(history, 2), (std::vector<FirstAnswer>{{6, 2}, {2, 8}}));
    // Each with when it was asked and its identifier, to be told apart from the questions of
    // the student's other machines.
    const std::vector<TimedAnswer> timed = latestTimedAnswers(history, 2);
    ASSERT_EQ(timed.size(), 2u);
    EXPECT_EQ(timed[0].askedAtMs, at(9, 0, 40).toMSecsSinceEpoch());
    EXPECT_EQ(timed[1].askedAtMs, at(9, 2, 10).toMSecsSinceEpoch());
    EXPECT_EQ(timed[1].answer, (FirstAnswer{2, 8}));
    EXPECT_FALSE(timed[0].uuid.isEmpty());
    EXPECT_NE(timed[0].uuid, timed[1].uuid);

    History none{QString()};
    EXPECT_TRUE(latestFirstAnswers(none, 100).empty());
}
