#pragma once

#include <chrono>

// How the audio thread tells another thread that something changed, without ever waiting: a
// ring is one write to an event counter of the kernel's, which never blocks, takes no lock of
// the program's and allocates nothing. The other side waits for a ring, or watches the
// descriptor in its event loop.
class Doorbell {
public:
    Doorbell();
    ~Doorbell();
    Doorbell(const Doorbell&) = delete;
    Doorbell& operator=(const Doorbell&) = delete;

    // Any thread, the audio thread included.
    void ring();
    // Any other thread: waits up to `limit` for a ring since the last answer; true when there
    // was one, which is answered.
    bool wait(std::chrono::milliseconds limit);
    // Any other thread: answers the rings so far, without waiting.
    void answer();
    // The descriptor that becomes readable at a ring, for an event loop to watch.
    int descriptor() const { return fd_; }

private:
    int fd_;
};
