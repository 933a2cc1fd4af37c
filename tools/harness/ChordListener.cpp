/*
 * Finds which notes sound in a recording and where chords begin and end, mostly by comparing it
 * with the synthesizer's own renderings. Levels at the notes' fundamentals tell chords apart,
 * while the waveform itself places onsets and releases. A caller goes from attacks, which needs no
 * knowledge of the notes, to onset, which refines one attack for a known chord, and then to
 * release, which starts from that onset. Renderings and their levels are kept in static maps
 * shared by all listeners, because the same chords are asked for again and again.
 */
#include "tools/harness/ChordListener.h"

#include "sound/midi/ShortMessage.h"
#include "sound/synth/EmbeddedSynth.h"
#include "sound/synth/SynthOutput.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <tuple>

namespace {

constexpr std::int64_t block = EmbeddedSynth::blockFrames;
// A note's partials that lie on (or within a sixth of a tone of) the equal-tempered scale, in
// semitones above it: harmonics 2, 3, 4, 5, 6, 7, 8, 9 and 10.
constexpr int harmonics[] = {12, 19, 24, 28, 31, 34, 36, 38, 40};

// Equal temperament from note 69 at 440 Hz: note 21 lies four octaves lower, at 27.5 Hz.
double frequency(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

std::int64_t frames(double seconds) {
    return static_cast<std::int64_t>(std::llround(seconds * ChordListener::sampleRate));
}

} // namespace

std::vector<float> renderChords(const std::vector<HeldChord>& chords, std::int64_t after) {
    // Loaded afresh on each call, so the result depends on the arguments alone; the cache in
    // renderChord and the comparison in release rely on that.
    const std::unique_ptr<EmbeddedSynth> synth =
        EmbeddedSynth::load(SynthOutput::defaultSoundFont, EmbeddedSynth::Time(0));
    if (!synth)
        throw std::runtime_error("the SoundFont does not load");
    std::vector<float> left, stereo(static_cast<std::size_t>(2 * block));
    // The last piece may be shorter than a block, so exactly `count` frames are added. The stereo
    // buffer is interleaved, and the even samples are the left channel.
    const auto run = [&](std::int64_t count) {
        for (std::int64_t at = 0; at < count; at += block) {
            const int length = static_cast<int>(std::min(block, count - at));
            synth->render(stereo.data(), length, EmbeddedSynth::Time(0));
            for (int i = 0; i < length; ++i)
                left.push_back(stereo[2 * static_cast<std::size_t>(i)]);
        }
    };
    for (const HeldChord& chord : chords) {
        for (int note : chord.notes)
            synth->applyNow(ShortMessage::make(ShortMessage::NoteOn, 1, note, 95));
        run(chord.frames);
        // Nothing is rendered between these releases and the next chord's notes, so both fall on
        // the same frame.
        for (int note : chord.notes)
            synth->applyNow(ShortMessage::make(ShortMessage::NoteOff, 1, note));
    }
    run(after);
    return left;
}

namespace {

using Rendered = std::map<std::tuple<ChordListener::Notes, std::int64_t, std::int64_t,
                                     ChordListener::Notes, std::int64_t>,
                          std::vector<float>>;

std::vector<float> rendering(const ChordListener::Notes& chord, std::int64_t held,
                             std::int64_t frames, const ChordListener::Notes& before,
                             std::int64_t beforeFrames) {
    std::vector<HeldChord> played;
    if (!before.empty())
        played.push_back({before, beforeFrames});
    // A release at or after the last frame cannot be heard, so it counts as none. With `held` 3000
    // and `frames` 5000, the chord is held for 3000 frames and then 2000 frames of its release
    // follow.
    const bool released = held >= 0 && held < frames;
    played.push_back({chord, released ? held : frames});
    std::vector<float> left = renderChords(played, released ? frames - held : 0);
    // Cutting off the earlier chord puts frame 0 at the start of `chord`, while what the earlier
    // one leaves in the reverberation stays in.
    if (!before.empty())
        left.erase(left.begin(), left.begin() + beforeFrames);
    return left;
}

} // namespace

std::vector<float> renderChord(const ChordListener::Notes& chord, std::int64_t held,
                               std::int64_t frames, const ChordListener::Notes& before,
                               std::int64_t beforeFrames) {
    // The map has no lock, so calls must not overlap between threads. It also never shrinks: each
    // new combination of arguments keeps its audio until the program ends.
    static Rendered rendered;
    auto& found = rendered[{chord, held, frames, before, beforeFrames}];
    // An empty entry means not rendered yet. If rendering throws, the entry stays empty and the
    // next call tries again.
    if (found.empty())
        found = rendering(chord, held, frames, before, beforeFrames);
    return found;
}

ChordListener::ChordListener(std::vector<float> audio) : audio_(std::move(audio)) {}

namespace {

// A Hann window of `n` frames.
std::vector<double> hannWindow(std::int64_t n) {
    // A negative length gives an empty window. A single frame would divide zero by zero below,
    // which is why noteLevel and noteLevels use a window only from 2 frames on.
    std::vector<double> window(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    for (std::size_t i = 0; i < window.size(); ++i)
        window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n - 1));
    return window;
}

// Goertzel's filter at the note's fundamental over `window.size()` frames from `audio`.
double goertzelLevel(int note, const float* audio, const std::vector<double>& window) {
    const double w = 2 * std::numbers::pi * frequency(note) / ChordListener::sampleRate;
    // The recurrence needs just this one factor and the last two states, far less work than a
    // whole spectrum when only the 88 notes matter.
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < window.size(); ++i) {
        const double s = audio[i] * window[i] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const auto n = double(window.size());
    // Dividing by the square of the length makes stretches of different lengths comparable. The
    // small term keeps the logarithm finite: pure silence gives -300 dB, the same value that
    // noteLevel returns for a range too short to measure.
    const double power = (s1 * s1 + s2 * s2 - c * s1 * s2) / (n * n);
    return 10 * std::log10(power + 1e-30);
}

} // namespace

