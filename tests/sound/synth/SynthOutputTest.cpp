// The embedded synthesizer on a real audio server of the test's own, which goes away and comes
// back, or refuses the stream until it has a sink: the output goes silent at once, without a
// note ever waiting for a server that is gone, says so once, and plays again by itself.
#include "sound/synth/SynthOutput.h"
#include "sound/Umidi.h"
#include "tests/support/MappedLibraries.h"
#include "tests/support/PulseServer.h"
#include "tools/harness/ChordListener.h"
#include "tools/harness/MonitorRecorder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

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
// for the sound first: after a start without any server (its socket's folders not made yet),
// as after a loss. The server is back once its null sink plays at a device's pace, which takes
// it up to two seconds after its socket answers.
TEST_F(LostServer, AChordAskedASecondAfterTheServerCameBackIsHeardWhole) {
    for (const bool startsLater : {true, false}) {
        SCOPED_TRACE(startsLater ? "the output starts before the server" : "the server is lost");
        // A server of this case's own, whose folders no start has made yet.
        PulseServer desktop;
        if (!startsLater) {
            ASSERT_TRUE(desktop.start());
        }
        const std::unique_ptr<SynthOutput> output = SynthOutput::start(
            SynthOutput::defaultSoundFont, SynthOutput::desktopAudio(), stamps.source());
        if (startsLater) {
            ASSERT_TRUE(output->awaitsServer()) << "the output gave up on the server";
        } else {
            ASSERT_TRUE(output->waitUntilReady(10s));
            desktop.kill();
        }
        QThread::msleep(2000);

        ASSERT_TRUE(desktop.start());
        const auto back = std::chrono::steady_clock::now();
        MonitorRecorder recorder;
        ASSERT_TRUE(recorder.start());
        std::this_thread::sleep_until(back + 1s);
        const double heldMs = playChord(*output, stamps);
        QThread::msleep(3000);
        recorder.stop();
        expectHeardWhole(recorder.left(), heldMs);
    }
}

namespace {

// Defers the loads, and allows them again however the test ends, for the tests after it in
// the same process.
struct DeferredLoads {
    DeferredLoads() { EmbeddedSynth::deferLoads(); }
    ~DeferredLoads() { EmbeddedSynth::allowLoads(); }
    DeferredLoads(const DeferredLoads&) = delete;
    DeferredLoads& operator=(const DeferredLoads&) = delete;
    DeferredLoads(DeferredLoads&&) = delete;
    DeferredLoads& operator=(DeferredLoads&&) = delete;
};

} // namespace

// The program holds the SoundFont's loading back until its window is painted. Until then the
// stream opens, but FluidSynth, with the libraries it brings, is not even opened; an output
// ended meanwhile ends without loading; a chord asked meanwhile (the window minimized, another
// window's replay) loads it, waits for the sound as one asked while a slow SoundFont loads, and
// is heard whole.
class DeferredLoading : public LostServer {};

TEST_F(DeferredLoading, OpensFluidSynthOnlyOnceAllowedOrAskedAndAChordAskedIsHeardWhole) {
    // Run with the others in one process, an earlier test has opened FluidSynth already.
    const bool unopened = !mapsLibrary("libfluidsynth.so");
    ASSERT_TRUE(server.start());
    const DeferredLoads deferred;
    {
        const std::unique_ptr<SynthOutput> ended = SynthOutput::start(
            SynthOutput::defaultSoundFont, SynthOutput::desktopAudio(), stamps.source());
        ASSERT_TRUE(ended->hasAudio());
    }
    if (unopened) {
        EXPECT_FALSE(mapsLibrary("libfluidsynth.so")) << "an output ended before loads loaded";
    }

    const std::unique_ptr<SynthOutput> output = SynthOutput::start(
        SynthOutput::defaultSoundFont, SynthOutput::desktopAudio(), stamps.source());
    ASSERT_TRUE(output->hasAudio());
    QThread::msleep(500);
    EXPECT_FALSE(output->waitUntilReady(0ms));
    EXPECT_EQ(output->synth(), nullptr) << "the SoundFont loaded before it was allowed";
    if (unopened) {
        EXPECT_FALSE(mapsLibrary("libfluidsynth.so")) << "FluidSynth opened before it was allowed";
    }

    MonitorRecorder recorder;
    ASSERT_TRUE(recorder.start());
    QThread::msleep(300);
    const double heldMs = playChord(*output, stamps);
    QThread::msleep(3000);
    recorder.stop();
    expectHeardWhole(recorder.left(), heldMs);
    EXPECT_TRUE(mapsLibrary("libfluidsynth.so"));
}

