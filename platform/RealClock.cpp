/*
 * Sleeps until absolute times on the steady clock and chains sleeps that follow closely, so that
 * late wake-ups do not add up.
 */
#include "RealClock.h"

#include <thread>

namespace {
RealClock::Time steadyNow() { return std::chrono::steady_clock::now().time_since_epoch(); }
} // namespace

QDateTime RealClock::localNow() { return QDateTime::currentDateTime(); }

int RealClock::utcMillisecondsOfDay() {
    return QDateTime::currentDateTimeUtc().time().msecsSinceStartOfDay();
}

void RealClock::sleep(int milliseconds) {
    if (milliseconds <= 0)
        return;
    const Time start = steadyNow();
    const bool follows = woke_ != Time::min() && start - woke_ < sequenceGap;
    // A sleep(100) begun at 0 that wakes at 103, then a sleep(50) at 104, ends at 150, not 154.
    const Time end = (follows ? meantEnd_ : start) + std::chrono::milliseconds(milliseconds);
    // sleep_until on the steady clock resumes after EINTR without drifting.
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(end));
    meantEnd_ = end;
    woke_ = steadyNow();
}

RealClock::Time RealClock::senderTime() const {
    const Time now = steadyNow();
    if (woke_ == Time::min() || now - woke_ >= sequenceGap)
        return now;
    // Meant end 100, woke at 103, now 104: the result is 101, without the late wake.
    return meantEnd_ + (now - woke_);
}
