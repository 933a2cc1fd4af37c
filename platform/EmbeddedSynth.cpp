#include "EmbeddedSynth.h"

#include "MidiOutputs.h"

#include <fluidsynth.h>

#include <QFileInfo>

#include <algorithm>

namespace {

// FluidSynth reports on standard error by default; a normal run keeps its terminal clean.
void silenceFluidSynth() {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
        fluid_set_log_function(level, nullptr, nullptr);
}

} // namespace

std::unique_ptr<EmbeddedSynth> EmbeddedSynth::load(const QString& soundFont, Time origin) {
    silenceFluidSynth();
    if (!QFileInfo(soundFont).isFile())
        return nullptr;
    fluid_settings_t* settings = new_fluid_settings();
    if (!settings)
        return nullptr;
    fluid_settings_setnum(settings, "synth.sample-rate", sampleRate);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (!synth) {
        delete_fluid_settings(settings);
        return nullptr;
    }
    if (fluid_synth_sfload(synth, QFile::encodeName(soundFont).constData(), 1) == FLUID_FAILED) {
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        return nullptr;
    }
    return std::unique_ptr<EmbeddedSynth>(new EmbeddedSynth(settings, synth, origin));
}

EmbeddedSynth::EmbeddedSynth(fluid_settings_t* settings, fluid_synth_t* synth, Time origin)
    : settings_(settings), synth_(synth), schedule_(sampleRate, origin) {
    // The audio thread should not allocate for the few messages of a chord.
    due_.reserve(256);
}

EmbeddedSynth::~EmbeddedSynth() {
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
}

void EmbeddedSynth::render(float* left, float* right, int frames, Time now) {
    due_.clear();
    schedule_.take(position_, frames, now, due_);
    std::size_t next = 0;
    int done = 0;
    while (done < frames) {
        // Whole blocks of the synthesizer's own clock, so that a message takes effect at the
        // start of the block its frame falls in.
        const std::int64_t at = position_ + done;
        const int length =
            std::min(frames - done, blockFrames - static_cast<int>(at % blockFrames));
        while (next < due_.size() && due_[next].frame < at + length)
            apply(due_[next++].message);
        fluid_synth_write_float(synth_, length, left, done, 1, right, done, 1);
        done += length;
    }
    position_ += frames;
}

void EmbeddedSynth::apply(std::uint32_t message) {
    const ShortMessage m = ShortMessage::unpack(message);
    const int channel = m.status & 0x0F;
    const int first = m.data1 & 0x7F;
    const int second = m.data2 & 0x7F;
    // The port sends only Note On, Note Off and All Notes Off; nothing else reaches the
    // synthesizer, so channel 1 keeps the SoundFont's first instrument.
    switch (m.status & 0xF0u) {
    case 0x80u:
        fluid_synth_noteoff(synth_, channel, first);
        break;
    case 0x90u:
        if (second > 0)
            fluid_synth_noteon(synth_, channel, first, second);
        else
            fluid_synth_noteoff(synth_, channel, first);
        break;
    case 0xB0u:
        fluid_synth_cc(synth_, channel, first, second);
        break;
    default:
        break;
    }
}
