#pragma once

#include "host/Descriptor.h"
#include "host/Doorbell.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class QObject;

// A thread of the program's own beside the window's, for work that may wait (a server, a disk,
// a large file), so that the window's thread never does. It has the shape every such thread
// of the program has: started with its body, rung when there is something new for it, stopped
// and waited for by its owner, and an exception its body lets out caught on the thread and
// told on the thread that made it, the program going on without it.
//
// Its stop is one descriptor that the body's waits watch beside their own (a server's socket),
// so that a thread told to stop is never held by what it waits for; the same descriptor also
// becomes readable at a deadline set for the thread's waits.
//
// Made and ended on one thread, which runs an event loop to hear of a failure; the body runs
// on the new thread; ring() and stop() from any thread.
class BackgroundThread {
public:
    using Body = std::function<void(BackgroundThread&)>;
    // Told on the making thread with the failure's text, in French.
    using Failed = std::function<void(const QString& failure)>;

    // Starts `body` on a thread named `name` (as a debugger and /proc show it, 15 bytes at
    // most). Without `failed`, a failure is one line on standard error.
    BackgroundThread(const char* name, Body body, Failed failed = {});
    // Stops the thread and waits for its body to return.
    ~BackgroundThread();
    BackgroundThread(const BackgroundThread&) = delete;
    BackgroundThread& operator=(const BackgroundThread&) = delete;

    // Something new for the body: its wait under way, or its next one, returns.
    void ring();
    // From now on stopping() is true, the stop descriptor readable and every wait returns at
    // once. Does not wait for the body.
    void stop();

    // The body's side.

    bool stopping() const;
    // Waits up to `limit` for a ring since the last wait, or the stop; false once stopping.
    bool waitForRing(std::chrono::milliseconds limit);
    // Readable once the thread must stop, or its deadline has passed: for the body's own
    // waits to watch beside what they wait for.
    int stopDescriptor() const;
    // The stop descriptor also becomes readable `fromNow` from now, until set again; false once
    // stopping. The deadline does not make stopping() true.
    bool setDeadline(std::chrono::nanoseconds fromNow);
    // Whether the deadline has passed; a deadline set again starts anew.
    bool pastDeadline() const;

    // The text of the exception being handled, for a failure's line: an Error's message, the
    // what() of any other exception.
    static QString failureText(std::exception_ptr failure);

private:
    void run(const Body& body);

    Doorbell rings_;
    // A timer of the kernel's: armed to fire at once by the stop, or at the deadline, and never
    // read, so that it stays readable.
    Descriptor stop_;
    std::atomic<bool> stopping_{false};
    Failed failed_;
    // Lives on the making thread: a failure is posted to it, and dropped with it.
    std::unique_ptr<QObject> teller_;
    std::thread thread_;
};
