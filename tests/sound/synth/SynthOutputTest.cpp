// The embedded synthesizer on a real audio server of the test's own, which goes away and comes
// back, or refuses the stream until it has a sink: the output goes silent at once, without a
// note ever waiting for a server that is gone, says so once, and plays again by itself.
#include "sound/synth/SynthOutput.h"
#include "sound/Umidi.h"
#include "tests/support/PulseServer.h"
#include "tools/harness/ChordListener.h"
#include "tools/harness/MonitorRecorder.h"

#include <gtest/gtest.h>

#include <QThread>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

const ChordListener::Notes chord = {60, 64, 67};

// The notes as the port sends them.
ShortMessage noteOn(int note) {
    return ShortMessage::make(ShortMessage::NoteOn, 1, note, MidiMessage::velocity);
}
ShortMessage noteOff(int note) { return ShortMessage::make(ShortMessage::NoteOff, 1, note); }

// The moments the output stamps the messages with, as it sends them: how long a chord was held
// is told by them, not by the test's thread, which a busy machine may hold up between taking
// the time and sending the notes.
class Stamps {
public:
    SynthOutput::TimeSource source() {
        return [this] {
            taken_.push_back(SynthOutput::steadyNow());
            return taken_.back();
        };
    }
    std::size_t count() const { return taken_.size(); }
    SynthOutput::Time at(std::size_t k) const { return taken_.at(k); }

private:
    std::vector<SynthOutput::Time> taken_; // the sending thread's alone
};

// Plays the chord for half a second, as the port does; gives how long it was held as sent, in
// milliseconds. A sleep on a busy machine may end late, and the sound follows what was sent.
double playChord(MidiOutput& output, const Stamps& stamps) {
    const std::size_t on = stamps.count();
    for (int note : chord)
        output.send(noteOn(note));
    QThread::msleep(500);
    const std::size_t off = stamps.count();
    for (int note : chord)
        output.send(noteOff(note));
    return std::chrono::duration<double, std::milli>(stamps.at(off) - stamps.at(on)).count();
}

// How long sending the chord's notes takes, in milliseconds.
double notesOnTake(MidiOutput& output) {
    const auto start = std::chrono::steady_clock::now();
    for (int note : chord)
        output.send(noteOn(note));
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Whether the recording holds the chord, whole: one attack, the chord's own sound, and its
// release as long after as it was held.
void expectHeardWhole(const std::vector<float>& audio, double heldMs) {
    const ChordListener listener(audio);
    const std::vector<std::int64_t> attacks = listener.attacks();
    ASSERT_EQ(attacks.size(), 1u) << audio.size() / 44100.0 << " s recorded";
    const std::int64_t onset = listener.onset(chord, attacks[0]);
    EXPECT_GT(listener.match(chord, onset, 0, 4096).fit, 0.9);
    const std::int64_t release = listener.release(chord, onset, std::llround(heldMs * 44.1));
    ASSERT_GE(release, 0) << "the chord's release is not in the recording (held " << heldMs
                          << " ms)";
    EXPECT_NEAR(double(release - onset) * 1000 / 44100, heldMs, 4);
}

} // namespace