namespace {

// A thread's scheduling as the kernel tells it in /proc: its policy (SCHED_OTHER, SCHED_FIFO…)
// and its nice value.
struct Scheduling {
    int policy = -1;
    int nice = 0;
};

std::optional<Scheduling> schedulingOf(const QString& threadName) {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task) + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "tid (name) state ppid …": the name may hold spaces, the fields after it do not.
        const QString line = QString::fromUtf8(stat.readAll());
        const qsizetype open = line.indexOf(u'('), close = line.lastIndexOf(u')');
        if (open < 0 || close < open || line.mid(open + 1, close - open - 1) != threadName)
            continue;
        const QStringList fields = line.mid(close + 2).split(u' ');
        // Fields 19 (nice) and 41 (policy) of proc(5), counted from the state, field 3.
        if (fields.size() < 39)
            return std::nullopt;
        return Scheduling{fields[38].toInt(), fields[16].toInt()};
    }
    return std::nullopt;
}

// The diagnostics of the audio category, while it lives.
class AudioDiagnostics {
public:
    AudioDiagnostics() {
        QLoggingCategory::setFilterRules(QStringLiteral("orbelune.audio.debug=true"));
        previous_ = qInstallMessageHandler(&AudioDiagnostics::keep);
    }
    ~AudioDiagnostics() {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
    }
    AudioDiagnostics(const AudioDiagnostics&) = delete;
    AudioDiagnostics& operator=(const AudioDiagnostics&) = delete;

    static QString said() {
        const std::lock_guard lock(mutex_);
        return said_;
    }

private:
    static void keep(QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (context.category &&
            QLatin1String(context.category) == QLatin1String("orbelune.audio")) {
            const std::lock_guard lock(mutex_);
            said_ += message + u'\n';
        }
    }
    static inline std::mutex mutex_;
    static inline QString said_;
    QtMessageHandler previous_ = nullptr;
};

} // namespace

// The stream's thread runs at the priority it asks for, whoever runs the program: the
// real-time class where the user may have it, else a raised or at least the ordinary priority,
// never the lowered one of the thread that loads the SoundFont; the diagnostics say which.
TEST(AudioThread, RunsAtThePriorityItAsksForOrAnOrdinaryOneAsThisUser) {
    if (const QString why = PulseServer::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    PulseServer server;
    ASSERT_TRUE(server.start());
    const AudioDiagnostics diagnostics;
    const std::unique_ptr<SynthOutput> output = SynthOutput::start(SynthOutput::defaultSoundFont);
    ASSERT_TRUE(output->waitUntilReady(10s));

    // The library names its thread so.
    const std::optional<Scheduling> audio = schedulingOf(QStringLiteral("threaded-ml"));
    ASSERT_TRUE(audio) << "no audio thread";
    const QString said = AudioDiagnostics::said();
    const qsizetype told = said.indexOf(QStringLiteral("the audio thread has"));
    std::printf("policy %d, nice %d; %s\n", audio->policy, audio->nice,
                qUtf8Printable(said.mid(told, said.indexOf(u'\n', told) - told)));
    if (audio->policy == SCHED_FIFO) {
        EXPECT_TRUE(said.contains(QStringLiteral("the audio thread has the real-time class")))
            << said.toStdString();
        return;
    }
    EXPECT_EQ(audio->policy, SCHED_OTHER);
    EXPECT_LE(audio->nice, 0) << "the audio thread runs behind ordinary programs";
    EXPECT_TRUE(said.contains(QStringLiteral("the audio thread has nice %1").arg(audio->nice)) ||
                said.contains(QStringLiteral("the audio thread has its ordinary priority (nice %1)")
                                  .arg(audio->nice)))
        << said.toStdString();
}

// The same, as an ordinary user with no right to the real-time class nor to a raised priority
// (nobody): what a student meets, and what a test run as root never sees.
TEST(AudioThread, RunsAtAnOrdinaryPriorityForAnOrdinaryUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "run as an ordinary user already: the test above is this one";
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        GTEST_SKIP() << "setpriv is not installed";
    // A home of its own, which the user's audio server writes to.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_EQ(chown(QFile::encodeName(home.path()).constData(), 65534, 65534), 0);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("TMPDIR"), home.path());
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.remove(QStringLiteral("PULSE_SERVER"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(
        QStringLiteral("setpriv"),
        {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
         QStringLiteral("--clear-groups"), QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
         QStringLiteral(
             "--gtest_filter=AudioThread.RunsAtThePriorityItAsksForOrAnOrdinaryOneAsThisUser")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("its ordinary priority (nice 0)")))
        << output.toStdString();
}
