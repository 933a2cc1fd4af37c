// The targeted drill's choices for scripted pasts, a student answering each question by a
// script: what they miss comes back within the rule's gaps, what they master leaves, no answer
// is asked twice in a row, a confused pair is heard side by side. The draws are seeded.
#include "exercise/TargetedChoice.h"
#include "exercise/DrillPresets.h"
#include "tests/support/Rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace {

const TargetedRule& rule = targetedRule;

std::vector<int> numbers(int first, int last) {
    std::vector<int> n;
    for (int k = first; k <= last; ++k)
        n.push_back(k);
    return n;
}

// `rounds` rounds of these answers, each right at the first answer.
std::vector<FirstAnswer> rightRounds(const std::vector<int>& answers, int rounds) {
    std::vector<FirstAnswer> past;
    for (int r = 0; r < rounds; ++r)
        for (int a : answers)
            past.push_back({a, a});
    return past;
}

// The positions (0 the first question chosen) at which `answer` was asked.
std::vector<int> positionsOf(const std::vector<int>& asked, int answer) {
    std::vector<int> at;
    for (std::size_t k = 0; k < asked.size(); ++k)
        if (asked[k] == answer)
            at.push_back(static_cast<int>(k));
    return at;
}

using Student = std::function<int(int expected)>; // the first answer given
const Student alwaysRight = [](int expected) { return expected; };

// `count` questions chosen after `past`, each answered by the student and added to the past.
std::vector<int> play(const std::vector<int>& answers, std::vector<FirstAnswer> past,
                      const Student& student, int count, unsigned seed) {
    std::mt19937 generator(seed);
    const auto draw = [&generator](int n) {
        return std::uniform_int_distribution<int>(0, n - 1)(generator);
    };
    const TargetedChoice choice(answers);
    std::vector<int> asked;
    for (int k = 0; k < count; ++k) {
        const int next = choice.next(past, draw);
        asked.push_back(next);
        past.push_back({next, student(next)});
    }
    return asked;
}

} // namespace

