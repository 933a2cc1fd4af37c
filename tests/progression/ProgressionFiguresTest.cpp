// How a question counts, wherever it comes from: the answers' figures in 64 bits, past what 32
// bits hold, and a question that cannot be counted (its answers out of range, or sums past 64
// bits) counted nowhere.
#include "progression/ProgressionFigures.h"

#include <QString>

#include <gtest/gtest.h>

#include <limits>

namespace {

QString buttons(const QString& button, int count) {
    return (button + u',').repeated(count).chopped(1);
}

} // namespace

// 22 000 questions each of 100 000 wrong answers, as a student could put on a server before its
// checks: 2 200 000 000 wrong answers, past what 32 bits hold.
TEST(ProgressionFiguresCount, CountsPastThirtyTwoBits) {
    ProgressionFigures figures;
    ASSERT_TRUE(figures.countAnswers(3, buttons("1", 100000), u"right", 22000));
    EXPECT_EQ(figures.confusion[2][0], 2200000000LL);
    EXPECT_EQ(figures.totals.wrong, 2200000000LL);
    EXPECT_EQ(figures.confusion[2][2], 22000);
    EXPECT_EQ(figures.firstAnswers[2].asked, 22000);
    EXPECT_EQ(figures.firstAnswers[2].right, 0);
    EXPECT_EQ(figures.setAside, 0);
}

TEST(ProgressionFiguresCount, AQuestionThatCannotBeCountedCountsNowhere) {
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    const struct Case {
        const char* what;
        int expected;
        QString wrong;
        QString outcome;
        qint64 count;
    } cases[] = {
        {"a right answer out of range", 11, "", "right", 1},
        {"a wrong answer out of range", 3, "2,11", "abandoned", 1},
        {"a wrong answer that is no number", 3, "=1+1", "right", 1},
        {"an unknown outcome", 3, "", "won", 1},
        {"a count below zero", 3, "", "right", -1},
        {"a count whose wrong answers pass 64 bits", 3, "1,1", "right", most / 2 + 1},
        {"a count that passes 64 bits with those counted before", 3, "", "right", most},
    };
    for (const Case& c : cases) {
        ProgressionFigures figures;
        ASSERT_TRUE(figures.countAnswers(3, u"2", u"right", 5));
        const ProgressionFigures before = figures;
        EXPECT_FALSE(figures.countAnswers(c.expected, c.wrong, c.outcome, c.count)) << c.what;
        EXPECT_EQ(figures.confusion, before.confusion) << c.what;
        EXPECT_EQ(figures.totals.questions, before.totals.questions) << c.what;
        EXPECT_EQ(figures.totals.right, before.totals.right) << c.what;
        EXPECT_EQ(figures.totals.wrong, before.totals.wrong) << c.what;
        EXPECT_EQ(figures.firstAnswers[2].asked, before.firstAnswers[2].asked) << c.what;
    }
}