double ChordListener::noteLevel(int note, std::int64_t from, std::int64_t to) const {
    from = std::max<std::int64_t>(from, 0);
    to = std::min<std::int64_t>(to, static_cast<std::int64_t>(audio_.size()));
    if (to - from < 2)
        return -300;
    return goertzelLevel(note, audio_.data() + from, hannWindow(to - from));
}

ChordListener::Levels ChordListener::noteLevels(std::int64_t from, std::int64_t to) const {
    from = std::max<std::int64_t>(from, 0);
    to = std::min<std::int64_t>(to, static_cast<std::int64_t>(audio_.size()));
    // One window for every note: computing it is most of the work.
    const std::vector<double> window = hannWindow(to - from);
    Levels levels;
    // The level of a note is at index `note - low`, even for a range too short to measure, so
    // callers can index without checking the size.
    for (int note = low; note <= high; ++note)
        levels.push_back(to - from < 2 ? -300 : goertzelLevel(note, audio_.data() + from, window));
    return levels;
}

bool ChordListener::sounds(const Notes& chord, std::int64_t from, std::int64_t to) const {
    return sounds(chord, noteLevels(from, to));
}

bool ChordListener::sounds(const Notes& chord, const Levels& levels) {
    // The threshold follows the loudest note, so the recording's gain does not matter. The chord's
    // notes must lie between `low` and `high`, as they index the levels.
    const double loud = *std::max_element(levels.begin(), levels.end()) - 20;
    for (int note : chord)
        if (levels[static_cast<std::size_t>(note - low)] < loud)
            return false;
    for (int note = low; note <= high; ++note) {
        if (levels[static_cast<std::size_t>(note - low)] < loud)
            continue;
        const bool played = std::find(chord.begin(), chord.end(), note) != chord.end();
        // With 48 in the chord, a loud 60 (12 above) or 67 (19 above) passes as its harmonic, but
        // 50 does not. A note below the whole chord never passes, since each offset is positive.
        const bool partial = std::any_of(chord.begin(), chord.end(), [note](int played) {
            return std::find(std::begin(harmonics), std::end(harmonics), note - played) !=
                   std::end(harmonics);
        });
        if (!played && !partial)
            return false;
    }
    return true;
}

