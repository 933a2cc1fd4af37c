#include "RealClock.h"

#include <chrono>
#include <thread>

QDateTime RealClock::localNow() { return QDateTime::currentDateTime(); }

int RealClock::utcMillisecondsOfDay() {
    return QDateTime::currentDateTimeUtc().time().msecsSinceStartOfDay();
}

void RealClock::sleep(int milliseconds) {
    if (milliseconds <= 0)
        return;
    // sleep_until on steady_clock resumes after EINTR without drifting.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::this_thread::sleep_until(until);
}