TEST(TargetedChoice, ScriptedPastsGiveTheRulesChoices) {
    const std::vector<int> all = numbers(1, 10);
    std::vector<FirstAnswer> missedOnce = rightRounds(all, 3);
    missedOnce.push_back({4, 7}); // IV heard as the minor home key's IV
    // Every answer but IV asked six times; IV missed, then right twice or three times since.
    std::vector<int> butFour = numbers(1, 10);
    butFour.erase(butFour.begin() + 3);
    std::vector<FirstAnswer> twiceRight = rightRounds(butFour, 6);
    for (const FirstAnswer& q : std::vector<FirstAnswer>{{4, 7}, {1, 1}, {4, 4}, {2, 2}, {4, 4}})
        twiceRight.push_back(q);
    std::vector<FirstAnswer> mastered = twiceRight;
    mastered.push_back({3, 3});
    mastered.push_back({4, 4});
    std::vector<FirstAnswer> busyRotation = rightRounds(numbers(1, 9), 4);
    for (int a = 1; a <= 9; ++a)
        busyRotation.push_back({a, a % 9 + 1});

    const struct {
        const char* label;
        std::vector<int> answers;
        std::vector<FirstAnswer> past;
        Student student;
        std::function<void(const std::vector<int>& asked)> expect;
    } cases[] = {
        {"missed once, then right: back after the first gap, then wider gaps, then gone", all,
         missedOnce, alwaysRight,
         [](const std::vector<int>& asked) {
             EXPECT_EQ(asked[0], 7) << "the answer given by mistake comes next";
             const std::vector<int> at = positionsOf(asked, 4);
             ASSERT_GE(at.size(), 3u);
             // The questions in between; a mixed-in question may put a due answer off by one.
             const auto between = [](int from, int to) { return to - from - 1; };
             const int miss = -1;
             int gap = rule.firstGap;
             for (std::size_t k = 0; k < 3; ++k, gap *= rule.gapGrowth) {
                 const int n = between(k == 0 ? miss : at[k - 1], at[k]);
                 EXPECT_GE(n, gap) << "return " << k + 1;
                 EXPECT_LE(n, gap + 1) << "return " << k + 1;
             }
             // Right three times in a row: out of the rotation, asked no more than the answers
             // never missed.
             ASSERT_EQ(rule.masteredAfter, 3);
             std::map<int, int> after;
             for (std::size_t k = static_cast<std::size_t>(at[2]) + 1; k < asked.size(); ++k)
                 ++after[asked[k]];
             for (int a = 1; a <= 10; ++a)
                 if (a != 4 && a != 7) {
                     EXPECT_LE(after[4], after[a]) << a;
                 }
         }},
        {"right twice since the miss: still in the rotation, not asked before its gap", all,
         twiceRight, alwaysRight,
         [](const std::vector<int>& asked) {
             const int gap = rule.firstGap * rule.gapGrowth * rule.gapGrowth;
             EXPECT_GE(positionsOf(asked, 4).front(), gap) << "the least asked, but not due";
             EXPECT_LE(positionsOf(asked, 4).front(), gap + 1);
         }},
        {"right three times since the miss: back among the others, the least asked first", all,
         mastered, alwaysRight,
         [](const std::vector<int>& asked) { EXPECT_EQ(positionsOf(asked, 4).front(), 1); }},
        {"missed every time: stays in the rotation, its confusion heard right after it", all,
         missedOnce, [](int expected) { return expected == 4 ? 7 : expected; },
         [](const std::vector<int>& asked) {
             const std::vector<int> at = positionsOf(asked, 4);
             int before = -1;
             for (int k : at) {
                 EXPECT_LE(k - before - 1, rule.firstGap + 1) << "at " << k;
                 before = k;
                 if (k + 1 < static_cast<int>(asked.size())) {
                     EXPECT_EQ(asked[k + 1], 7) << "after " << k;
                 }
             }
             EXPECT_LE(static_cast<int>(asked.size()) - before - 1, rule.firstGap + 1);
         }},
        {"a new answer beside a full rotation: mixed in within a few questions", all, busyRotation,
         alwaysRight,
         [](const std::vector<int>& asked) {
             const std::vector<int> at = positionsOf(asked, 10);
             ASSERT_FALSE(at.empty());
             EXPECT_LE(at[0], 1 + rule.mixEvery) << "after the contrast, within a mix";
         }},
        {"a past of other answers: the drill's new answers first, each once", numbers(1, 5),
         rightRounds(numbers(6, 10), 5), alwaysRight,
         [](const std::vector<int>& asked) {
             std::vector<int> first(asked.begin(), asked.begin() + 5);
             std::sort(first.begin(), first.end());
             EXPECT_EQ(first, numbers(1, 5));
         }},
        {"a confusion with an answer the drill does not ask: no contrast",
         numbers(1, 5),
         {{3, 3}, {1, 1}, {2, 8}},
         alwaysRight,
         [](const std::vector<int>& asked) {
             for (int a : asked)
                 EXPECT_TRUE(a >= 1 && a <= 5) << a;
             EXPECT_EQ(positionsOf(asked, 2).front(), rule.firstGap);
         }},
        {"nothing played yet: a round of every answer before any twice",
         all,
         {},
         alwaysRight,
         [](const std::vector<int>& asked) {
             std::vector<int> first(asked.begin(), asked.begin() + 10);
             std::sort(first.begin(), first.end());
             EXPECT_EQ(first, numbers(1, 10));
         }},
        {"two answers both missed: they alternate, never one twice",
         {5, 6},
         {{5, 6}, {6, 5}},
         [](int expected) { return expected == 5 ? 6 : 5; },
         [](const std::vector<int>&) {}},
    };
    for (const auto& c : cases)
        for (unsigned seed : {1u, 2u, 3u, 42u, 1234u}) {
            SCOPED_TRACE(::testing::Message() << c.label << ", seed " << seed);
            const std::vector<int> asked = play(c.answers, c.past, c.student, 60, seed);
            c.expect(asked);
            // Never a block of one answer, and only the drill's answers.
            for (std::size_t k = 0; k < asked.size(); ++k) {
                EXPECT_NE(std::find(c.answers.begin(), c.answers.end(), asked[k]), c.answers.end());
                if (k > 0) {
                    EXPECT_NE(asked[k], asked[k - 1]) << "at " << k;
                }
                if (k == 0 && !c.past.empty()) {
                    EXPECT_NE(asked[k], c.past.back().expected);
                }
            }
        }
}

TEST(TargetedChoice, ADrillOfOneAnswerAsksIt) {
    const std::vector<int> asked = play({5}, {{5, 6}}, alwaysRight, 5, 1);
    EXPECT_EQ(asked, (std::vector<int>{5, 5, 5, 5, 5}));
}

