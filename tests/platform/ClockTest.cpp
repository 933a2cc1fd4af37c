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

// Sleeps of one sequence are laid end to end on the moments they were meant to end, and what is
// sent right after a sleep is stamped with the moment it was meant for; after a pause the
// sender's moment is the clock's own again.
TEST(RealClock, SleepsOfOneSequenceKeepTheirMeantEnds) {
    using namespace std::chrono;
    const auto now = [] { return steady_clock::now().time_since_epoch(); };
    const auto spin = [&](milliseconds length) {
        for (const auto until = now() + length; now() < until;) {
        }
    };
    RealClock clock;
    const auto start = now();
    clock.sleep(30);
    spin(40ms); // sending a chord's notes, very slowly
    clock.sleep(30);
    const auto meant = clock.senderTime();
    const auto after = now();
    // Meant to end 60 ms after the start; laid one after the other, 100 ms at the earliest.
    EXPECT_GE(meant, start + 60ms);
    EXPECT_LT(meant, start + 85ms) << "the second sleep did not follow the first one's meant end";
    EXPECT_LE(meant, after) << "a sleep never ends before its meant end";

    spin(RealClock::sequenceGap + 5ms);
    const auto before = now();
    const auto own = clock.senderTime();
    EXPECT_GE(own, before);
    EXPECT_LE(own, now());
}
