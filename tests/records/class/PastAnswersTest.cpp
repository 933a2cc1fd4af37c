// The targeted drill's past on every machine: this machine's questions and the class server's
// rows of the others, merged in the order they were asked, each question once; the server's
// rows read as the history reads its own, those the program would not have written left out.
#include "records/class/PastAnswers.h"
#include "records/history/History.h"
#include "records/history/HistoryRecorder.h"
#include "tests/support/HistoryFile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <thread>

namespace {

StudentQuestionRow row(const char* uuid, qint64 at, int expected, const char* wrong,
                       const char* outcome) {
    return {QString::fromLatin1(uuid), at, expected, QString::fromLatin1(wrong),
            QString::fromLatin1(outcome)};
}

TimedAnswer here(const char* uuid, qint64 at, int expected, int given) {
    return {QString::fromLatin1(uuid), at, {expected, given}};
}

} // namespace

TEST(PastAnswers, TheQuestionsOfEveryMachineInTheOrderTheyWereAskedEachOnce) {
    const std::vector<TimedAnswer> local = {here("a", 100, 3, 3), here("b", 300, 4, 7),
                                            here("c", 500, 5, 0)};
    const struct {
        const char* label;
        QList<StudentQuestionRow> server;
        int count;
        std::vector<FirstAnswer> past;
    } cases[] = {
        {"this machine alone", {}, 100, {{3, 3}, {4, 7}, {5, 0}}},
        {"the other machines' between",
         {row("x", 200, 6, "", "right"), row("y", 400, 7, "2,9", "right"),
          row("z", 600, 8, "", "abandoned")},
         100,
         {{3, 3}, {6, 6}, {4, 7}, {7, 2}, {5, 0}, {8, 0}}},
        {"a question of this machine on the server too, and a row twice",
         {row("b", 300, 4, "7", "right"), row("y", 400, 7, "2", "right"),
          row("y", 400, 7, "2", "right")},
         100,
         {{3, 3}, {4, 7}, {7, 2}, {5, 0}}},
        {"left open: missed with a wrong answer, not asked without",
         {row("x", 200, 6, "1", "open"), row("y", 400, 7, "", "open")},
         100,
         {{3, 3}, {6, 1}, {4, 7}, {5, 0}}},
        {"rows the program would not have written",
         {row("p", 200, 0, "", "right"), row("q", 210, 11, "", "right"),
          row("r", 220, 6, "x", "right"), row("s", 230, 6, "12", "right"),
          row("t", 240, 6, "0", "abandoned"), row("u", 250, 6, "", "lost")},
         100,
         {{3, 3}, {4, 7}, {5, 0}}},
        {"the latest only",
         {row("x", 200, 6, "", "right"), row("y", 600, 7, "2", "right")},
         3,
         {{4, 7}, {5, 0}, {7, 2}}},
        {"none asked", {}, 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pastOnEveryMachine(local, c.server, c.count), c.past) << c.label;
}

// Read on a thread of its own: the history's questions come without the window's thread
// reading them; without a server, nothing is waited for.
TEST(PastAnswers, TheHistoryIsReadOnAThreadOfItsOwn) {
    QTemporaryDir folder;
    History history(folder.path() + QStringLiteral("/progression.sqlite"));
    HistoryRecorder recorder(history);
    recorder.seriesStarted(at(9, 0));
    recorder.questionAsked(at(9, 0, 10), 1, 47, true, 3);
    recorder.questionSettled(true, 4);
    recorder.questionAsked(at(9, 0, 20), 1, 47, true, 4);
    recorder.wrongAnswer(9);
    recorder.questionSettled(true, 4);
    recorder.seriesEnded(at(9, 1), SeriesFigures{1, 2, 2, 1, 0, 8, 10.0});

    PastAnswersReading reading(history, std::nullopt, 100);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!reading.finished() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(reading.finished());
    EXPECT_TRUE(reading.historyFailure().isEmpty());
    EXPECT_TRUE(reading.serverFailure().isEmpty());
    EXPECT_EQ(reading.take(), (std::vector<FirstAnswer>{{3, 3}, {4, 9}}));
}

// A server that cannot be reached leaves this machine's past alone, and says why.
TEST(PastAnswers, WithoutTheServerThisMachinesPastAlone) {
    QTemporaryDir folder;
    History history(folder.path() + QStringLiteral("/progression.sqlite"));
    HistoryRecorder recorder(history);
    recorder.seriesStarted(at(9, 0));
    recorder.questionAsked(at(9, 0, 10), 1, 47, true, 3);
    recorder.wrongAnswer(2);
    recorder.questionSettled(true, 4);
    recorder.seriesEnded(at(9, 1), SeriesFigures{1, 1, 1, 1, 0, 4, 10.0});

    // Nothing listens on this port of the loopback.
    PastAnswersReading reading(history, QByteArray("host=127.0.0.1 port=9 connect_timeout=2"), 100);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!reading.finished() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(reading.finished());
    EXPECT_FALSE(reading.serverFailure().isEmpty());
    EXPECT_EQ(reading.take(), (std::vector<FirstAnswer>{{3, 2}}));
}
