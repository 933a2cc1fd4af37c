/*
 * Checks RandomDraw through the clock it is given: one that stands still must repeat a number, and
 * one that moves at each reading must spread the numbers evenly over the range.
 */
#include "host/RandomDraw.h"
#include "fakes/SimulatedClock.h"

#include <gtest/gtest.h>

#include <set>

// Stays on one time of day: only the clock's reading decides the draw.
class FrozenClock : public Clock {
public:
    QDateTime localNow() override { return {}; }
    int utcMillisecondsOfDay() override { return ms; }
    void sleep(int) override {}
    int ms = 0;
};

TEST(RandomDraw, SameMillisecondGivesSameNumber) {
    FrozenClock clock;
    RandomDraw random(clock);
    for (clock.ms = 0; clock.ms < 1000; clock.ms += 37)
        EXPECT_EQ(random.draw(10), random.draw(10));
}

TEST(RandomDraw, CoversItsRangeEvenly) {
    // Gains a millisecond at each time-of-day reading, unlike the frozen clock.
    SimulatedClock clock(QDateTime(QDate(2024, 12, 14), QTime(9, 0)));
    RandomDraw random(clock);
    std::vector<int> counts(24);
    for (int i = 0; i < 24000; ++i) {
        const int r = random.draw(24);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 24);
        ++counts[r];
    }
    // 24000 draws over 24 values average 1000 each; the bounds allow just under 200 either way.
    for (int c : counts) {
        EXPECT_GT(c, 800);
        EXPECT_LT(c, 1200);
    }
    EXPECT_EQ(random.draw(1), 0);
}
