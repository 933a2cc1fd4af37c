#pragma once

#include "SampleSchedule.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;

// The embedded General MIDI synthesizer: FluidSynth with a SoundFont, taking the port's packed
// short messages and rendering them on its own sample clock (see SampleSchedule). It has no
// audio device of its own, so it also renders offline.
class EmbeddedSynth {
public:
    using Time = SampleSchedule::Time;
    static constexpr double sampleRate = 44100.0;
    // The synthesizer renders, and applies messages, in blocks of this many frames.
    static constexpr int blockFrames = 64;

    // Null when the SoundFont cannot be loaded. `origin` is frame 0 on the sender's clock.
    static std::unique_ptr<EmbeddedSynth> load(const QString& soundFont, Time origin);
    ~EmbeddedSynth();
    EmbeddedSynth(const EmbeddedSynth&) = delete;
    EmbeddedSynth& operator=(const EmbeddedSynth&) = delete;

    // Any thread: the message as sent at `sentAt`.
    void send(std::uint32_t message, Time sentAt) { schedule_.add(message, sentAt); }
    // The audio thread: renders the next `frames` frames of both channels, a render that
    // began at `now`.
    void render(float* left, float* right, int frames, Time now);

    // The settings that an audio driver for this synthesizer reads.
    fluid_settings_t* settings() const { return settings_; }
    const SampleSchedule& schedule() const { return schedule_; }

private:
    EmbeddedSynth(fluid_settings_t* settings, fluid_synth_t* synth, Time origin);
    void apply(std::uint32_t message);

    fluid_settings_t* settings_;
    fluid_synth_t* synth_;
    SampleSchedule schedule_;
    std::int64_t position_ = 0;
    std::vector<SampleSchedule::Placed> due_;
};
