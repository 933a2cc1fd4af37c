// The SoundFont as the embedded synthesizer takes it: its piano alone, which must sound exactly
// as in the whole SoundFont; files it cannot take apart, which load whole or not at all; and the
// loudness it is brought to.
#include "sound/midi/ShortMessage.h"
#include "sound/synth/EmbeddedSynth.h"
#include "sound/synth/SoundFontSubset.h"
#include "sound/synth/SynthOutput.h"
#include "tests/support/TinySoundFont.h"
#include "tools/harness/CadenceHearing.h"

#include <gtest/gtest.h>

#include <fluidsynth.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

using Time = EmbeddedSynth::Time;
constexpr int block = EmbeddedSynth::blockFrames;
const QString systemSoundFont = QString::fromLatin1(SynthOutput::defaultSoundFont);

ShortMessage on(int note) { return ShortMessage::make(ShortMessage::NoteOn, 1, note, 95); }
ShortMessage off(int note) { return ShortMessage::make(ShortMessage::NoteOff, 1, note); }

// `frames` frames of a chord held for `held` frames, from the embedded synthesizer.
std::vector<float> embedded(EmbeddedSynth& synth, const std::vector<int>& chord, int held,
                            int frames) {
    std::vector<float> out(static_cast<std::size_t>(2 * frames));
    for (int note : chord)
        synth.applyNow(on(note));
    for (int at = 0; at < frames; at += block) {
        if (at == held)
            for (int note : chord)
                synth.applyNow(off(note));
        synth.render(out.data() + 2 * at, block, Time(0));
    }
    return out;
}

// Every key of `played` on the piano (or that program), one after the other, each held for 100
// blocks and released, from a synthesizer just made that plays the subset's or, without one, the
// whole SoundFont's. Two synthesizers that are given the same notes render the same samples.
std::vector<std::vector<float>> everyKey(const SoundFontSubset* piano, const QString& whole,
                                         int program = 0, KeyRange played = {21, 108}) {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", EmbeddedSynth::sampleRate);
    fluid_synth_t* synth = new_fluid_synth(settings);
    const int id = piano ? piano->loadInto(synth, settings)
                         : fluid_synth_sfload(synth, QFile::encodeName(whole).constData(), 0);
    EXPECT_NE(id, FLUID_FAILED);
    EXPECT_EQ(fluid_synth_program_select(synth, 0, id, 0, program), FLUID_OK);
    constexpr int frames = 200 * block;
    std::vector<std::vector<float>> keys;
    for (int note = played.lowest; note <= played.highest; ++note) {
        std::vector<float> out(2 * frames);
        fluid_synth_noteon(synth, 0, note, 95);
        for (int at = 0; at < frames; at += block) {
            if (at == 100 * block)
                fluid_synth_noteoff(synth, 0, note);
            fluid_synth_write_float(synth, block, out.data(), 2 * at, 2, out.data(), 2 * at + 1, 2);
        }
        keys.push_back(std::move(out));
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return keys;
}

double peakDb(const std::vector<float>& audio) {
    float peak = 0;
    for (float sample : audio)
        peak = std::max(peak, std::abs(sample));
    return 20 * std::log10(peak);
}

QByteArray contentOf(const QString& file) {
    QFile sf(file);
    return sf.open(QIODevice::ReadOnly) ? sf.readAll() : QByteArray();
}

} // namespace

