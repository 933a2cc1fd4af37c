// The ALSA path, for machines without an audio server, driven here through ALSA's own plugin
// for a PulseAudio server of the test's own (the machine has no sound card): it plays what it
// is given, says when the device fails, and plays again once the device is back.
#include "sound/stream/AlsaStream.h"
#include "tests/support/PulseServer.h"
#include "tools/harness/ChordListener.h"
#include "tools/harness/MonitorRecorder.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <cmath>
#include <numbers>

namespace {

// A sine of 440 Hz, and what the stream tells of itself.
struct Tone {
    AudioCallbacks callbacks() {
        return {[this](float* stereo, int frames, AudioCallbacks::Time) {
                    for (int i = 0; i < frames; ++i, ++phase) {
                        const float v = 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi *
                                                                           440 * phase / 44100.0));
                        stereo[2 * i] = stereo[2 * i + 1] = v;
                    }
                    rendered += frames;
                    return true;
                },
                [this] { ++starts; }, [this](const QString&) { ++losses; }};
    }
    std::atomic<long> rendered{0};
    std::atomic<int> starts{0}, losses{0};
    long phase = 0;
};

// Waits as long as a loaded machine may need, and no longer than the condition takes.
bool waitFor(const std::function<bool()>& condition) {
    for (int k = 0; k < 600 && !condition(); ++k)
        QThread::msleep(50);
    return condition();
}

} // namespace

TEST(AlsaStream, ADeviceThatDoesNotExistGivesNoStreamAndSaysWhy) {
    Tone tone;
    QString why;
    EXPECT_EQ(AlsaStream::open(tone.callbacks(), QStringLiteral("orbelune_no_such_device"), &why),
              nullptr);
    EXPECT_TRUE(why.contains(QStringLiteral("orbelune_no_such_device"))) << why.toStdString();
}

TEST(AlsaStream, PlaysWhatItIsGivenAndComesBackAfterTheDeviceFailed) {
    if (const QString why = PulseServer::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    PulseServer server;
    ASSERT_TRUE(server.start());
    Tone tone;
    QString why;
    const auto stream = AlsaStream::open(tone.callbacks(), QStringLiteral("pulse"), &why);
    if (!stream)
        GTEST_SKIP() << "no ALSA plugin for PulseAudio: " << why.toStdString();

    MonitorRecorder recorder;
    ASSERT_TRUE(recorder.start());
    QThread::msleep(1500);
    recorder.stop();
    EXPECT_EQ(tone.starts, 1);
    const ChordListener heard(recorder.left());
    const std::int64_t end = static_cast<std::int64_t>(heard.audio().size());
    ASSERT_GT(end, 44100 / 2);
    EXPECT_GT(heard.level(end / 2, end), -20) << "the tone reaches the server";

    server.kill();
    EXPECT_TRUE(waitFor([&] { return tone.losses > 0; })) << "the failure is said";
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(waitFor([&] { return tone.starts >= 2; })) << "the device is opened again";
    const long before = tone.rendered;
    EXPECT_TRUE(waitFor([&] { return tone.rendered > before + 44100 / 2; })) << "and played again";
}
