// The desktop never takes the program for hung while a note waits for the sound to be ready
// (up to 10 s on the window's thread, right after start-up or when the audio server has just
// come): the window answers the window manager's ping (_NET_WM_PING) at once, on the test
// command's display, while a click made meanwhile is handled only once the note has gone out,
// as during a cadence. The sound is held back by a stream of the test's own, which plays only
// when the test says so.
#include "sound/Umidi.h"
#include "sound/synth/SynthOutput.h"
#include "tests/support/WindowManagerPing.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// A stream that asks for nothing until `play` is set, then for a period every 5 ms, as an
// audio server would, from a thread of its own.
class HeldStream : public AudioStream {
public:
    HeldStream(AudioCallbacks callbacks, std::shared_ptr<std::atomic<bool>> play)
        : thread_([this, callbacks = std::move(callbacks), play = std::move(play)] {
              bool started = false;
              std::vector<float> period(2 * 256);
              while (!stopping_) {
                  if (*play) {
                      if (!std::exchange(started, true))
                          callbacks.started();
                      callbacks.render(period.data(), 256, AudioCallbacks::now());
                  }
                  std::this_thread::sleep_for(5ms);
              }
          }) {}
    ~HeldStream() override {
        stopping_ = true;
        thread_.join();
    }
    HeldStream(const HeldStream&) = delete;
    HeldStream& operator=(const HeldStream&) = delete;
    void wake() override {}

private:
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// A window that notes when it was clicked.
class ClickedWindow : public QWindow {
public:
    std::optional<Steady::time_point> pressed;

protected:
    void mousePressEvent(QMouseEvent*) override { pressed = Steady::now(); }
};

bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace

TEST(ReadinessWait, theWindowAnswersThePingWhileANoteWaitsAndTheClickWaitsForTheNote) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no display: the test command gives one";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    WindowManagerPing manager;
    ASSERT_TRUE(manager.connected());
    qputenv("QT_QPA_PLATFORM", "xcb");
    int argc = 1;
    char name[] = "synth_readiness_tests";
    char* argv[] = {name, nullptr};
    const QGuiApplication app(argc, argv);

    ClickedWindow window;
    window.resize(200, 200);
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.isExposed(); })) << "the window never showed";
    const auto id = static_cast<xcb_window_t>(window.winId());
    ASSERT_TRUE(manager.announced(id)) << "the window does not list _NET_WM_PING";

    auto play = std::make_shared<std::atomic<bool>>(false);
    const std::unique_ptr<SynthOutput> output = SynthOutput::start(
        SynthOutput::defaultSoundFont,
        [play](AudioCallbacks callbacks, QString*) -> std::unique_ptr<AudioStream> {
            return std::make_unique<HeldStream>(std::move(callbacks), play);
        });
    ASSERT_TRUE(output->hasAudio());
    // Loaded: what is held back is the stream alone.
    ASSERT_TRUE(waitFor([&] { return output->synth() != nullptr; }));

    // The window manager's side, while the note waits on this thread: pings a second apart,
    // a click between them, then the sound is let through.
    std::optional<Steady::duration> answers[2];
    Steady::time_point clicked;
    std::thread desktop([&] {
        std::this_thread::sleep_for(500ms);
        answers[0] = manager.ping(id, 1, 5s);
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QStringLiteral("--window"),
                           QString::number(id), QStringLiteral("100"), QStringLiteral("100"),
                           QStringLiteral("click"), QStringLiteral("1")});
        clicked = Steady::now();
        std::this_thread::sleep_for(500ms);
        answers[1] = manager.ping(id, 2, 5s);
        std::this_thread::sleep_for(500ms);
        *play = true;
    });
    const Steady::time_point asked = Steady::now();
    output->send(ShortMessage::make(ShortMessage::NoteOn, 1, 60, MidiMessage::velocity));
    const Steady::time_point sent = Steady::now();
    desktop.join();

    EXPECT_TRUE(output->waitUntilReady(0ms)) << "the note went out without the sound";
    EXPECT_GT(sent - asked, 1500ms) << "the note did not wait for the sound";
    for (const std::optional<Steady::duration>& answer : answers) {
        ASSERT_TRUE(answer) << "no answer to the ping within 5 s";
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*answer);
        std::printf("ping during the wait: answered after %lld ms\n",
                    static_cast<long long>(ms.count()));
        EXPECT_LT(ms, 1s) << "answered after " << ms.count() << " ms";
    }
    EXPECT_FALSE(window.pressed && *window.pressed < sent) << "the click came inside the wait";
    ASSERT_TRUE(waitFor([&] { return window.pressed.has_value(); }))
        << "the click was never handled";
    EXPECT_GT(clicked, asked);
}