std::vector<std::int64_t> ChordListener::attacks() const {
    // Energy of the first difference: a piano's attack is rich in high partials, while the chord
    // before it has lost most of its own. 10 ms against the 20 ms before: at least 10 dB more
    // at an attack, never more than a few dB while chords sound.
    const std::size_t n = audio_.size();
    // Running sums make the energy of any stretch a single subtraction: the squared differences
    // from frame a up to b are sums[b] - sums[a].
    std::vector<double> sums(n + 1, 0.0);
    for (std::size_t i = 1; i < n; ++i) {
        const double d = double(audio_[i]) - audio_[i - 1];
        sums[i + 1] = sums[i] + d * d;
    }
    constexpr std::size_t window = 441, before = 882, apart = 4410;
    std::vector<std::int64_t> found;
    // Starting 20 ms in leaves room for the stretch before, so an attack at the very start of the
    // recording is not found.
    for (std::size_t i = before; i + window < n; ++i) {
        const double now = (sums[i + window] - sums[i]) / window;
        const double past = (sums[i] - sums[i - before]) / before;
        // After digital silence the past energy is zero and the ratio alone would accept the
        // faintest noise, hence the absolute minimum too.
        if (now > 10 * past && now > 1e-9) {
            // The middle of the 10 ms window is reported. A hit at 10000 gives 10220, and the
            // search resumes at 14411, so that one attack is not found again while it rises.
            found.push_back(static_cast<std::int64_t>(i + window / 2));
            i += apart;
        }
    }
    return found;
}

ChordListener::Match ChordListener::match(const Notes& chord, std::int64_t around,
                                          std::int64_t reach, std::int64_t length) const {
    // Rendered without a release, so `length` should end before the chord is let go in the
    // recording.
    const std::vector<float> reference = renderChord(chord, -1, length);
    double referenceEnergy = 0;
    for (float r : reference)
        referenceEnergy += double(r) * r;
    Match best;
    // Only positions where the whole reference lies inside the audio are tried. When there are
    // none, the result keeps its frame of -1 and fit of -2.
    for (std::int64_t at = std::max<std::int64_t>(0, around - reach);
         at <= around + reach && at + length <= static_cast<std::int64_t>(audio_.size()); ++at) {
        double product = 0, energy = 0;
        for (std::int64_t i = 0; i < length; ++i) {
            const double a = audio_[static_cast<std::size_t>(at + i)];
            product += a * reference[static_cast<std::size_t>(i)];
            energy += a * a;
        }
        // Dividing by both energies cancels the gain, and the small term turns a silent stretch
        // into a fit of 0 instead of a division by zero.
        const double fit = product / std::sqrt(energy * referenceEnergy + 1e-30);
        if (fit > best.fit)
            best = {at, fit};
    }
    return best;
}

double ChordListener::alike(Levels a, Levels b) {
    // Levels far below the loudest are noise, which only blurs the comparison.
    for (Levels* levels : {&a, &b}) {
        // Each sound has its own floor, 60 dB under its own loudest level, so a change of gain
        // moves levels and floor together.
        const double floor = *std::max_element(levels->begin(), levels->end()) - 60;
        for (double& level : *levels)
            level = std::max(level, floor);
    }
    const auto mean = [](const Levels& v) {
        double sum = 0;
        for (double x : v)
            sum += x;
        return sum / double(v.size());
    };
    // Taking off the means cancels a constant difference in dB: the same chord 6 dB louder still
    // gives 1. Both lists must have the same length, as one index runs through both.
    const double ma = mean(a), mb = mean(b);
    double product = 0, ea = 0, eb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        product += (a[i] - ma) * (b[i] - mb);
        ea += (a[i] - ma) * (a[i] - ma);
        eb += (b[i] - mb) * (b[i] - mb);
    }
    return product / std::sqrt(ea * eb + 1e-30);
}

const ChordListener::Levels& ChordListener::soundedLevels(const Notes& chord, std::int64_t into,
                                                          std::int64_t length) {
    static std::map<std::tuple<Notes, std::int64_t, std::int64_t>, Levels> known;
    Levels& levels = known[{chord, into, length}];
    // Measured levels always hold one entry for each note, so an empty list can only mean a new
    // key. The reference returned stays valid, since a std::map does not move its entries.
    if (levels.empty())
        levels =
            ChordListener(renderChord(chord, -1, into + length)).noteLevels(into, into + length);
    return levels;
}

