#include "host/RealClock.h"

#include <thread>
#include <utility>

namespace {

RealClock::Time steadyNow() { return std::chrono::steady_clock::now().time_since_epoch(); }

// sleep_until on the steady clock resumes after EINTR without drifting.
void sleepUntil(RealClock::Time end) {
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(end));
}

} // namespace

RealClock::RealClock() : RealClock(steadyNow, sleepUntil) {}

RealClock::RealClock(Now now, SleepUntil sleepUntil)
    : now_(std::move(now)), sleepUntil_(std::move(sleepUntil)) {}

QDateTime RealClock::localNow() { return QDateTime::currentDateTime(); }

int RealClock::utcMillisecondsOfDay() {
    return QDateTime::currentDateTimeUtc().time().msecsSinceStartOfDay();
}

void RealClock::sleep(int milliseconds) {
    if (milliseconds <= 0)
        return;
    const Time start = now_();
    const bool follows = woke_ != Time::min() && start - woke_ < sequenceGap;
    const Time end = (follows ? meantEnd_ : start) + std::chrono::milliseconds(milliseconds);
    sleepUntil_(end);
    meantEnd_ = end;
    woke_ = now_();
}

RealClock::Time RealClock::senderTime() const {
    const Time now = now_();
    if (woke_ == Time::min() || now - woke_ >= sequenceGap)
        return now;
    return meantEnd_ + (now - woke_);
}
