#pragma once

#include "Clock.h"

// The machine's clock; sleeps are measured on the monotonic clock.
class RealClock : public Clock {
public:
    QDateTime localNow() override;
    int utcMillisecondsOfDay() override;
    void sleep(int milliseconds) override;
};
