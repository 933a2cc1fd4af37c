#pragma once

#include "sound/midi/ShortMessage.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include <fluidsynth/types.h>

// One instrument of a SoundFont made into a SoundFont of its own, as its bank 0, program 0:
// the preset of bank 0, program 0 (the piano of a General MIDI SoundFont), or the first preset
// of a SoundFont without one, its instruments and their samples, and nothing else; with a
// drill's other instrument beside it, at its own program of bank 0, when one is asked. A
// synthesizer keeps every description of a SoundFont in memory for as long as it is loaded, even
// when only one instrument ever sounds; FluidSynth's own dynamic sample loading, with only channel
// 1's preset chosen, still holds them all. Peak memory of the program (bench/StartupBench.cpp, 9
// runs alternated, medians, above a bare Qt window at 24.8 MiB):
//     TimGM6mb  whole with dynamic sample loading +25.0 MiB   this subset +17.9 MiB
//     FluidR3   whole with dynamic sample loading +34.3 MiB   this subset +25.2 MiB
// Start to window was the same either way, within the runs' spread. Leaving out the zones of
// keys the port never plays then took FluidR3 from +26.5 to +25.4 MiB (5 runs, bare window at
// 24.9 MiB): its lowest and highest samples, never heard.
//
// The subset is not written anywhere. It is read like a file, made of pieces: its header and
// descriptions, built here, and its sample data, read from the original file where they lie,
// so that no sample is ever held twice.
//
// Any file may be given. Every size is checked against the chunk that holds it and against
// the file before anything is read or allocated, the lists are read flat (a SoundFont nests no
// deeper), the descriptions are at most what 16-bit indices can name, each kept sample must lie
// within the sample data (not in a sound card's memory) at a sample rate of sense (400 Hz to
// 384 kHz), the version is one the synthesizer takes (2 or 3), and samples over the
// same data share it: the subset is never larger than the original, and its parsing reads a few
// hundred chunks at most, whatever the file (a 2 GB file is refused in a few milliseconds).
//
// Any thread: the check before the window makes one on the window's thread, the synthesizer's
// loading thread makes and loads its own; a subset is never shared between threads, and
// abandonReads() may be called from any.
class SoundFontSubset {
public:
    // The piano of that SoundFont, its 24-bit samples included, and the preset of bank 0 of
    // that other General MIDI program (1 to 127) when the SoundFont has one. Nothing, with the
    // fault in French in `fault`, when the file is not a SoundFont that can play. The zones of
    // their instruments that sound only outside `keys` are left out, samples and all: every key
    // within them sounds exactly as in the whole SoundFont.
    static std::optional<SoundFontSubset> of(const QString& file, QString* fault = nullptr,
                                             int program = 0, KeyRange keys = {});

    // Loads the subset into the synthesizer, samples included (read during the call), without
    // choosing any instrument; FluidSynth's id of the SoundFont, or FLUID_FAILED.
    int loadInto(fluid_synth_t* synth, fluid_settings_t* settings) const;

    // Any thread, once the program ends: every read of a subset fails from then on, so that a
    // synthesizer loading one stops at its next read instead of holding up the end.
    static void abandonReads();
    static bool readsAbandoned();

    // The subset's size in bytes, as a file.
    std::int64_t size() const { return size_; }
    // The SoundFont it was taken from, which read() reads the samples from.
    const QString& original() const { return file_; }
    // Copies `count` bytes from `offset` of the subset into `to`, the samples read from
    // `original`, opened for reading; false when it cannot be read.
    bool read(QFile& original, std::int64_t offset, char* to, std::int64_t count) const;

private:
    // A run of the subset's bytes: built here, or lying in the original file.
    struct Piece {
        std::int64_t at;     // where it starts in the subset
        std::int64_t length; // bytes
        QByteArray bytes;    // built, or empty
        std::int64_t source; // its place in the original file, when not built
    };

    QString file_;
    std::vector<Piece> pieces_;
    std::int64_t size_ = 0;
};
