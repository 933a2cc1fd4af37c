#include "fakes/SimulatedClock.h"
#include "host/RealClock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <vector>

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

// On the thread of the program's events, the sleep lets them run (a timer, a call queued for
// that thread) and still lasts its length; the window's input waits, which the program's
// end-to-end tests show with real clicks and keys.
TEST(RealClock, SleepOnTheEventsThreadLetsTheirEventsRun) {
    int argc = 1;
    char name[] = "host_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    RealClock clock;
    std::vector<std::chrono::steady_clock::time_point> ran;
    const auto start = std::chrono::steady_clock::now();
    QTimer::singleShot(50, &app, [&ran] { ran.push_back(std::chrono::steady_clock::now()); });
    QMetaObject::invokeMethod(
        &app, [&ran] { ran.push_back(std::chrono::steady_clock::now()); }, Qt::QueuedConnection);
    clock.sleep(300);
    const auto woke = std::chrono::steady_clock::now();
    EXPECT_GE(woke - start, std::chrono::milliseconds(300));
    ASSERT_EQ(ran.size(), 2U);
    for (const auto at : ran)
        EXPECT_LT(at, woke);
}

// Sleeps of one sequence are laid end to end on the moments they were meant to end, each from
// the last message sent just before it, and what is sent right after a sleep is stamped with
// the moment it was meant for; after a pause the sender's moment is the clock's own again. On
// a timeline of the test's, where every sleep wakes late by as much as the test says.
TEST(RealClock, SleepsOfOneSequenceKeepTheirMeantEnds) {
    using namespace std::chrono_literals;
    using Time = RealClock::Time;
    Time now = 1000s;
    Time late = 0ms;
    std::vector<Time> asked; // the ends each sleep asked for
    RealClock clock([&] { return now; },
                    [&](Time end) {
                        asked.push_back(end);
                        now = std::max(now, end) + late;
                    });

    late = 7ms;
    clock.sleep(2000); // woke 7 ms late
    EXPECT_EQ(clock.senderTime(), 1002s) << "right after a sleep, its meant end";
    now += 1ms; // sending a chord's notes
    EXPECT_EQ(clock.senderTime(), 1002s + 1ms);
    late = 3ms;
    clock.sleep(1000); // follows: from its notes, 7 ms shorter than from its wake
    EXPECT_EQ(asked.back(), 1003s + 1ms);
    EXPECT_EQ(clock.senderTime(), 1003s + 1ms);
    // Held up 6 ms between the notes that end this chord and those of the next one: the next
    // chord lasts its length from its notes all the same.
    now += 6ms;
    EXPECT_EQ(clock.senderTime(), 1003s + 7ms);
    clock.sleep(1500);
    EXPECT_EQ(asked.back(), 1004s + 507ms) << "the chord after a hold-up is cut short";

    // A message long before a sleep is not what the sleep plays.
    now += RealClock::sequenceGap + 1ms;
    clock.senderTime();
    now += RealClock::sequenceGap + 1ms;
    const Time later = now;
    clock.sleep(20);
    EXPECT_EQ(asked.back(), later + 20ms);

    now += RealClock::sequenceGap + 1ms; // a pause: the next sleep starts afresh
    const Time pausedAt = now;
    EXPECT_EQ(clock.senderTime(), pausedAt);
    clock.sleep(50);
    EXPECT_EQ(asked.back(), pausedAt + 50ms);
}
