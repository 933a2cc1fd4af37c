#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>

// An audio server as the embedded synthesizer meets it, in simulated time: it keeps `buffer`
// frames queued ahead of what it has played and asks for them in bursts of `burst` periods,
// each burst late by up to 2 ms. Between `stallFrom` and `stallUntil` it plays nothing (an
// underrun, or a device clock slower than the machine's).
struct AudioServer {
    using Time = std::chrono::nanoseconds;
    static constexpr double rate = 44100;

    // Renders `frames` frames from `position`, asked for at `at`.
    std::function<void(std::int64_t position, int frames, Time at)> render;
    int period = 1024;
    int burst = 4;
    std::int64_t buffer = 4096;
    Time stallFrom = Time::max(), stallUntil = Time::max();
    std::int64_t position = 0;

    static std::int64_t framesIn(Time time) {
        return static_cast<std::int64_t>(std::floor(double(time.count()) * rate / 1e9));
    }

    std::int64_t played(Time at) const {
        const Time stalled = at <= stallFrom ? Time(0) : std::min(at, stallUntil) - stallFrom;
        return framesIn(at - stalled);
    }
    // The moment the server asks for the period that begins at `frame`: its burst's moment,
    // late by up to 2 ms, and 50 µs per period rendered before it in the burst.
    Time askedFor(std::int64_t frame) const {
        using namespace std::chrono_literals;
        const std::int64_t first = frame / (period * burst) * (period * burst);
        Time at(static_cast<std::int64_t>(double(first - buffer) * 1e9 / rate));
        if (at >= stallFrom)
            at += std::min(at, stallUntil) - stallFrom;
        std::mt19937 late(static_cast<unsigned>(first));
        return std::max(at, Time(0)) + std::chrono::microseconds(late() % 2000) +
               (frame - first) / period * 50us;
    }
    // Everything the server asks for up to `now`.
    void runUntil(Time now) {
        for (Time at = askedFor(position); at <= now && position < played(now) + buffer;
             at = askedFor(position)) {
            render(position, period, at);
            position += period;
        }
    }
};