TEST(SoundFontSubset, ThePianoAloneSoundsExactlyAsInTheWholeSoundFont) {
    ASSERT_TRUE(QFileInfo(systemSoundFont).isFile())
        << "the set-up installs a General MIDI SoundFont, whose piano is taken";
    // The system's, and the larger Debian one when installed, whose piano shares its samples'
    // data between zones.
    for (const QString& file :
         {systemSoundFont, QStringLiteral("/usr/share/sounds/sf2/FluidR3_GM.sf2")}) {
        if (!QFileInfo(file).isFile())
            continue;
        const std::optional<SoundFontSubset> piano = SoundFontSubset::of(file);
        ASSERT_TRUE(piano) << file.toStdString();
        EXPECT_LT(piano->size(), QFileInfo(file).size() / 2);
        // Every key, low to high: the piano's samples, and the zones that choose them.
        const std::vector<std::vector<float>> alone = everyKey(&*piano, file),
                                              all = everyKey(nullptr, file);
        for (std::size_t k = 0; k < all.size(); ++k) {
            EXPECT_EQ(alone[k], all[k]) << file.toStdString() << ", note " << 21 + k;
            EXPECT_GT(peakDb(alone[k]), -60) << file.toStdString() << ", note " << 21 + k;
        }
    }
}

