// Any file given as a SoundFont: a faulty one is refused with its reason, quickly and without
// a large allocation, before anything plays; a strange but sound one loads in bounded memory.
// Each file is made here, in a temporary folder; the large ones are sparse.
#include "sound/synth/EmbeddedSynth.h"
#include "sound/synth/HostMidiOutputs.h"
#include "sound/synth/SoundFontFile.h"
#include "sound/synth/SoundFontSubset.h"
#include "sound/synth/SynthOutput.h"

#include <gtest/gtest.h>

#include <fluidsynth.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

QByteArray u16(std::uint32_t value) {
    QByteArray bytes(2, '\0');
    qToLittleEndian<std::uint16_t>(static_cast<std::uint16_t>(value), bytes.data());
    return bytes;
}
QByteArray u32(std::uint32_t value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian<std::uint32_t>(value, bytes.data());
    return bytes;
}
QByteArray name(const char* text, int size) {
    QByteArray bytes(text);
    bytes.resize(size, '\0');
    return bytes;
}
QByteArray chunk(const char* id, const QByteArray& body) {
    QByteArray out = QByteArray(id, 4) + u32(static_cast<std::uint32_t>(body.size())) + body;
    if (body.size() % 2)
        out += '\0';
    return out;
}

// A sample header: where its points lie in the sample data, its kind, and the sample it is
// linked to (the other side of a stereo pair).
struct Sample {
    std::uint32_t start, end, loopStart, loopEnd;
    std::uint16_t type = 1; // mono
    std::uint16_t link = 0;
};

// A small SoundFont made here: one preset, bank 0 program 0, one instrument whose zones each
// name a sample header, over a sample chunk of `points` points of a sine.
struct TinySoundFont {
    TinySoundFont() { samples.push_back({0, 200, 50, 150}); }

    std::vector<Sample> samples;
    int points = 200 + 46;
    // The zone k names sample k modulo the number of samples; one zone per sample by default.
    int zones = 0;

    QByteArray bytes() const {
        QByteArray smpl;
        for (int k = 0; k < points; ++k)
            smpl += u16(static_cast<std::uint16_t>(
                static_cast<std::int16_t>(8000 * std::sin(k * 2 * M_PI / 50))));
        const int zoneCount = zones ? zones : static_cast<int>(samples.size());
        QByteArray phdr = name("Piano", 20) + u16(0) + u16(0) + u16(0) + u32(0) + u32(0) + u32(0) +
                          name("EOP", 20) + u16(0) + u16(0) + u16(1) + u32(0) + u32(0) + u32(0);
        const QByteArray pbag = u16(0) + u16(0) + u16(1) + u16(0);
        const QByteArray pgen = u16(41) + u16(0) + u16(0) + u16(0);
        const QByteArray mod(10, '\0');
        const QByteArray inst = name("Piano", 20) + u16(0) + name("EOI", 20) + u16(zoneCount);
        QByteArray ibag, igen;
        for (int z = 0; z < zoneCount; ++z) {
            ibag += u16(z) + u16(0);
            igen += u16(53) + u16(z % samples.size());
        }
        ibag += u16(zoneCount) + u16(0);
        igen += u16(0) + u16(0);
        QByteArray shdr;
        for (const Sample& s : samples)
            shdr += name("s", 20) + u32(s.start) + u32(s.end) + u32(s.loopStart) + u32(s.loopEnd) +
                    u32(44100) + QByteArray(1, char(60)) + QByteArray(1, '\0') + u16(s.link) +
                    u16(s.type);
        shdr += name("EOS", 46);
        const QByteArray info = QByteArray("INFO") + chunk("ifil", u16(2) + u16(1)) +
                                chunk("isng", "EMU8000") + chunk("INAM", "Tiny");
        const QByteArray sdta = QByteArray("sdta") + chunk("smpl", smpl);
        const QByteArray pdta = QByteArray("pdta") + chunk("phdr", phdr) + chunk("pbag", pbag) +
                                chunk("pmod", mod) + chunk("pgen", pgen) + chunk("inst", inst) +
                                chunk("ibag", ibag) + chunk("imod", mod) + chunk("igen", igen) +
                                chunk("shdr", shdr);
        return chunk("RIFF", QByteArray("sfbk") + chunk("LIST", info) + chunk("LIST", sdta) +
                                 chunk("LIST", pdta));
    }
};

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

} // namespace

TEST_F(SoundFontFaults, TheTinySoundFontMadeHereLoadsAndSounds) {
    const QString path = write("tiny.sf2", TinySoundFont().bytes());
    EXPECT_EQ(soundFontProblem(path), QString());
    EXPECT_TRUE(EmbeddedSynth::load(path, EmbeddedSynth::Time(0)));
    EXPECT_GT(peakOfPiano(path), 0.01);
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
// zero, refused or loaded, but within the deadline.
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
}
