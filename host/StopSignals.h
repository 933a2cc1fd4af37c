#pragma once

#include "host/Descriptor.h"

#include <QSocketNotifier>

#include <csignal>
#include <functional>
#include <memory>

// The signals that ask the program to end: SIGTERM (the end of the session, a shutdown),
// SIGHUP (its terminal closed) and SIGINT (Ctrl+C). While this object lives, none of them ends
// the program at once: each is handed to the event loop of the thread that made the object,
// where the program can save its work and end as it chooses. A signal that the program was
// started with ignored (nohup ignores SIGHUP) stays ignored.
//
// Nothing but the writing of the signal's number into a pipe happens in the signal handler,
// which is all that is safe there; the event loop reads the pipe.
class StopSignals {
public:
    explicit StopSignals(std::function<void(int signal)> stop);
    // The former dispositions of the signals come back.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signals handled, in the order above.
    static constexpr int handled[] = {SIGTERM, SIGHUP, SIGINT};

private:
    void readPipe();

    std::function<void(int)> stop_;
    Descriptor readEnd_;
    Descriptor writeEnd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    struct Former;
    std::unique_ptr<Former> former_;
};
