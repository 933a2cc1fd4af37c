#include "RealClock.h"
#include "SimulatedClock.h"

#include <gtest/gtest.h>

#include <chrono>

TEST(SimulatedClock, MovesOnlyBySleepsSetsAndOneMillisecondPerTimeOfDayReading) {
    SimulatedClock clock(QDateTime(QDate(2024, 12, 14), QTime(9, 0)));
    std::vector<int> slept;
    clock.onSleep([&](int ms) { slept.push_back(ms); });

    EXPECT_EQ(clock.utcMillisecondsOfDay(), 9 * 3600 * 1000);
    EXPECT_EQ(clock.utcMillisecondsOfDay(), 9 * 3600 * 1000 + 1);
    EXPECT_EQ(clock.localNow().time(), QTime(9, 0, 0, 2)); // a local reading does not move it
    clock.sleep(2000);
    EXPECT_EQ(clock.localNow().time(), QTime(9, 0, 2, 2));
    EXPECT_EQ(slept, std::vector<int>{2000});

    clock.set(QDateTime(QDate(2024, 12, 14), QTime(23, 59, 59, 999)));
    clock.advance(1);
    EXPECT_EQ(clock.localNow(), QDateTime(QDate(2024, 12, 15), QTime(0, 0), Qt::UTC));
}

// The one test on the real clock: a short sleep is not cut short.
TEST(RealClock, SleepLastsAtLeastItsLength) {
    RealClock clock;
    const auto start = std::chrono::steady_clock::now();
    clock.sleep(20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}
