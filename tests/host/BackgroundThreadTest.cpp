// The one shape of the program's background threads: a ring wakes the body, the stop ends its
// waits (its own on the stop descriptor included) however late it comes, a deadline ends the
// body's own waits without stopping it, and whatever the body throws is told on the thread
// that made it.
#include "host/BackgroundThread.h"

#include "host/Error.h"
#include "host/UserNotice.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <future>
#include <optional>
#include <stdexcept>

#include <poll.h>

namespace {

using std::chrono::hours;
using std::chrono::milliseconds;

// Waits on the stop descriptor alone, as a wait for a server does beside its socket.
void waitOnStopDescriptor(const BackgroundThread& thread) {
    pollfd watched{thread.stopDescriptor(), POLLIN, 0};
    while (::poll(&watched, 1, -1) <= 0) {
    }
}

// Runs the toolkit's event loop until `done`, as the window's thread does.
template <typename Done> void runEventsUntil(Done done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

struct Application {
    int argc = 1;
    char name[16] = "host_tests";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
};

} // namespace

TEST(BackgroundThread, ARingWakesTheBodyAndTheStopEndsItsOwnWaits) {
    std::promise<void> rung;
    std::promise<bool> stoppedSeen;
    {
        BackgroundThread thread("essai", [&](BackgroundThread& self) {
            self.waitForRing(hours(1));
            rung.set_value();
            waitOnStopDescriptor(self);
            stoppedSeen.set_value(self.stopping());
        });
        thread.ring();
        rung.get_future().wait();
    }
    EXPECT_TRUE(stoppedSeen.get_future().get());
}

// The stop comes before the body waits: the wait does not miss it.
TEST(BackgroundThread, AStopBeforeTheWaitIsNotMissed) {
    std::promise<void> stopped;
    std::promise<bool> waited;
    std::optional<BackgroundThread> thread;
    thread.emplace("essai", [&](BackgroundThread& self) {
        stopped.get_future().wait();
        waited.set_value(self.waitForRing(hours(1)));
    });
    thread->stop();
    stopped.set_value();
    EXPECT_FALSE(waited.get_future().get());
    thread.reset();
}

TEST(BackgroundThread, ADeadlineEndsTheBodysOwnWaitsWithoutStoppingIt) {
    struct Seen {
        bool past = false;
        bool stopping = true;
        bool pastOnceSetAgain = true;
        bool wokenByTheRing = false;
    };
    std::promise<Seen> seen;
    std::promise<void> waitingForRing;
    std::promise<void> ringDone;
    BackgroundThread thread("essai", [&](BackgroundThread& self) {
        Seen s;
        self.setDeadline(milliseconds(20));
        waitOnStopDescriptor(self);
        s.past = self.pastDeadline();
        s.stopping = self.stopping();
        self.setDeadline(hours(1));
        s.pastOnceSetAgain = self.pastDeadline();
        // A deadline passed does not end a wait for a ring.
        self.setDeadline(milliseconds(0));
        waitingForRing.set_value();
        s.wokenByTheRing = self.waitForRing(hours(1));
        seen.set_value(s);
    });
    waitingForRing.get_future().wait();
    thread.ring();
    const Seen s = seen.get_future().get();
    EXPECT_TRUE(s.past);
    EXPECT_FALSE(s.stopping);
    EXPECT_FALSE(s.pastOnceSetAgain);
    EXPECT_TRUE(s.wokenByTheRing);
}

TEST(BackgroundThread, WhatTheBodyThrowsIsToldOnTheMakingThread) {
    const Application application;
    const struct {
        const char* label;
        std::function<void()> fault;
        QString told;
    } cases[] = {
        {"the program's error", [] { throw Error(QStringLiteral("le disque est plein")); },
         QStringLiteral("le disque est plein")},
        {"the library's exception", [] { throw std::out_of_range("map::at"); },
         QStringLiteral("erreur inattendue (map::at)")},
        {"no exception class", [] { throw 3; }, QStringLiteral("erreur inattendue")},
    };
    for (const auto& c : cases) {
        std::optional<QString> told;
        QThread* toldOn = nullptr;
        BackgroundThread thread(
            "essai", [&c](BackgroundThread&) { c.fault(); },
            [&](const QString& failure) {
                told = failure;
                toldOn = QThread::currentThread();
            });
        runEventsUntil([&told] { return told.has_value(); });
        EXPECT_EQ(told, c.told) << c.label;
        EXPECT_EQ(toldOn, QThread::currentThread()) << c.label;
    }
}

TEST(BackgroundThread, WithoutAListenerAFailureIsALineForTheUser) {
    const Application application;
    std::optional<QString> line;
    tellDesktopToo([&line](const QString& told) { line = told; });
    {
        BackgroundThread thread("essai", [](BackgroundThread&) {
            throw Error(QStringLiteral("le fichier est illisible"));
        });
        runEventsUntil([&line] { return line.has_value(); });
    }
    tellDesktopToo({});
    EXPECT_EQ(line, QStringLiteral("le fichier est illisible"));
}
