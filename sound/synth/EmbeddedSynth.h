#pragma once

#include "sound/synth/SampleSchedule.h"

#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <fluidsynth/types.h>

// The embedded General MIDI synthesizer: FluidSynth with a SoundFont, taking the port's packed
// short messages and rendering them on its own sample clock (see SampleSchedule). It has no
// audio output of its own: whoever drives the audio asks it for frames, so it also renders
// offline.
//
// Only channel 1 ever sounds (the port plays every note there), so only its instruments are
// loaded, taken apart from the rest (see SoundFontSubset): the SoundFont's piano, which channel 1
// plays from the start, and the drill's other instrument when one is asked, which a Program
// Change chooses. A program that was not loaded plays the piano.
class EmbeddedSynth {
public:
    using Time = SampleSchedule::Time;
    static constexpr double sampleRate = 44100.0;
    // The synthesizer renders, and applies messages, in blocks of this many frames.
    static constexpr int blockFrames = 64;

    // Null when the SoundFont cannot be loaded, with the reason in `why`. `origin` is frame 0
    // on the sender's clock. `program`, a General MIDI program other than the piano's, is
    // loaded beside the piano when the SoundFont has it.
    static std::unique_ptr<EmbeddedSynth> load(const QString& soundFont, Time origin,
                                               QString* why = nullptr, int program = 0);
    // Any thread, once the program ends: a load under way stops at its next read of the
    // SoundFont and fails, and so does any later one, so that the end waits for none.
    static void abandonLoading();
    // After abandonLoading(): whether every load under way has ended within `limit`. A load
    // inside one of the synthesizer's renders cannot be stopped there, and a piano tuned past
    // reason (in the format's ranges) may take hours to render a block.
    static bool loadsEndWithin(std::chrono::milliseconds limit);
    // The window's thread, before any output starts: the loads wait in awaitAllowedLoads()
    // until allowLoads(), so that FluidSynth's libraries and the SoundFont's reading, which
    // take turns with the toolkit's start in the dynamic loader and on the processor, come once
    // the window is shown. Loads are allowed unless deferred; abandonLoading() allows them too.
    static void deferLoads();
    static void allowLoads();
    // The loading thread, before a load: returns once loads are allowed, or once `stop` is
    // true when wakeDeferredLoads() is called.
    static void awaitAllowedLoads(const std::atomic<bool>& stop);
    static void wakeDeferredLoads();
    // Why a SoundFont whose piano plays far slower than it sounds does not load.
    static QString tooSlow(const QString& soundFont);
    ~EmbeddedSynth();
    EmbeddedSynth(const EmbeddedSynth&) = delete;
    EmbeddedSynth& operator=(const EmbeddedSynth&) = delete;

    // The sender's thread (one at a time): the message as sent at `sentAt`; never waits. False
    // when too many messages wait already, and this one is dropped.
    bool send(ShortMessage message, Time sentAt) { return schedule_.add(message, sentAt); }
    // The audio thread: renders the next `frames` frames, left and right interleaved, a render
    // that began at `now`.
    void render(float* stereo, int frames, Time now);
    // The audio thread: the output starts afresh after a loss; what was waiting is dropped and
    // every voice is cut, without a sound of it in the next render.
    void restart();
    // The audio thread: whether anything sounds or waits to sound.
    bool sounding() const;
    // The audio thread: the output plays again at `now` after it slept, or after a loss: the
    // sample clock skips the time without renders, so that the renders lead the sender's clock
    // as they did before.
    void resume(Time now);
    // Offline only: the message takes effect at the start of the next frames rendered, outside
    // the schedule (a chord rendered for comparison with what was heard).
    void applyNow(ShortMessage message) { apply(message); }

    // The level the SoundFont's instrument was brought to, as FluidSynth's gain.
    double gain() const { return gain_; }
    const SampleSchedule& schedule() const { return schedule_; }

private:
    EmbeddedSynth(fluid_settings_t* settings, fluid_synth_t* synth, Time origin);
    void apply(ShortMessage message);
    // The gain, from chords played until the deadline at most; 0 when they make no sound.
    double calibratedGain(std::chrono::steady_clock::time_point deadline);

    fluid_settings_t* settings_;
    fluid_synth_t* synth_;
    SampleSchedule schedule_;
    std::int64_t position_ = 0;
    Time lastRender_ = Time::min();
    std::vector<SampleSchedule::Placed> due_;
    // Where restart() renders what it cuts, without allocating.
    std::array<float, std::size_t{2} * blockFrames> discarded_{};
    double gain_ = 0;
};