class LostServer : public testing::Test {
protected:
    void SetUp() override {
        if (const QString why = PulseServer::unavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }
    PulseServer server;
    Stamps stamps;
};

TEST_F(LostServer, GoesSilentWithoutWaitingThenComesBackByItselfAndPlaysWhole) {
    ASSERT_TRUE(server.start());
    testing::internal::CaptureStderr();
    const std::unique_ptr<SynthOutput> output = SynthOutput::start(
        SynthOutput::defaultSoundFont, SynthOutput::desktopAudio(), stamps.source());
    ASSERT_TRUE(output->hasAudio());
    ASSERT_TRUE(output->waitUntilReady(10s));

    // Gone while a chord sounds: the chord's end and the next notes go nowhere, at once.
    for (int note : chord)
        output->send(noteOn(note));
    server.kill();
    QThread::msleep(300);
    for (int note : chord)
        output->send(noteOff(note));
    EXPECT_FALSE(output->waitUntilReady(0ms));
    EXPECT_LT(notesOnTake(*output), 100) << "a note waits for a server that is gone";

    // Back: the stream returns by itself, and a chord is heard whole on the new server.
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(output->waitUntilReady(3s)) << "the sound did not come back";
    MonitorRecorder recorder;
    ASSERT_TRUE(recorder.start());
    QThread::msleep(300);
    const double heldMs = playChord(*output, stamps);
    QThread::msleep(3500);
    recorder.stop();
    const std::string said = testing::internal::GetCapturedStderr();
    expectHeardWhole(recorder.left(), heldMs);

    EXPECT_EQ(QString::fromStdString(said).count(QStringLiteral("le son est coupé")), 1) << said;
    EXPECT_EQ(QString::fromStdString(said).count(QStringLiteral("le son est rétabli")), 1) << said;
}

TEST_F(LostServer, AServerThatRefusesTheStreamIsSaidOnceAndPlaysOnceItCan) {
    ASSERT_TRUE(server.start(false));
    testing::internal::CaptureStderr();
    const std::unique_ptr<SynthOutput> output = SynthOutput::start(
        SynthOutput::defaultSoundFont, SynthOutput::desktopAudio(), stamps.source());
    ASSERT_TRUE(output->hasAudio()) << "the server answers: the sound is on its way";
    QThread::msleep(1000);
    EXPECT_FALSE(output->waitUntilReady(0ms));
    EXPECT_LT(notesOnTake(*output), 100);

    ASSERT_TRUE(server.addSink());
    EXPECT_TRUE(output->waitUntilReady(3s)) << "the sound did not begin once it could";
    const QString said = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(said.count(QStringLiteral("le serveur audio refuse le flux")), 1)
        << said.toStdString();
    EXPECT_EQ(said.count(QStringLiteral("le son est rétabli")), 1) << said.toStdString();
}

// Whether the program's stream is corked on the server, as `pactl list sink-inputs` says of it.
bool corked(const PulseServer& server) {
    const QString inputs =
        server.pactlOutput({QStringLiteral("list"), QStringLiteral("sink-inputs")});
    for (const QString& input : inputs.split(QStringLiteral("Sink Input #")))
        if (input.contains(QStringLiteral("application.name = \"Orbelune\"")))
            return input.contains(QStringLiteral("Corked: yes"));
    ADD_FAILURE() << "no stream of the program on the server: " << inputs.toStdString();
    return false;
}

// A few seconds after the last sound the stream sleeps (corked: the server's sink may suspend
// and the program is not woken), and the next chord wakes it and is heard whole.
TEST_F(LostServer, TheStreamSleepsWhenNothingSoundsAndTheNextChordIsHeardWhole) {
    ASSERT_TRUE(server.start());
    const std::unique_ptr<SynthOutput> output = SynthOutput::start(
        SynthOutput::defaultSoundFont, SynthOutput::desktopAudio(), stamps.source());
    ASSERT_TRUE(output->waitUntilReady(10s));
    playChord(*output, stamps);
    QThread::msleep(1000);
    EXPECT_FALSE(corked(server)) << "asleep while the chord still rings";
    const auto asleep = [&] {
        for (int k = 0; k < 100; ++k, QThread::msleep(100))
            if (corked(server))
                return true;
        return false;
    };
    ASSERT_TRUE(asleep()) << "the stream never sleeps";

    MonitorRecorder recorder;
    ASSERT_TRUE(recorder.start());
    QThread::msleep(300);
    const double heldMs = playChord(*output, stamps);
    EXPECT_FALSE(corked(server)) << "the chord did not wake the stream";
    QThread::msleep(3000);
    recorder.stop();
    expectHeardWhole(recorder.left(), heldMs);
}

// A chord asked a second after the server came back is heard whole, without anything waiting
// for the sound first. The server is back once its null sink plays at a device's pace, which
// takes it up to two seconds after its socket answers.
TEST_F(LostServer, AChordAskedASecondAfterTheServerCameBackIsHeardWhole) {
    ASSERT_TRUE(server.start());
    const std::unique_ptr<SynthOutput> output = SynthOutput::start(
        SynthOutput::defaultSoundFont, SynthOutput::desktopAudio(), stamps.source());
    ASSERT_TRUE(output->waitUntilReady(10s));
    server.kill();
    QThread::msleep(2000);

    ASSERT_TRUE(server.start());
    const auto back = std::chrono::steady_clock::now();
    MonitorRecorder recorder;
    ASSERT_TRUE(recorder.start());
    std::this_thread::sleep_until(back + 1s);
    const double heldMs = playChord(*output, stamps);
    QThread::msleep(3000);
    recorder.stop();
    expectHeardWhole(recorder.left(), heldMs);
}
