#pragma once

#include "host/Clock.h"

#include <functional>

// A clock that moves only when told to: a sleep advances it at once, and each reading of the
// time of day advances it by one millisecond, so that a loop that waits for the clock to tick
// (the question order's redraw) ends. Local time equals universal time.
class SimulatedClock : public Clock {
public:
    explicit SimulatedClock(const QDateTime& start);

    QDateTime localNow() override { return now_; }
    int utcMillisecondsOfDay() override;
    void sleep(int milliseconds) override;

    void set(const QDateTime& when);
    void advance(int milliseconds) { now_ = now_.addMSecs(milliseconds); }
    // Called with the length of every sleep, before the clock moves.
    void onSleep(std::function<void(int)> observer) { sleepObserver_ = std::move(observer); }

private:
    QDateTime now_;
    std::function<void(int)> sleepObserver_;
};