// The installed targeted drill in the exercise: its first question follows the past read, and
// the questions settled since join it, as the history adds them.
TEST(TargetedChoice, TheExerciseAsksFromThePastReadThenFromWhatIsAnswered) {
    const Drill targeted = DrillPresets::chosen(QStringLiteral("cible"));
    ASSERT_EQ(targeted.choice, QuestionChoice::Targeted);
    Rig rig;
    int reads = 0;
    rig.exercise.readPastWith([&reads] {
        ++reads;
        std::vector<FirstAnswer> past = rightRounds(numbers(1, 10), 2);
        past.push_back({4, 9}); // IV heard as the minor key's VI
        return past;
    });
    rig.exercise.startWith(targeted);
    rig.started();
    EXPECT_EQ(reads, 0) << "read only for a question";
    rig.clock.advance(1013);
    rig.exercise.BitBtn1Click();
    EXPECT_EQ(rig.state().reponse, 9) << "the confused answer, right after the miss";
    // Missed in turn, heard as the major key's IV: that one comes next.
    rig.exercise.jugement(3);
    rig.exercise.jugement(9);
    rig.clock.advance(1013);
    rig.exercise.BitBtn1Click();
    EXPECT_EQ(rig.state().reponse, 3);
    rig.exercise.BitBtn3Click();
    // Given up without an answer: missed, and no contrast; 4 is due after its gap.
    std::vector<int> asked;
    for (int k = 0; k < 4; ++k) {
        rig.clock.advance(1013);
        rig.exercise.BitBtn1Click();
        asked.push_back(rig.state().reponse);
        rig.exercise.jugement(rig.state().reponse);
    }
    EXPECT_NE(std::find(asked.begin(), asked.end(), 4), asked.end());
    EXPECT_EQ(reads, 1) << "read once";
}

// A question left open after a wrong answer, as a reset leaves it, is missed, as the history
// keeps it: the answer given comes next.
TEST(TargetedChoice, AQuestionLeftOpenAfterAWrongAnswerIsMissed) {
    Rig rig;
    rig.exercise.readPastWith([] { return rightRounds(numbers(1, 10), 2); });
    rig.exercise.startWith(DrillPresets::chosen(QStringLiteral("cible")));
    rig.started();
    rig.clock.advance(1013);
    rig.exercise.BitBtn1Click();
    const int mistaken = rig.state().reponse == 1 ? 2 : 1;
    rig.exercise.jugement(mistaken);
    rig.exercise.Barmezro1Click();
    rig.clock.advance(1013);
    rig.exercise.BitBtn1Click();
    EXPECT_EQ(rig.state().reponse, mistaken);
}

// The past read on another thread: the first question waits for it on the clock's sleep (the
// window answering meanwhile) and follows it once it has come; one that does not come in time
// leaves the drill to start from what this run plays, without waiting again.
TEST(TargetedChoice, TheFirstQuestionWaitsForThePastReadElsewhere) {
    const struct {
        const char* label;
        int pollsBeforeThePast; // -1: never comes
        int firstAsked;         // 0: any
        int waitedAtLeastMs;
    } cases[] = {
        {"read at once", 0, 9, 0},
        {"read after some polls", 10, 9, 10 * 20},
        {"never read", -1, 0, Exercise::pastWaitMs},
    };
    for (const auto& c : cases) {
        Rig rig;
        int polls = 0;
        rig.exercise.awaitPastWith([&]() -> std::optional<std::vector<FirstAnswer>> {
            if (c.pollsBeforeThePast < 0 || polls++ < c.pollsBeforeThePast)
                return std::nullopt;
            std::vector<FirstAnswer> past = rightRounds(numbers(1, 10), 2);
            past.push_back({4, 9});
            return past;
        });
        rig.exercise.startWith(DrillPresets::chosen(QStringLiteral("cible")));
        rig.started();
        EXPECT_EQ(polls, 0) << c.label << ": polled only for a question";
        rig.clock.advance(1013);
        const QDateTime before = rig.clock.localNow();
        rig.exercise.BitBtn1Click();
        if (c.firstAsked != 0) {
            EXPECT_EQ(rig.state().reponse, c.firstAsked) << c.label;
        }
        // The cadence lasts 4.5 s after the wait.
        EXPECT_GE(before.msecsTo(rig.clock.localNow()), c.waitedAtLeastMs + 4500) << c.label;
        EXPECT_LT(before.msecsTo(rig.clock.localNow()), c.waitedAtLeastMs + 4500 + 100) << c.label;
        const int pollsAtFirst = polls;
        rig.exercise.jugement(rig.state().reponse);
        rig.exercise.BitBtn1Click();
        EXPECT_EQ(polls, pollsAtFirst) << c.label << ": the past is waited for once";
    }
}
