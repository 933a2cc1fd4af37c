// The signals that ask the program to end reach its event loop, from whichever thread they hit,
// and the program decides how to end; without the object, they end it as before.
#include "host/StopSignals.h"
#include "host/Error.h"
#include "tests/support/ChildProcess.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// The event loop runs until a signal reaches it, or at most a minute (a lost signal then fails
// the test rather than hanging it).
int loopUntilStopped() {
    QTimer::singleShot(60000, [] { QCoreApplication::exit(1); });
    return QCoreApplication::exec();
}

// The application object of a test's process, or of one of its children.
struct Application {
    int argc = 1;
    char name[18] = "stop_signals_test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
};

} // namespace

TEST(StopSignals, EachReachesTheEventLoopWhereverItIsDelivered) {
    const Application application;
    // As a program started from the desktop has them, whatever started the tests.
    for (const int signal : StopSignals::handled)
        std::signal(signal, SIG_DFL);
    std::vector<int> received;
    StopSignals stop([&received](int signal) {
        received.push_back(signal);
        QCoreApplication::exit(0);
    });
    for (const int signal : StopSignals::handled) {
        // Once on this thread, once sent to the process from another thread, which the system
        // may hand to any of its threads.
        ::raise(signal);
        EXPECT_EQ(loopUntilStopped(), 0) << signal;
        std::thread([signal] { ::kill(::getpid(), signal); }).join();
        EXPECT_EQ(loopUntilStopped(), 0) << signal;
    }
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGTERM, SIGHUP, SIGHUP, SIGINT, SIGINT}));
}

TEST(StopSignals, WithoutTheObjectTheSignalsEndTheProgramAsBefore) {
    for (const int signal : StopSignals::handled) {
        ChildProcess child([signal] {
            const Application application;
            std::signal(signal, SIG_DFL);
            {
                const StopSignals stop([](int) {});
            }
            ::raise(signal);
        });
        EXPECT_EQ(child.wait(), QStringLiteral("killed by signal %1").arg(signal));
    }
}

// Started with a signal ignored (nohup ignores SIGHUP), the program keeps ignoring it: whoever
// started it wants it to outlive its terminal.
TEST(StopSignals, ASignalIgnoredAtTheStartStaysIgnored) {
    for (const int signal : StopSignals::handled) {
        ChildProcess child([signal] {
            const Application application;
            std::signal(signal, SIG_IGN);
            bool stopped = false;
            const StopSignals stop([&stopped](int) { stopped = true; });
            ::raise(signal);
            QCoreApplication::processEvents();
            if (stopped)
                throw Error(QStringLiteral("handled"));
        });
        EXPECT_EQ(child.wait(), QString()) << signal;
    }
}
