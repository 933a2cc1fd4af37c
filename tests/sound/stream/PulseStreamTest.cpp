// The stream on a PulseAudio server of the test's own, as the window's thread meets it: waking
// it never waits for the audio thread, even one held inside a render, and a stream asleep
// plays again at a wake however soon after it fell asleep. A server that takes the connection
// and never answers is waited for no longer than its deadline. The audio thread, which watches
// the server's socket folder, sleeps while the stream does, once the server came or came back.
#include "sound/stream/PulseStream.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/PulseServer.h"
#include "tests/support/SilentServer.h"

#include <gtest/gtest.h>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>

#include <pthread.h>
#include <time.h>

using namespace std::chrono_literals;

namespace {

// Silence, and what the test asks of the renders: to hold the audio thread inside one, or to
// let the stream sleep.
struct Renders {
    AudioCallbacks callbacks() {
        return {[this](float* stereo, int frames, AudioCallbacks::Time) {
                    std::fill(stereo, stereo + 2 * static_cast<std::ptrdiff_t>(frames), 0.0f);
                    clockid_t clock{};
                    if (pthread_getcpuclockid(pthread_self(), &clock) == 0)
                        audioThreadClock = clock;
                    ++count;
                    // As the sound does: whether it has more to play is known before it renders.
                    const bool more = !sleep;
                    if (hold.exchange(false)) {
                        held = true;
                        // Long enough that a wake waiting for the render could not hide it.
                        const auto until = std::chrono::steady_clock::now() + 3s;
                        while (!release && std::chrono::steady_clock::now() < until)
                            std::this_thread::sleep_for(1ms);
                        held = false;
                    }
                    return more;
                },
                {},
                {}};
    }
    // The time the audio thread has run, on the processor.
    std::chrono::nanoseconds audioThreadTime() const {
        timespec t{};
        clock_gettime(audioThreadClock, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    }
    std::atomic<clockid_t> audioThreadClock{};
    std::atomic<long> count{0};
    std::atomic<bool> hold{false}, held{false}, release{false}, sleep{false};
};

bool waitFor(const std::function<bool()>& condition) {
    for (int k = 0; k < 600 && !condition(); ++k)
        QThread::msleep(50);
    return condition();
}

class StreamWake : public testing::Test {
protected:
    void SetUp() override {
        if (const QString why = PulseServer::unavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(server.start());
        QString why;
        stream = PulseStream::open(renders.callbacks(), &why);
        ASSERT_TRUE(stream) << why.toStdString();
        ASSERT_TRUE(waitFor([&] { return renders.count > 0; })) << "the stream never renders";
    }
    PulseServer server;
    Renders renders;
    std::unique_ptr<PulseStream> stream;
};

} // namespace

// The window's thread wakes the stream after every note it sends: while the audio thread is
// held inside a render, a hundred wakes return at once, and the render was never waited for.
TEST_F(StreamWake, AWakeNeverWaitsForTheRender) {
    renders.hold = true;
    ASSERT_TRUE(waitFor([&] { return renders.held.load(); })) << "no render was held";
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < 100; ++k)
        stream->wake();
    const auto took = std::chrono::steady_clock::now() - start;
    const bool stillHeld = renders.held;
    renders.release = true;
    EXPECT_TRUE(stillHeld) << "the wakes waited for the render to end";
    EXPECT_LT(took, 500ms);
}

// A stream asleep plays again at the next wake, and so does one that fell asleep just after a
// wake was rung: the ring waits for the audio thread, which answers it once the render is over.
TEST_F(StreamWake, AStreamAsleepPlaysAgainAtAWakeEvenOneRungAsItFellAsleep) {
    for (const bool rungDuringTheRender : {false, true}) {
        SCOPED_TRACE(rungDuringTheRender ? "rung during the last render" : "rung once asleep");
        renders.release = false;
        renders.sleep = true;
        renders.hold = rungDuringTheRender;
        if (rungDuringTheRender) {
            ASSERT_TRUE(waitFor([&] { return renders.held.load(); }));
            // The held render lets the stream sleep; the note sent meanwhile wakes it.
            renders.sleep = false;
            stream->wake();
            renders.release = true;
            const long after = renders.count;
            EXPECT_TRUE(waitFor([&] { return renders.count > after + 10; }))
                << "the stream slept through the wake";
            continue;
        }
        // Asleep: no render for half a second.
        long before = -1;
        ASSERT_TRUE(waitFor([&] {
            const long now = renders.count;
            QThread::msleep(500);
            return std::exchange(before, now) == now && renders.count == now;
        })) << "the stream never sleeps";
        renders.sleep = false;
        const long asleep = renders.count;
        stream->wake();
        EXPECT_TRUE(waitFor([&] { return renders.count > asleep + 10; }))
            << "the wake did not play the stream again";
    }
}

// The stream asleep, the audio thread waits for a wake, a server's message or the socket
// folder's change, and runs for nothing else: after the server came (its runtime folder and
// socket made where nothing was) or came back (the folder gone with it, and made again), it
// once handled its own removal of the folder's watch as a change, without end, and spun a
// processor in real time for the rest of the session.
TEST(SocketWatch, TheAudioThreadSleepsWithTheStreamOnceTheServerCameOrCameBack) {
    if (const QString why = PulseServer::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    for (const bool cameBack : {false, true}) {
        SCOPED_TRACE(cameBack ? "the server came back" : "the server came after the stream");
        PulseServer server;
        Renders renders;
        std::unique_ptr<PulseStream> stream;
        if (cameBack) {
            ASSERT_TRUE(server.start());
            stream = PulseStream::open(renders.callbacks());
            ASSERT_TRUE(stream);
            ASSERT_TRUE(waitFor([&] { return renders.count > 0; })) << "the stream never renders";
            server.kill();
        } else {
            stream = PulseStream::awaitServer(renders.callbacks(), QStringLiteral("pas encore"));
            ASSERT_TRUE(stream);
        }
        const long before = renders.count;
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(waitFor([&] { return renders.count > before; })) << "the stream never plays";
        renders.sleep = true;
        // Asleep: no render for half a second.
        long last = -1;
        ASSERT_TRUE(waitFor([&] {
            const long now = renders.count;
            QThread::msleep(500);
            return std::exchange(last, now) == now && renders.count == now;
        })) << "the stream never sleeps";
        const auto ran = renders.audioThreadTime();
        QThread::msleep(1000);
        // A thread that only sleeps runs some microseconds a second; one that spins, the
        // second whole, however busy the machine.
        EXPECT_LT(renders.audioThreadTime() - ran, 100ms);
    }
}

// A server that hangs (its socket takes the connection, nothing answers): the stream opens
// within its deadline, as one that waits for its server, and says why once.
TEST(SilentAudioServer, IsWaitedForNoLongerThanTheDeadlineThenAwaitedAsAfterALoss) {
    const SilentServer silent(QStringLiteral("native"));
    const EnvironmentVariable named("PULSE_SERVER", "unix:" + silent.socket().toUtf8());
    std::atomic<int> losses{0};
    const auto start = std::chrono::steady_clock::now();
    QString why;
    const std::unique_ptr<PulseStream> stream =
        PulseStream::open({[](float*, int, AudioCallbacks::Time) { return true; },
                           {},
                           [&](const QString&) { ++losses; }},
                          &why);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(stream) << why.toStdString();
    EXPECT_TRUE(why.contains(QStringLiteral("ne répond pas"))) << why.toStdString();
    EXPECT_GE(took, PulseStream::answerAtMost - 100ms);
    EXPECT_LT(took, PulseStream::answerAtMost + 3s);
    EXPECT_EQ(losses, 1);
    // Its attempts in the background end by the same deadline: one more is said lost.
    EXPECT_TRUE(waitFor([&] { return losses >= 2; }));
}
