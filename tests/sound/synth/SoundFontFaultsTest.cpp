// Any file given as a SoundFont: a faulty one is refused with its reason, quickly and without
// a large allocation, before anything plays; a strange but sound one loads in bounded memory.
// Each file is made here, in a temporary folder; the large ones are sparse.
#include "host/RealClock.h"
#include "sound/Umidi.h"
#include "sound/synth/EmbeddedSynth.h"
#include "sound/synth/HostMidiOutputs.h"
#include "sound/synth/SoundFontFile.h"
#include "sound/synth/SoundFontSubset.h"
#include "sound/synth/SynthOutput.h"
#include "tests/support/TinySoundFont.h"

#include <gtest/gtest.h>

#include <fluidsynth.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace SoundFontBytes;

namespace {

class SoundFontFaults : public ::testing::Test {
protected:
    QString write(const QString& file, const QByteArray& bytes, qint64 sparseSize = 0) {
        const QString path = folder_.filePath(file);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        // The rest of the file reads as zeros and takes no room on the disk.
        if (sparseSize) {
            EXPECT_TRUE(out.resize(sparseSize));
        }
        return path;
    }

    QTemporaryDir folder_;
};

// The loudest sample of middle C played on the piano that the subset takes from the file.
float peakOfPiano(const QString& file) {
    const std::optional<SoundFontSubset> piano = SoundFontSubset::of(file);
    if (!piano)
        return 0;
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = new_fluid_synth(settings);
    const int id = piano->loadInto(synth, settings);
    float peak = 0;
    if (id != FLUID_FAILED && fluid_synth_program_select(synth, 0, id, 0, 0) == FLUID_OK) {
        fluid_synth_noteon(synth, 0, 60, 95);
        std::vector<float> stereo(2 * 2048);
        fluid_synth_write_float(synth, 2048, stereo.data(), 0, 2, stereo.data(), 1, 2);
        for (const float sample : stereo)
            peak = std::max(peak, std::abs(sample));
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return peak;
}

// Middle C played for 2048 frames on the piano of the file: taken apart by the subset, or the
// whole file loaded by the synthesizer itself; nothing when it does not load.
std::vector<float> middleC(const QString& file, bool whole) {
    const std::optional<SoundFontSubset> piano = whole ? std::nullopt : SoundFontSubset::of(file);
    if (!whole && !piano)
        return {};
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = new_fluid_synth(settings);
    const int id = whole ? fluid_synth_sfload(synth, QFile::encodeName(file).constData(), 0)
                         : piano->loadInto(synth, settings);
    std::vector<float> stereo;
    if (id != FLUID_FAILED && fluid_synth_program_select(synth, 0, id, 0, 0) == FLUID_OK) {
        fluid_synth_noteon(synth, 0, 60, 95);
        stereo.resize(2 * 2048);
        fluid_synth_write_float(synth, 2048, stereo.data(), 0, 2, stereo.data(), 1, 2);
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return stereo;
}

// How many bytes this process has read from files so far, all threads together.
qint64 bytesRead() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// An audio output that is there at once and never plays: the synthesizer loads behind it.
class SilentStream : public AudioStream {
public:
    void wake() override {}
};

} // namespace

TEST_F(SoundFontFaults, TheTinySoundFontMadeHereLoadsAndSounds) {
    const QString path = write("tiny.sf2", TinySoundFont().bytes());
    EXPECT_EQ(soundFontProblem(path), QString());
    EXPECT_TRUE(EmbeddedSynth::load(path, EmbeddedSynth::Time(0)));
    EXPECT_GT(peakOfPiano(path), 0.01);
    // A drill's instrument that it lacks leaves its piano alone, as without any.
    const std::optional<SoundFontSubset> piano = SoundFontSubset::of(path),
                                         organ = SoundFontSubset::of(path, nullptr, 19);
    ASSERT_TRUE(piano && organ);
    EXPECT_EQ(organ->size(), piano->size());
}

// Each of these is refused before the window opens: a reason in French, and no synthesizer.
TEST_F(SoundFontFaults, AFaultyFileIsRefusedWithItsReason) {
    const QByteArray tiny = TinySoundFont().bytes();
    const auto withSize = [&tiny](const char* id, std::uint32_t size) {
        QByteArray bytes = tiny;
        const qsizetype at = id ? bytes.indexOf(id) + 4 : 4;
        bytes.replace(at, 4, u32(size));
        return bytes;
    };
    // Lists within lists, 40 000 deep: each opens the next.
    QByteArray nested;
    for (int depth = 0; depth < 40000; ++depth)
        nested += "LIST" + u32(static_cast<std::uint32_t>(12 * (40000 - depth) - 8)) + "pdta";
    const QByteArray riffOnly = QByteArray("RIFF") + u32(0x7ffffff8) + "sfbk";
    TinySoundFont compressedPastTheData;
    compressedPastTheData.samples = {{0, 5000, 50, 150, 0x11}};
    TinySoundFont pastTheData;
    pastTheData.samples = {{0, 200, 50, 150}, {100, 90000, 150, 250}};
    TinySoundFont backwards;
    backwards.samples = {{150, 100, 50, 150}};
    TinySoundFont linkedOutside;
    linkedOutside.samples = {{0, 200, 50, 150, 2, 5}};
    // Each of these the check once let through, and the synthesizer then refused.
    TinySoundFont version10;
    version10.version = u16(10) + u16(1);
    TinySoundFont version1;
    version1.version = u16(1) + u16(0);
    TinySoundFont longVersion;
    longVersion.version = u16(2) + u16(1) + u16(0);
    TinySoundFont noSample;
    noSample.zonesNameSamples = false;
    // And this one it loaded silent: the synthesizer leaves a sound card's samples out.
    TinySoundFont inCardMemory;
    inCardMemory.samples = {{0, 200, 50, 150, 0x8001}};

    struct Case {
        const char* label;
        QByteArray bytes;
        qint64 sparseSize;
    };
    const Case cases[] = {
        {"lists nested 480 KB deep", QByteArray("RIFF") + u32(nested.size() + 4) + "sfbk" + nested,
         0},
        {"the file's size said 4 GB", withSize(nullptr, 0xfffffff0u), 0},
        {"the sample headers' size said 4 GB", withSize("shdr", 0xfffffff0u), 0},
        {"the sample data's size said 4 GB", withSize("smpl", 0xfffffff0u), 0},
        {"2 GB of zeros", {}, qint64{2} << 30},
        {"a SoundFont's 12 bytes, then 2 GB of zeros", riffOnly, qint64{2} << 30},
        {"the piano's compressed sample ends past the data", compressedPastTheData.bytes(), 0},
        {"the piano's sample ends past the data", pastTheData.bytes(), 0},
        {"the piano's sample ends before it starts", backwards.bytes(), 0},
        {"the piano's sample linked to none", linkedOutside.bytes(), 0},
        {"a SoundFont's 12 bytes and nothing else", QByteArray("RIFF") + u32(4) + "sfbk", 0},
        {"a SoundFont's 12 bytes, then text",
         QByteArray("RIFF") + u32(40) + "sfbk" + QByteArray(36, 'x'), 0},
        {"the sample headers' size not a multiple of a header's", withSize("shdr", 46 * 2 + 1), 0},
        {"version 10.1", version10.bytes(), 0},
        {"version 1.0", version1.bytes(), 0},
        {"a version of 6 bytes", longVersion.bytes(), 0},
        {"a piano that names no sample", noSample.bytes(), 0},
        {"the piano's sample in a sound card's memory", inCardMemory.bytes(), 0},
    };
    for (const Case& c : cases) {
        const QString path = write(QString::fromLatin1(c.label), c.bytes, c.sparseSize);
        const QString problem = soundFontProblem(path);
        EXPECT_FALSE(problem.isEmpty()) << c.label;
        EXPECT_TRUE(problem.contains(path)) << c.label << ": the file is named";
        QString why;
        EXPECT_FALSE(EmbeddedSynth::load(path, EmbeddedSynth::Time(0), &why)) << c.label;
        EXPECT_FALSE(why.isEmpty()) << c.label;
    }
}

// A SoundFont cut anywhere is refused, or loads: never more.
TEST_F(SoundFontFaults, ASoundFontCutAnywhereIsRefusedOrLoads) {
    const QByteArray tiny = TinySoundFont().bytes();
    for (qsizetype length = 12; length < tiny.size(); length += 7) {
        const QString path = write(QStringLiteral("cut-%1.sf2").arg(length), tiny.left(length));
        if (soundFontProblem(path).isEmpty()) {
            EXPECT_TRUE(EmbeddedSynth::load(path, EmbeddedSynth::Time(0))) << length;
        }
    }
}

// Ten thousand sample headers over the same data, each named by a zone of the piano: the subset
// holds the data once, and the synthesizer loads it.
TEST_F(SoundFontFaults, SamplesOverTheSameDataShareItInTheSubset) {
    TinySoundFont many;
    many.points = 20000 + 46;
    many.samples.clear();
    for (std::uint32_t k = 0; k < 10000; ++k)
        many.samples.push_back({k, k + 10000, k + 100, k + 9000});
    const QString path = write("many.sf2", many.bytes());
    EXPECT_EQ(soundFontProblem(path), QString());
    const std::optional<SoundFontSubset> piano = SoundFontSubset::of(path);
    ASSERT_TRUE(piano);
    EXPECT_LE(piano->size(), QFileInfo(path).size());
    EXPECT_TRUE(EmbeddedSynth::load(path, EmbeddedSynth::Time(0)));
    EXPECT_GT(peakOfPiano(path), 0.01);
}

// The Debian General MIDI SoundFonts, when installed, pass the checks.
TEST_F(SoundFontFaults, TheSystemsSoundFontsPassTheChecks) {
    for (const char* file : {SynthOutput::defaultSoundFont, "/usr/share/sounds/sf2/TimGM6mb.sf2",
                             "/usr/share/sounds/sf2/FluidR3_GM.sf2"}) {
        const QString path = QString::fromLatin1(file);
        if (QFileInfo(path).isFile()) {
            EXPECT_EQ(soundFontProblem(path), QString()) << file;
        }
    }
}

TEST_F(SoundFontFaults, AnUnreadableSoundFontIsSaidInFrench) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const QString path = write("locked.sf2", TinySoundFont().bytes());
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
    EXPECT_EQ(
        soundFontProblem(path),
        QStringLiteral("la SoundFont « %1 » ne peut être lue (pas le droit de la lire)").arg(path));
}

// The system's SoundFont found faulty: the synthesizer is an output that does not open, with the
// reason, before the window opens; the port then says that no instrument was found.
TEST_F(SoundFontFaults, TheSynthesizerOfAFaultySoundFontDoesNotOpenAndSaysWhy) {
    const QString path = write("faulty.sf2", QByteArray("RIFF") + u32(4) + "sfbk");
    HostMidiOutputs outputs(QStringLiteral("FluidSynth"), path);
    EXPECT_EQ(outputs.count(), 0);
    ASSERT_EQ(outputs.failures().size(), 1);
    EXPECT_EQ(outputs.failures().front(), QStringLiteral("FluidSynth : ") + soundFontProblem(path));
}

// Once the program ends, a load fails at its next read instead of holding up the end; in a
// process of its own, since it holds for the rest of the process.
TEST_F(SoundFontFaults, ALoadAbandonedAtTheProgramsEndFails) {
    const QString path = write("tiny.sf2", TinySoundFont().bytes());
    EXPECT_EXIT(
        {
            EmbeddedSynth::abandonLoading();
            std::exit(EmbeddedSynth::load(path, EmbeddedSynth::Time(0)) ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// SoundFonts the fuzz target found, whose piano plays far slower than it sounds, which took
// minutes to load: a sample rate of 3.9 GHz, refused before anything plays; a scale tuning below
// zero, refused or loaded, but within the deadline; a scale tuning far below zero, whose
// voices took seconds to render one block (which nothing interrupts, not even the program's
// end), refused before anything plays.
TEST_F(SoundFontFaults, APianoThatPlaysFarSlowerThanItSoundsIsRefused) {
    const QString found = QStringLiteral(FUZZ_FOUND_SOUNDFONTS);
    const QString fast = found + "/sample-rate-of-4-ghz.sf2";
    EXPECT_TRUE(soundFontProblem(fast).contains(QStringLiteral("fréquence")))
        << soundFontProblem(fast).toStdString();
    QString why;
    EXPECT_FALSE(EmbeddedSynth::load(fast, EmbeddedSynth::Time(0), &why));
    EXPECT_FALSE(why.isEmpty());
    why.clear();
    if (!EmbeddedSynth::load(found + "/scale-tuning-below-zero.sf2", EmbeddedSynth::Time(0),
                             &why)) {
        EXPECT_FALSE(why.isEmpty());
    }
    why.clear();
    const QString slow = found + "/piano-of-slow-voices.sf2";
    EXPECT_TRUE(soundFontProblem(slow).contains(QStringLiteral("accordé")))
        << soundFontProblem(slow).toStdString();
    EXPECT_FALSE(EmbeddedSynth::load(slow, EmbeddedSynth::Time(0), &why));
    EXPECT_FALSE(why.isEmpty());
}

// A SoundFont the fuzz target found, whose piano's compressed samples the synthesizer reads
// from several threads at once, through one handle: each read has the handle to itself, and
// every load of it ends alike (before, one load in five read a negative number of bytes).
TEST_F(SoundFontFaults, SamplesReadBySeveralThreadsAtOnceLoadAlikeEveryTime) {
    const QString file = QStringLiteral(FUZZ_FOUND_SOUNDFONTS) +
                         QStringLiteral("/samples-read-by-several-threads.sf2");
    ASSERT_EQ(soundFontProblem(file), QString());
    const bool loads = EmbeddedSynth::load(file, EmbeddedSynth::Time(0)) != nullptr;
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(EmbeddedSynth::load(file, EmbeddedSynth::Time(0)) != nullptr, loads) << k;
}

// Files the synthesizer takes in a way of its own: each passes the check, and its piano, taken
// apart, sounds exactly as the reference file loaded whole by the synthesizer.
TEST_F(SoundFontFaults, AStrangeButSoundFileSoundsAsTheSynthesizerPlaysItWhole) {
    const QByteArray version204 = u16(2) + u16(4);
    TinySoundFont oddName;
    oddName.title = "Tiny5";
    TinySoundFont evenName;
    TinySoundFont lowBytes;
    lowBytes.version = version204;
    lowBytes.lowBytes = -1;
    // Two samples apart in the data, the second moved in the subset: its low bytes move too.
    TinySoundFont lowBytesApart = lowBytes;
    lowBytesApart.points = 800;
    lowBytesApart.samples = {{0, 200, 50, 150}, {500, 700, 550, 650}};
    TinySoundFont lowBytesOfAnotherSize = lowBytes;
    lowBytesOfAnotherSize.lowBytes = 100;
    TinySoundFont lowBytesBeforeTheirVersion = lowBytes;
    lowBytesBeforeTheirVersion.version = u16(2) + u16(1);

    struct Case {
        const char* label;
        TinySoundFont file;
        // What the synthesizer plays whole, as the piano should sound.
        TinySoundFont reference;
        // Whether the 24-bit samples are heard: the sound differs from their 16-bit part.
        bool lowBytesHeard;
    };
    const Case cases[] = {
        {"a name of odd size, which the synthesizer refuses whole", oddName, evenName, false},
        {"24-bit samples", lowBytes, lowBytes, true},
        {"24-bit samples, two apart", lowBytesApart, lowBytesApart, true},
        {"24-bit samples of another size than half the data, ignored", lowBytesOfAnotherSize,
         lowBytesOfAnotherSize, false},
        {"24-bit samples before version 2.04, ignored", lowBytesBeforeTheirVersion,
         lowBytesBeforeTheirVersion, false},
    };
    for (const Case& c : cases) {
        const QString path = write(QString::fromLatin1(c.label), c.file.bytes());
        const QString reference = write(QStringLiteral("reference.sf2"), c.reference.bytes());
        EXPECT_EQ(soundFontProblem(path), QString()) << c.label;
        EXPECT_TRUE(EmbeddedSynth::load(path, EmbeddedSynth::Time(0))) << c.label;
        const std::vector<float> piano = middleC(path, false), whole = middleC(reference, true);
        ASSERT_FALSE(whole.empty()) << c.label;
        EXPECT_EQ(piano, whole) << c.label;
        EXPECT_GT(*std::max_element(piano.begin(), piano.end()), 0.01) << c.label;
        TinySoundFont sixteenBits = c.reference;
        sixteenBits.lowBytes = 0;
        const QString part = write(QStringLiteral("16-bit.sf2"), sixteenBits.bytes());
        EXPECT_EQ(middleC(part, true) != whole, c.lowBytesHeard) << c.label;
    }
}

// The program ends while a SoundFont of 24-bit samples loads, 384 MB of them: the end stops
// the reading of the samples within a slice, and the output is gone at once, the piano never
// loaded. In a process of its own, since the end holds for the rest of the process.
TEST_F(SoundFontFaults, TheProgramsEndStopsTheLoadOfALargeSoundFont) {
    // One sample over all the data, the rest of the file made as the tiny SoundFont's; the data
    // reads as zeros and takes no room on the disk.
    constexpr qint64 points = qint64{128} << 20;
    TinySoundFont large;
    large.version = u16(2) + u16(4);
    large.samples = {
        {0, static_cast<std::uint32_t>(points - 46), 8, static_cast<std::uint32_t>(points - 100)}};
    const QByteArray info = chunk("LIST", large.info()), pdta = chunk("LIST", large.pdta());
    const qint64 smplSize = 2 * points, lowSize = points;
    const qint64 sdtaSize = 4 + 8 + smplSize + 8 + lowSize;
    const qint64 riffSize = 4 + info.size() + 8 + sdtaSize + pdta.size();
    const QString path = folder_.filePath(QStringLiteral("large-24-bit.sf2"));
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray("RIFF") + u32(static_cast<std::uint32_t>(riffSize)) + "sfbk" + info +
                  "LIST" + u32(static_cast<std::uint32_t>(sdtaSize)) + "sdta" + "smpl" +
                  u32(static_cast<std::uint32_t>(smplSize)));
        ASSERT_TRUE(out.seek(out.pos() + smplSize));
        out.write(QByteArray("sm24") + u32(static_cast<std::uint32_t>(lowSize)));
        ASSERT_TRUE(out.seek(out.pos() + lowSize));
        out.write(pdta);
        ASSERT_EQ(out.size(), 8 + riffSize);
    }
    ASSERT_EQ(soundFontProblem(path), QString());
    const qint64 fileSize = QFileInfo(path).size();

    EXPECT_EXIT(
        {
            const auto silent = [](AudioCallbacks, QString*) -> std::unique_ptr<AudioStream> {
                return std::make_unique<SilentStream>();
            };
            std::unique_ptr<SynthOutput> output = SynthOutput::start(path, silent);
            // The program ends once the loading is well under way: 64 MB of samples read.
            const qint64 before = bytesRead();
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (bytesRead() - before < (qint64{64} << 20) && !output->synth() &&
                   std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const qint64 atTheEnd = bytesRead();
            const auto ending = std::chrono::steady_clock::now();
            EmbeddedSynth::abandonLoading();
            const bool loaded = output->synth() != nullptr;
            output.reset();
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - ending).count();
            const qint64 readAfter = bytesRead() - atTheEnd;
            std::fprintf(stderr, "read %lld MB before the end, %lld MB after; gone in %.3f s\n",
                         static_cast<long long>((atTheEnd - before) >> 20),
                         static_cast<long long>(readAfter >> 20), seconds);
            // The end came while the samples were read, and the rest of them never were.
            const bool duringTheLoad = !loaded && atTheEnd - before < fileSize;
            std::exit(duringTheLoad && readAfter < (qint64{16} << 20) && seconds < 5 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "MB after");
}

// A SoundFont that passes the check but whose piano makes no sound, which only its load, once
// the window is open, can tell: the port says so as it says that no instrument was found at
// start, once, with the reason among the outputs' failures for the line on standard error.
TEST_F(SoundFontFaults, ASoundFontThatFailsOnlyOnceLoadedIsToldAsNoInstrument) {
    TinySoundFont mute;
    mute.amplitude = 0;
    const QString path = write("mute.sf2", mute.bytes());
    ASSERT_EQ(soundFontProblem(path), QString());
    std::vector<MidiDevice> devices;
    devices.push_back({QStringLiteral("FluidSynth"),
                       [path](QString*) -> std::unique_ptr<MidiOutput> {
                           return SynthOutput::start(
                               path, [](AudioCallbacks, QString*) -> std::unique_ptr<AudioStream> {
                                   return std::make_unique<SilentStream>();
                               });
                       },
                       {},
                       {},
                       {}});
    HostMidiOutputs outputs(std::move(devices), QString());
    RealClock clock;
    QStringList reports;
    TMidi midi(outputs, clock, [&reports](const QString& text) { reports << text; });
    ASSERT_TRUE(midi.Handle);
    // The sound's changes are told at the port's next message, here, without an event loop.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (reports.isEmpty() && std::chrono::steady_clock::now() < giveUp) {
        midi.NotesOff(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    midi.PlayNote(60, 10);
    EXPECT_EQ(reports, QStringList{QStringLiteral("Aucun instrument MIDI n'a été trouvé")});
    ASSERT_EQ(outputs.failures().size(), 1);
    EXPECT_TRUE(outputs.failures().front().startsWith(QStringLiteral("FluidSynth : ")));
    EXPECT_TRUE(outputs.failures().front().contains(QStringLiteral("aucun son")))
        << outputs.failures().front().toStdString();
}

// A piano within the format's ranges that the synthesizer plays some 2^31 times faster than
// recorded: one block of it takes minutes, and its loading cannot give up between two renders.
// Once it has loaded for longer than it may, the port says so as it says that no instrument was
// found, and the notes no longer wait for it. In a process of its own, which ends without
// waiting for the loader, as the program does.
TEST_F(SoundFontFaults, APianoTheSynthesizerCannotRenderInTimeIsToldAsNoInstrument) {
    TinySoundFont piano;
    piano.samples = {{0, 200, 50, 58}};
    piano.zoneGenerators = {{58, 0}, {56, 1200}, {51, 120}, {54, 1}};
    const QString path = write("piano.sf2", piano.bytes());
    ASSERT_EQ(soundFontProblem(path), QString());
    EXPECT_EXIT(
        {
            std::vector<MidiDevice> devices;
            devices.push_back(
                {QStringLiteral("FluidSynth"),
                 [path](QString*) -> std::unique_ptr<MidiOutput> {
                     return SynthOutput::start(
                         path, [](AudioCallbacks, QString*) -> std::unique_ptr<AudioStream> {
                             return std::make_unique<SilentStream>();
                         });
                 },
                 {},
                 {},
                 {}});
            HostMidiOutputs outputs(std::move(devices), QString());
            RealClock clock;
            QStringList reports;
            TMidi midi(outputs, clock, [&reports](const QString& text) { reports << text; });
            const auto giveUp = std::chrono::steady_clock::now() + SynthOutput::loadAtMost +
                                std::chrono::seconds(20);
            while (reports.isEmpty() && std::chrono::steady_clock::now() < giveUp) {
                midi.NotesOff(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            // A note once it has been told: it does not wait.
            const auto before = std::chrono::steady_clock::now();
            midi.PlayNote(60, 10);
            const bool noWait = std::chrono::steady_clock::now() - before < std::chrono::seconds(1);
            const QStringList failures = outputs.failures();
            std::fprintf(stderr, "reports: %s; failures: %s\n", qPrintable(reports.join(u'|')),
                         qPrintable(failures.join(u'|')));
            const bool told =
                reports == QStringList{QStringLiteral("Aucun instrument MIDI n'a été trouvé")} &&
                failures.size() == 1 &&
                failures.front().startsWith(QStringLiteral("FluidSynth : ")) &&
                failures.front().contains(QStringLiteral("plus lentement"));
            std::fflush(nullptr);
            std::_Exit(told && noWait ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "reports");
}