// The zones that sound only for keys the port never plays are left out with their samples
// (FluidR3's two lowest and two highest, about 1 MiB): every key it plays, for the piano as for
// a drill's instrument, still sounds to the last bit as in the whole SoundFont.
TEST(SoundFontSubset, KeysThePortNeverPlaysLeaveTheirSamplesOutAndTheOthersSoundAsInTheWhole) {
    ASSERT_TRUE(QFileInfo(systemSoundFont).isFile());
    const QString fluidR3 = QStringLiteral("/usr/share/sounds/sf2/FluidR3_GM.sf2");
    struct Case {
        const char* name;
        QString file;
        int program;
        qint64 leftOutAtLeast; // bytes
    };
    const Case cases[] = {
        {"the system's piano", systemSoundFont, 0, 0},
        {"the system's organ", systemSoundFont, 19, 0},
        // D2 (keys 0 to 26), G#9 and C10 (100 to 108), each a stereo pair.
        {"FluidR3's piano", fluidR3, 0, 950'000},
        {"FluidR3's organ", fluidR3, 19, 0},
    };
    for (const Case& c : cases) {
        if (!QFileInfo(c.file).isFile())
            continue;
        const std::optional<SoundFontSubset> everyKeyKept =
                                                 SoundFontSubset::of(c.file, nullptr, c.program),
                                             played = SoundFontSubset::of(c.file, nullptr,
                                                                          c.program, keysPlayed);
        ASSERT_TRUE(everyKeyKept && played) << c.name;
        EXPECT_GE(everyKeyKept->size() - played->size(), c.leftOutAtLeast) << c.name;
        const std::vector<std::vector<float>> alone =
                                                  everyKey(&*played, c.file, c.program, keysPlayed),
                                              all =
                                                  everyKey(nullptr, c.file, c.program, keysPlayed);
        ASSERT_EQ(alone.size(), std::size_t{66}) << c.name;
        for (std::size_t k = 0; k < all.size(); ++k) {
            EXPECT_EQ(alone[k], all[k]) << c.name << ", note " << keysPlayed.lowest + k;
            EXPECT_GT(peakDb(alone[k]), -60) << c.name << ", note " << keysPlayed.lowest + k;
        }
    }
}

// A zone without a sample is the instrument's global zone only where it comes first; the
// synthesizer discards it anywhere else. Leaving out the zones of other keys before it must not
// make it the first, nor leave out a zone whose key range the synthesizer does not read: every
// key the port plays sounds as in the whole file.
TEST(SoundFontSubset, LeavingOutTheZonesOfOtherKeysMakesNoOtherZoneGlobal) {
    QTemporaryDir folder;
    using Zone = SoundFontBytes::TinySoundFont::Zone;
    const auto keys = [](int lowest, int highest) {
        return std::pair<std::uint16_t, std::uint16_t>{
            43, static_cast<std::uint16_t>(lowest | highest << 8)};
    };
    const std::pair<std::uint16_t, std::uint16_t> quieter{48, 300}; // attenuation, centibels
    struct Case {
        const char* name;
        std::vector<Zone> zones;
    };
    const Case cases[] = {
        {"a zone without a sample after one of other keys",
         {{{keys(0, 20)}, 0}, {{quieter}, -1}, {{keys(21, 127)}, 0}}},
        {"the global zone first, then one of other keys",
         {{{quieter}, -1}, {{keys(0, 20)}, 0}, {{keys(21, 127)}, 0}}},
        // A key range after another generator, which the synthesizer ignores: every key.
        {"a key range out of its place", {{{{17, 0}, keys(0, 20)}, 0}}},
    };
    for (const Case& c : cases) {
        SoundFontBytes::TinySoundFont tiny;
        tiny.ownZones = c.zones;
        const QString path = folder.filePath(QStringLiteral("tiny.sf2"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(tiny.bytes());
        file.close();
        const std::optional<SoundFontSubset> played =
            SoundFontSubset::of(path, nullptr, 0, keysPlayed);
        ASSERT_TRUE(played) << c.name;
        const std::vector<std::vector<float>> alone = everyKey(&*played, path, 0, keysPlayed),
                                              all = everyKey(nullptr, path, 0, keysPlayed);
        for (std::size_t k = 0; k < all.size(); ++k) {
            EXPECT_EQ(alone[k], all[k]) << c.name << ", note " << keysPlayed.lowest + k;
            EXPECT_GT(peakDb(alone[k]), -60) << c.name << ", note " << keysPlayed.lowest + k;
        }
    }
}

// A drill's instrument is kept beside the piano at its own program, and sounds as in the whole
// SoundFont; no other program is kept.
TEST(SoundFontSubset, ADrillsInstrumentIsKeptBesideThePiano) {
    ASSERT_TRUE(QFileInfo(systemSoundFont).isFile());
    const auto programsOf = [](const SoundFontSubset& subset) {
        fluid_settings_t* settings = new_fluid_settings();
        fluid_synth_t* synth = new_fluid_synth(settings);
        const int id = subset.loadInto(synth, settings);
        std::vector<int> programs;
        if (fluid_sfont_t* font = fluid_synth_get_sfont_by_id(synth, id)) {
            fluid_sfont_iteration_start(font);
            while (fluid_preset_t* preset = fluid_sfont_iteration_next(font))
                programs.push_back(fluid_preset_get_banknum(preset) * 128 +
                                   fluid_preset_get_num(preset));
        }
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        std::sort(programs.begin(), programs.end());
        return programs;
    };
    const std::optional<SoundFontSubset> organ = SoundFontSubset::of(systemSoundFont, nullptr, 19);
    ASSERT_TRUE(organ);
    EXPECT_EQ(programsOf(*organ), (std::vector<int>{0, 19}));
    EXPECT_LT(organ->size(), QFileInfo(systemSoundFont).size() / 2);
    const std::vector<std::vector<float>> alone = everyKey(&*organ, systemSoundFont, 19),
                                          all = everyKey(nullptr, systemSoundFont, 19);
    for (std::size_t k = 0; k < all.size(); ++k)
        EXPECT_EQ(alone[k], all[k]) << "note " << 21 + k;
    EXPECT_EQ(everyKey(&*organ, systemSoundFont), everyKey(nullptr, systemSoundFont));

    EXPECT_EQ(programsOf(*SoundFontSubset::of(systemSoundFont)), std::vector<int>{0});
}

// The embedded synthesizer loaded for a drill of another instrument plays it once the port's
// Program Change chooses it, as the whole SoundFont plays that program at the same gain, and the
// piano again on program 0; one loaded for the piano alone plays the piano for any
// program, rather than silence.
TEST(EmbeddedSynthProgram, ADrillsInstrumentSoundsOnItsProgramChangeAndThePianoStaysTheDefault) {
    ASSERT_TRUE(QFileInfo(systemSoundFont).isFile());
    const std::vector<int> chord = {48, 60, 64, 67};
    constexpr int held = 100 * block, frames = 200 * block;
    const auto program = [](int number) {
        return ShortMessage::make(ShortMessage::ProgramChange, 1, number);
    };
    // Each from a synthesizer just loaded, with or without the organ (program 19) beside the
    // piano, after those Program Changes.
    const auto heard = [&](int loaded, const std::vector<int>& changes) {
        const std::unique_ptr<EmbeddedSynth> synth =
            EmbeddedSynth::load(systemSoundFont, Time(0), nullptr, loaded);
        EXPECT_TRUE(synth);
        if (!synth)
            return std::vector<float>{};
        for (const int number : changes)
            synth->applyNow(program(number));
        return embedded(*synth, chord, held, frames);
    };
    const std::vector<float> piano = heard(0, {});
    ASSERT_GT(peakDb(piano), -40);

    // The whole SoundFont's organ, on a synthesizer set as the embedded one, at its gain.
    const std::unique_ptr<EmbeddedSynth> gainOf = EmbeddedSynth::load(systemSoundFont, Time(0));
    ASSERT_TRUE(gainOf);
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", EmbeddedSynth::sampleRate);
    fluid_settings_setint(settings, "synth.polyphony", 64);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_synth_t* whole = new_fluid_synth(settings);
    const int id = fluid_synth_sfload(whole, QFile::encodeName(systemSoundFont).constData(), 0);
    ASSERT_NE(id, FLUID_FAILED);
    ASSERT_EQ(fluid_synth_program_select(whole, 0, id, 0, 19), FLUID_OK);
    fluid_synth_set_gain(whole, static_cast<float>(gainOf->gain()));
    std::vector<float> organ(2 * std::size_t{frames});
    for (const int note : chord)
        fluid_synth_noteon(whole, 0, note, 95);
    for (int at = 0; at < frames; at += block) {
        if (at == held)
            for (const int note : chord)
                fluid_synth_noteoff(whole, 0, note);
        fluid_synth_write_float(whole, block, organ.data(), 2 * at, 2, organ.data(), 2 * at + 1, 2);
    }
    delete_fluid_synth(whole);
    delete_fluid_settings(settings);

    const struct {
        const char* name;
        int loaded;
        std::vector<int> changes;
        const std::vector<float>& sounds;
    } cases[] = {
        {"the organ loaded, not chosen", 19, {}, piano},
        {"the organ chosen", 19, {19}, organ},
        {"the organ chosen, then the piano", 19, {19, 0}, piano},
        {"a program not loaded", 0, {19}, piano},
        {"a program the subset lacks", 19, {40}, piano},
    };
    // To within 0.001 of full scale (-60 dBFS) sample by sample: the organ on the embedded
    // synthesizer strays from the whole SoundFont's by 0.0001, the piano from the organ by 0.4.
    const auto strays = [](const std::vector<float>& a, const std::vector<float>& b) {
        float most = a.size() == b.size() ? 0.0f : 1.0f;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            most = std::max(most, std::abs(a[i] - b[i]));
        return most;
    };
    ASSERT_GT(strays(organ, piano), 0.1f);
    for (const auto& c : cases)
        EXPECT_LT(strays(heard(c.loaded, c.changes), c.sounds), 0.001f) << c.name;
}

TEST(SoundFontSubset, AFileItCannotTakeApartLoadsWholeOrNotAtAll) {
    QTemporaryDir folder;
    const QByteArray original = contentOf(systemSoundFont);
    ASSERT_FALSE(original.isEmpty());
    const auto write = [&](const char* name, const QByteArray& bytes) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        bool loads;
    };
    const Case cases[] = {
        {"text.sf2", "not a SoundFont at all", false},
        {"empty.sf2", {}, false},
        {"riff-wave.sf2", QByteArray("RIFF\x04\0\0\0WAVE", 12), false},
        {"cut.sf2", original.left(original.size() / 2), false},
    };
    for (const Case& c : cases) {
        const QString path = write(c.name, c.bytes);
        EXPECT_FALSE(SoundFontSubset::of(path)) << c.name;
        QString why;
        EXPECT_EQ(EmbeddedSynth::load(path, Time(0), &why) != nullptr, c.loads) << c.name;
        EXPECT_FALSE(why.isEmpty()) << c.name << ": the reason is given";
    }
}

TEST(SoundFontSubset, ASoundFontWithoutBankZeroProgramZeroPlaysItsFirstPreset) {
    QTemporaryDir folder;
    // The system SoundFont with its piano moved to program 1 of bank 8: found by its place in
    // the preset list, patched in the file's preset headers.
    QByteArray bytes = contentOf(systemSoundFont);
    const qsizetype phdr = bytes.indexOf("phdr");
    ASSERT_GT(phdr, 0);
    const qsizetype first = phdr + 8;
    bool moved = false;
    for (qsizetype at = first; at + 38 <= bytes.size() && !moved; at += 38) {
        if (bytes.mid(at, 3) == "EOP")
            break;
        if (bytes[at + 20] == 0 && bytes[at + 21] == 0 && bytes[at + 22] == 0 &&
            bytes[at + 23] == 0) {
            bytes[at + 20] = 1;
            bytes[at + 22] = 8;
            moved = true;
        }
    }
    ASSERT_TRUE(moved);
    const QString path = folder.filePath(QStringLiteral("no-piano.sf2"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    ASSERT_TRUE(SoundFontSubset::of(path));
    const std::unique_ptr<EmbeddedSynth> synth = EmbeddedSynth::load(path, Time(0));
    ASSERT_TRUE(synth);
    EXPECT_GT(peakDb(embedded(*synth, {60, 64, 67}, 100 * block, 200 * block)), -40)
        << "channel 1 has an instrument";
}

// Every cadence of the exercise peaks between -9 and -3 dBFS: loud beside other programs, never
// clipped; the feedback figures stay below the loudest cadence, and are heard.
TEST(Loudness, CadencesPeakBetweenMinus9AndMinus3DecibelsAndTheFiguresBelowThem) {
    ASSERT_TRUE(EmbeddedSynth::load(systemSoundFont, Time(0)));
    // Each on a synthesizer just loaded, as the program's first question is.
    const auto play = [](const std::vector<std::pair<std::vector<int>, int>>& parts) {
        const std::unique_ptr<EmbeddedSynth> synth = EmbeddedSynth::load(systemSoundFont, Time(0));
        std::vector<float> audio, stereo(2 * block);
        for (const auto& [notes, ms] : parts) {
            for (int note : notes)
                synth->applyNow(on(note));
            for (int at = 0; at < ms * 441 / 10; at += block) {
                synth->render(stereo.data(), block, Time(0));
                audio.insert(audio.end(), stereo.begin(), stereo.end());
            }
            for (int note : notes)
                synth->applyNow(off(note));
        }
        return peakDb(audio);
    };
    double loudest = -300;
    for (int mode : {1, 2})
        for (int tonic : {40, 47, 54})
            for (int answer = 1; answer <= 10; ++answer) {
                const CadenceNotes cadence = cadenceOf(mode, tonic, answer);
                const double peak = play({{cadence.chords[0], 2000},
                                          {cadence.chords[1], 1000},
                                          {cadence.chords[2], 1500}});
                EXPECT_GE(peak, -9) << cadence.name.toStdString();
                EXPECT_LE(peak, -3) << cadence.name.toStdString();
                loudest = std::max(loudest, peak);
            }
    const std::vector<std::pair<const char*, std::vector<std::pair<std::vector<int>, int>>>>
        figures = {
            {"right", {{{86}, 50}, {{87}, 50}, {{88}, 50}, {{89}, 50}, {{90}, 50}}},
            {"wrong", {{{34}, 100}, {{33}, 100}, {{32}, 100}, {{31}, 100}, {{30}, 100}}},
            {"abandon", {{{72}, 50}, {{95}, 50}, {{80}, 50}, {{91}, 50}, {{77}, 50}}},
        };
    for (const auto& [name, notes] : figures) {
        const double peak = play(notes);
        EXPECT_LT(peak, loudest) << name;
        EXPECT_GT(peak, -30) << name;
    }
}
