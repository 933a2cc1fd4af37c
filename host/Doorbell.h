#pragma once

#include "host/Descriptor.h"

#include <chrono>

// How a thread tells another that something changed, without ever waiting: a ring is one write
// to an event counter of the kernel's, which never blocks, takes no lock of the program's and
// allocates nothing, so that even the audio thread may ring. The other side waits for a ring,
// or watches the descriptor in its event loop or beside other descriptors.
class Doorbell {
public:
    Doorbell();

    // Any thread, the audio thread included.
    void ring();
    // Any other thread: waits up to `limit` for a ring since the last answer; true when there
    // was one, which is answered.
    bool wait(std::chrono::milliseconds limit);
    // Any other thread: answers the rings so far, without waiting.
    void answer();
    // The descriptor that becomes readable at a ring, for an event loop to watch.
    int descriptor() const { return fd_.get(); }

private:
    Descriptor fd_;
};
