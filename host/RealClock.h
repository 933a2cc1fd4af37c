#pragma once

#include "host/Clock.h"

#include <chrono>
#include <functional>

// The machine's clock; sleeps are measured on the monotonic clock.
//
// A thread wakes from a sleep a little late, and on a busy machine several milliseconds late.
// Sleeps that follow one another with only a few messages sent between them (the chords of a
// cadence, the notes of a figure) are therefore laid end to end on the moments they were meant
// to end: one that ended late makes the next one shorter, and the messages sent meanwhile are
// stamped with the moment they were meant for (senderTime), so that the sound keeps every
// length however late the thread woke. A sleep lasts from the last message sent just before
// it (a chord's notes), so that a thread held up between its wake and the next chord's notes
// does not cut that chord short.
class RealClock : public Clock {
public:
    using Time = std::chrono::nanoseconds; // on the steady clock
    // Longer than this between a wake and the next sleep, the sleeps are not one sequence.
    static constexpr std::chrono::milliseconds sequenceGap{50};

    // The steady clock's readings, and the sleep until a moment of it: the machine's own, or a
    // timeline of the tests' that wakes as late as they say.
    using Now = std::function<Time()>;
    using SleepUntil = std::function<void(Time)>;
    RealClock();
    RealClock(Now now, SleepUntil sleepUntil);

    QDateTime localNow() override;
    int utcMillisecondsOfDay() override;
    void sleep(int milliseconds) override;

    // The moment the calling thread means by now: right after a sleep of a sequence, the end
    // it was meant to have plus the time since it woke; otherwise the clock's own now.
    Time senderTime() const;

private:
    Now now_;
    SleepUntil sleepUntil_;
    Time meantEnd_ = Time::min();
    Time woke_ = Time::min();
    // The last message's stamp, and when, on the clock, it was taken.
    mutable Time lastStamp_ = Time::min();
    mutable Time lastStampTaken_ = Time::min();
};
