#include "exercise/QuestionOrder.h"
#include "tests/support/Rig.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(QuestionOrder, IsAPermutationOfTenWithFreeSlotsAfter) {
    Rig rig;
    for (int run = 0; run < 50; ++run) {
        rig.clock.advance(137 * run);
        rig.exercise.permute(10);
        const auto& ordre = rig.state().ordre;
        std::vector<int> first(ordre.begin() + 1, ordre.begin() + 11);
        std::sort(first.begin(), first.end());
        EXPECT_EQ(first, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        EXPECT_TRUE(std::all_of(ordre.begin() + 11, ordre.end(), [](int v) { return v == 100; }));
        EXPECT_EQ(rig.state().rang, 1);
    }
}

// A clock that gives the times of day of a script, one per reading, so that the draws are
// known: with the generator's mapping we look up, for each wanted draw, a millisecond giving it.
class ScriptedClock : public Clock {
public:
    QDateTime localNow() override { return {}; }
    int utcMillisecondsOfDay() override { return script.at(next++); }
    void sleep(int) override {}
    std::vector<int> script;
    size_t next = 0;
};

namespace {
int millisecondDrawing(int wanted, int n) {
    struct Fixed : Clock {
        QDateTime localNow() override { return {}; }
        int utcMillisecondsOfDay() override { return ms; }
        void sleep(int) override {}
        int ms = 0;
    } clock;
    RandomDraw random(clock);
    for (clock.ms = 0;; ++clock.ms)
        if (random.draw(n) + 1 == wanted)
            return clock.ms;
}
} // namespace

TEST(QuestionOrder, DrawEqualToThePreviousOneIsDrawnAgainAndProbingWraps) {
    // Draws: 10, 10 (thrown away), 3, 3 (thrown away), 3 (thrown away), then 10 for the rest.
    // Answer 1 lands in 10, answer 2 in 3, answer 3 probes from 10 and wraps to 1, and so on.
    std::vector<int> draws = {10, 10, 3, 3, 3, 10, 3, 10, 3, 10, 3, 10, 3};
    ScriptedClock clock;
    for (int d : draws)
        clock.script.push_back(millisecondDrawing(d, 10));
    MidiRecorder recorder;
    RecordingWindow window;
    TMidi midi(recorder, clock, [](const QString&) {});
    ResultsLog log(QStringLiteral("/nonexistent"));
    SeriesJournal journal{QString()};
    Exercise exercise(window, midi, clock, log, journal, QStringLiteral("."));
    exercise.permute(10);
    EXPECT_EQ(clock.next, draws.size());
    const auto& o = exercise.state.ordre;
    EXPECT_EQ(std::vector<int>(o.begin() + 1, o.begin() + 11),
              (std::vector<int>{3, 5, 2, 4, 6, 7, 8, 9, 10, 1}));
}

// The order alone, from draws given in turn: the same rule without any clock or window. With
// fewer answers than slots, only the first n slots are used and the probe wraps within them.
TEST(QuestionOrder, TheOrderAloneFollowsItsDraws) {
    const struct Case {
        int n;
        std::vector<int> draws; // each one from 0 to n - 1
        std::vector<int> order; // slots 1 to n afterwards
    } cases[] = {
        {10, {9, 9, 2, 2, 2, 9, 2, 9, 2, 9, 2, 9, 2}, {3, 5, 2, 4, 6, 7, 8, 9, 10, 1}},
        {3, {2, 2, 2, 0, 0, 2}, {2, 3, 1}},
        {1, {0}, {1}},
    };
    for (const Case& c : cases) {
        std::size_t next = 0;
        const QuestionSlots ordre = drawQuestionOrder(c.n, [&](int n) {
            EXPECT_EQ(n, c.n);
            return c.draws.at(next++);
        });
        EXPECT_EQ(next, c.draws.size()) << c.n << " answers: every draw used, no more";
        EXPECT_EQ(std::vector<int>(ordre.begin() + 1, ordre.begin() + 1 + c.n), c.order)
            << c.n << " answers";
        for (int slot = c.n + 1; slot <= 40; ++slot)
            EXPECT_EQ(ordre[slot], 100) << "slot " << slot;
    }
}

// The program leaves start-up's order until its window is painted, so that the window does not
// wait for the clock's ticks: drawn then, or by a first question asked sooner, it is the order
// start-up would have drawn at that moment, and the first question asks what it would have.
TEST(QuestionOrder, StartUpsOrderLeftForLaterIsDrawnOnceWhenShownOrAtTheFirstQuestion) {
    for (const bool shownFirst : {true, false}) {
        SCOPED_TRACE(shownFirst ? "the window shown first" : "a question asked first");
        Rig later;
        later.exercise.drawOrderLater();
        later.exercise.FormCreate();
        const auto& ordre = later.state().ordre;
        EXPECT_TRUE(std::all_of(ordre.begin(), ordre.end(), [](int v) { return v == 0; }))
            << "the order was drawn at start-up";
        later.clock.advance(500);
        if (shownFirst)
            later.exercise.drawPendingOrder();

        Rig now;
        now.clock.advance(500);
        now.exercise.FormCreate();
        later.exercise.BitBtn1Click();
        now.exercise.BitBtn1Click();
        EXPECT_EQ(later.state().ordre, now.state().ordre);
        EXPECT_EQ(later.state().reponse, now.state().reponse);
        // Drawn once: a later look changes nothing.
        const QuestionSlots drawn = later.state().ordre;
        later.exercise.drawPendingOrder();
        EXPECT_EQ(later.state().ordre, drawn);
    }
}
