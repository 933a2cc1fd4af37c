#pragma once

#include <QString>

#include <chrono>
#include <functional>

// What an audio stream asks of the sound it plays and tells it, always on the stream's own
// thread.
struct AudioCallbacks {
    using Time = std::chrono::nanoseconds; // on the steady clock
    static Time now() { return std::chrono::steady_clock::now().time_since_epoch(); }

    // Fills `frames` frames of 32-bit float stereo, left and right interleaved; `now` is when
    // the stream asked for them. False when nothing will sound until the stream is woken: the
    // stream then sleeps, and asks for nothing, until wake().
    std::function<bool(float* stereo, int frames, Time now)> render;
    // A stream (re)starts: its first render follows. Whatever the sound held for a former
    // stream is stale.
    std::function<void()> started;
    // The stream has stopped, or an attempt to start it again failed, for `why`. It tries
    // again by itself, and says started() when it plays again.
    std::function<void(const QString& why)> lost;
};

// The program's own output stream of 44.1 kHz float stereo to the desktop's audio: opened
// with a buffer generous enough that a busy machine never lets it run dry, kept alive across
// the loss of the audio server, asleep while there is nothing to play (so that the device may
// suspend and the program wakes for nothing). Destroying it stops it; no callback runs
// afterwards.
class AudioStream {
public:
    static constexpr int rate = 44100;
    static constexpr int channels = 2;
    // Audio queued ahead of what is heard. Under four CPU-bound loops and two programs writing
    // to disk on two cores, 50 ms runs dry now and then and 150 ms never did; the sample
    // schedule keeps every length exact whatever the latency.
    static constexpr std::chrono::milliseconds buffer{150};
    // How soon a lost stream tries again: soon, so that a cadence asked a second after the
    // server came back is heard; after a long absence less often, so that a machine without
    // any server is not woken four times a second for good.
    static constexpr std::chrono::milliseconds retry{250};
    static constexpr std::chrono::seconds longAbsence{60};
    static constexpr std::chrono::seconds slowRetry{2};

    virtual ~AudioStream() = default;

    // Any thread but the stream's: a sleeping stream plays again, and asks for frames at once.
    // Nothing happens when it is not asleep. It never waits for the stream's thread, and takes
    // no lock that a render holds: it only tells the stream's thread, which wakes the stream.
    virtual void wake() = 0;
};
