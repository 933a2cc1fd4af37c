#pragma once

#include <cstdint>
#include <vector>

// Listens to the sound of chords played on the embedded synthesizer (one channel, 44.1 kHz):
// which notes sound, by the energy at each note's fundamental (a piano's second harmonic is
// often louder than its fundamental), and where each chord begins and ends to the frame, by
// comparing the audio with the synthesizer's own rendering of the same notes.
class ChordListener {
public:
    using Notes = std::vector<int>;
    // Levels in dB of the fundamentals of the notes from `low` to `high`.
    using Levels = std::vector<double>;
    static constexpr int low = 21, high = 108;

    explicit ChordListener(std::vector<float> audio);

    const std::vector<float>& audio() const { return audio_; }

    // Level in dB of the fundamental of `note` over the frames [from, to).
    double noteLevel(int note, std::int64_t from, std::int64_t to) const;
    Levels noteLevels(std::int64_t from, std::int64_t to) const;
    // Whether exactly these notes sound over [from, to): each note's fundamental lies within
    // 20 dB of the strongest note's, and every note that loud is one of them or one of their
    // harmonics. Notes below the lowest of them (the chord's root in root position) are
    // silent, so the root is heard right.
    bool sounds(const Notes& chord, std::int64_t from, std::int64_t to) const;
    static bool sounds(const Notes& chord, const Levels& levels);

    // How well the synthesizer's rendering of `chord`, begun at some frame within `reach` of
    // `around`, fits `length` frames of the audio from there: the frame that fits best, and
    // the fit (the correlation of the two, 1 for the same sound at any level).
    struct Match {
        std::int64_t at = -1;
        double fit = -2;
    };
    Match match(const Notes& chord, std::int64_t around, std::int64_t reach,
                std::int64_t length = 2048) const;

    // How much two sounds are alike, from their levels at every note's fundamental: the
    // correlation of the two, 1 for the same notes in the same proportions. Unlike match(), it
    // does not mind the exact phase of the sounds.
    static double alike(Levels a, Levels b);
    // The levels of `chord` as the synthesizer sounds it, from `into` frames after it begins,
    // over `length` frames.
    static const Levels& soundedLevels(const Notes& chord, std::int64_t into, std::int64_t length);

    // Frames where the high-frequency energy rises sharply, at least 100 ms apart: the attacks
    // of the chords, to within 10 ms.
    std::vector<std::int64_t> attacks() const;
    // The frame near `attack` (within 15 ms) where `chord` begins: where the synthesizer's own
    // rendering of these notes fits the audio best.
    std::int64_t onset(const Notes& chord, std::int64_t attack) const;
    // The frame where `chord`, begun at `onset`, is released, found among the rendering blocks
    // within 9 ms of `nominal` frames after the onset; -1 when none of them fits.
    // With `before`, the chord that sounded for `beforeFrames` frames just before it: what it
    // leaves in the reverberation is part of the sound.
    std::int64_t release(const Notes& chord, std::int64_t onset, std::int64_t nominal,
                         const Notes& before = {}, std::int64_t beforeFrames = 0) const;

    // Root-mean-square level in dB over [from, to).
    double level(std::int64_t from, std::int64_t to) const;

    static constexpr double sampleRate = 44100.0;

private:
    std::vector<float> audio_;
};

// A chord held for so many frames; without notes, silence.
struct HeldChord {
    ChordListener::Notes notes;
    std::int64_t frames = 0;
};

// The left channel of the chords played one after the other on the embedded synthesizer with
// the system's SoundFont, each chord's notes struck as the previous chord's are released, then
// `after` frames of what still sounds. The synthesizer is loaded for each rendering: it renders
// exactly what the program's, just loaded, renders, whatever was rendered before (FluidSynth's
// reset, after chords left sounding, leaves a trace of them that blurs which chord is heard).
std::vector<float> renderChords(const std::vector<HeldChord>& chords, std::int64_t after = 0);

// The left channel of `chord` begun at frame 0 and released after `held` frames (never when
// negative), `frames` frames long; with `before`, after that chord sounded for `beforeFrames`
// frames. Renderings are kept for the whole run.
std::vector<float> renderChord(const ChordListener::Notes& chord, std::int64_t held,
                               std::int64_t frames, const ChordListener::Notes& before = {},
                               std::int64_t beforeFrames = 0);
