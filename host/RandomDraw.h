#pragma once

#include "host/Clock.h"

// The program's random draw: every draw first reseeds the generator from the time of day in
// milliseconds (universal time), so two draws within one tick of the clock give the same number.
class RandomDraw {
public:
    explicit RandomDraw(Clock& clock) : clock_(clock) {}
    // A whole number from 0 to n - 1, uniformly; n is at least 1.
    int draw(int n);

private:
    Clock& clock_;
};