std::int64_t ChordListener::onset(const Notes& chord, std::int64_t attack) const {
    // Attacks are exact only to within 10 ms, so 15 ms either way covers the true start. The
    // result is -1 when the recording ends too soon for a comparison.
    return match(chord, attack, frames(0.015)).at;
}

std::int64_t ChordListener::release(const Notes& chord, std::int64_t onset, std::int64_t nominal,
                                    const Notes& before, std::int64_t beforeFrames) const {
    // The synthesizer is deterministic: the audio of a chord released at some block is its
    // rendering released at that same block, up to the gain of the way out. Each block near the
    // nominal one is tried; the one that leaves nothing but noise is the release.
    const std::int64_t reach = frames(0.009) / block;
    const std::int64_t nominalBlock = (nominal + block / 2) / block;
    // The compared stretch opens 4 blocks before the earliest candidate and closes 40 blocks after
    // the latest, so that it holds enough of the decay for neighbouring candidates to differ.
    const std::int64_t from = (nominalBlock - reach - 4) * block;
    const std::int64_t to = (nominalBlock + reach + 40) * block;
    // The onset found may be a few frames off when a note of the chord before still sounds in
    // its release (the same note struck again): it is tried that far either way too.
    constexpr std::int64_t slip = 8;
    // An onset of -1 is turned away here too. The other bounds keep every shifted read inside the
    // recording and the stretch that sets the gain in front of the candidates.
    if (onset < slip || from < nominal / 2 ||
        onset + slip + to > static_cast<std::int64_t>(audio_.size()))
        return -1;

    // The chord before is rendered along, as its reverberation would otherwise count as residue.
    const std::vector<float> held = renderChord(chord, -1, from, before, beforeFrames);
    std::vector<std::vector<float>> released;
    // Rendered once, before the shifts are tried: a shift moves only the place in the recording,
    // not the renderings.
    for (std::int64_t candidate = nominalBlock - reach; candidate <= nominalBlock + reach;
         ++candidate)
        released.push_back(renderChord(chord, candidate * block, to, before, beforeFrames));

    std::int64_t best = -1;
    double bestShare = 0;
    for (std::int64_t shift = -slip; shift <= slip; ++shift) {
        const float* heard = audio_.data() + onset + shift;
        // The gain, from the steady part of the chord before any candidate release.
        double product = 0, energy = 0;
        for (std::int64_t i = nominal / 2; i < from; ++i) {
            product += double(heard[i]) * held[static_cast<std::size_t>(i)];
            energy += double(held[static_cast<std::size_t>(i)]) * held[static_cast<std::size_t>(i)];
        }
        // The least-squares gain: audio recorded at half the rendering's level gives 0.5. Without
        // it, a mere change of volume would leave a large residue at every candidate.
        const double gain = product / energy;
        double heardEnergy = 0;
        for (std::int64_t i = from; i < to; ++i)
            heardEnergy += double(heard[i]) * heard[i];
        for (std::size_t k = 0; k < released.size(); ++k) {
            double residue = 0;
            for (std::int64_t i = from; i < to; ++i) {
                const double d = heard[i] - gain * released[k][static_cast<std::size_t>(i)];
                residue += d * d;
            }
            // Relative to the energy heard, so that one limit serves loud and quiet recordings.
            const double share = residue / (heardEnergy + 1e-30);
            if (best < 0 || share < bestShare) {
                // Index k stands for block `nominalBlock - reach + k`, counted from the shifted
                // onset; the result is a frame of the recording, not a length.
                best = onset + shift + (nominalBlock - reach + std::int64_t(k)) * block;
                bestShare = share;
            }
        }
    }
    // A good fit leaves less than a hundredth of the energy.
    return bestShare > 0.01 ? -1 : best;
}

double ChordListener::level(std::int64_t from, std::int64_t to) const {
    from = std::max<std::int64_t>(from, 0);
    to = std::min<std::int64_t>(to, static_cast<std::int64_t>(audio_.size()));
    double sum = 0;
    for (std::int64_t i = from; i < to; ++i)
        sum += double(audio_[static_cast<std::size_t>(i)]) * audio_[static_cast<std::size_t>(i)];
    // An empty range divides zero by one and gives -300 dB. A steady 0.1 has a mean square of 0.01
    // and gives -20 dB.
    return 10 * std::log10(sum / double(std::max<std::int64_t>(to - from, 1)) + 1e-30);
}
