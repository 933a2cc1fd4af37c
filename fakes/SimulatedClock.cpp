#include "fakes/SimulatedClock.h"

SimulatedClock::SimulatedClock(const QDateTime& start) { set(start); }

void SimulatedClock::set(const QDateTime& when) {
    // Kept in UTC so that no time-zone rule of the host shifts or skips an hour.
    now_ = QDateTime(when.date(), when.time(), Qt::UTC);
}

int SimulatedClock::utcMillisecondsOfDay() {
    const int ms = now_.time().msecsSinceStartOfDay();
    advance(1);
    return ms;
}

void SimulatedClock::sleep(int milliseconds) {
    if (sleepObserver_)
        sleepObserver_(milliseconds);
    if (milliseconds > 0)
        advance(milliseconds);
}
