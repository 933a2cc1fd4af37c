#pragma once

#include <QDateTime>

// The host's clock and the thread's sleep. Notes and chords last exactly one sleep each, and
// every random draw is reseeded from the time of day, so tests run on a simulated clock.
class Clock {
public:
    virtual ~Clock() = default;
    // Local date and time; only its date() and time() are read.
    virtual QDateTime localNow() = 0;
    // Time of day in universal time, in milliseconds since midnight.
    virtual int utcMillisecondsOfDay() = 0;
    // Blocks the calling thread for that many milliseconds.
    virtual void sleep(int milliseconds) = 0;
};
