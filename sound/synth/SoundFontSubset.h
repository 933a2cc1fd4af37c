#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include <fluidsynth/types.h>

// One instrument of a SoundFont made into a SoundFont of its own, as its bank 0, program 0:
// the preset of bank 0, program 0 (the piano of a General MIDI SoundFont), or the first preset
// of a SoundFont without one, its instruments and their samples, and nothing else. A General MIDI
// SoundFont describes hundreds of instruments, and a synthesizer keeps every description in memory
// for as long as the SoundFont is loaded (8 to 12 MB), even when only one instrument ever sounds.
//
// The subset is not written anywhere. It is read like a file, made of pieces: its header and
// descriptions, built here, and its sample data, read from the original file where they lie,
// so that no sample is ever held twice.
class SoundFontSubset {
public:
    // The piano of that SoundFont; nothing when the file is not a SoundFont this can take apart
    // (it then loads whole).
    static std::optional<SoundFontSubset> of(const QString& file);

    // Loads the subset into the synthesizer, samples included (read during the call), without
    // choosing any instrument; FluidSynth's id of the SoundFont, or FLUID_FAILED.
    int loadInto(fluid_synth_t* synth, fluid_settings_t* settings) const;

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
