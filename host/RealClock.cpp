#include "host/RealClock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <thread>
#include <utility>

namespace {

RealClock::Time steadyNow() { return std::chrono::steady_clock::now().time_since_epoch(); }

// On the thread of the program's events, a sleep (a cadence's chord, some 1.5 s) must not make
// the window look hung: its events go on except the user's input, so that the window repaints
// and answers the window manager's ping, while the clicks and keys wait in the queue for the
// end of the sleep as they would for a thread that sleeps. The timer wakes it near the end;
// sleep_until on the steady clock, which resumes after EINTR without drifting, keeps the rest.
void sleepUntil(RealClock::Time end) {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now().time_since_epoch());
        if (left > std::chrono::milliseconds(1)) {
            QEventLoop loop;
            QTimer::singleShot(left - std::chrono::milliseconds(1), Qt::PreciseTimer, &loop,
                               &QEventLoop::quit);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
    }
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
    // What sounds during the sleep began with the last message sent just before it.
    const bool sent = lastStampTaken_ != Time::min() && start - lastStampTaken_ < sequenceGap;
    const Time end = (sent ? lastStamp_ : senderTime()) + std::chrono::milliseconds(milliseconds);
    sleepUntil_(end);
    meantEnd_ = end;
    woke_ = now_();
}

RealClock::Time RealClock::senderTime() const {
    const Time now = now_();
    lastStamp_ =
        woke_ == Time::min() || now - woke_ >= sequenceGap ? now : meantEnd_ + (now - woke_);
    lastStampTaken_ = now;
    return lastStamp_;
}
