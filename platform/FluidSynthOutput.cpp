#include "FluidSynthOutput.h"

#include "AlsaErrors.h"

#include <fluidsynth.h>

#include <chrono>

namespace {

EmbeddedSynth::Time now() { return std::chrono::steady_clock::now().time_since_epoch(); }

// The desktop's audio outputs, in the order tried.
constexpr const char* audioDrivers[] = {"pulseaudio", "alsa"};

// Frames per buffer asked of the audio output, which holds about one such buffer. With 1024
// (23 ms) a busy two-core machine ran dry now and then, and a dropout stretches the note that
// sounds; with 2048 it did not, and a Note On reaches the ear about 90 ms after it is sent. The
// schedule keeps note lengths exact whatever the buffer.
constexpr int periodFrames = 2048;

int renderAudio(void* data, int frames, int, float*[], int outputs, float* out[]) {
    if (outputs < 2)
        return FLUID_FAILED;
    static_cast<EmbeddedSynth*>(data)->render(out[0], out[1], frames, now());
    return FLUID_OK;
}

} // namespace

std::unique_ptr<FluidSynthOutput> FluidSynthOutput::open(const QString& soundFont) {
    std::unique_ptr<EmbeddedSynth> synth = EmbeddedSynth::load(soundFont, now());
    if (!synth)
        return nullptr;
    silenceAlsaErrors();
    std::unique_ptr<FluidSynthOutput> output(new FluidSynthOutput(std::move(synth)));
    fluid_settings_t* settings = output->synth_->settings();
    fluid_settings_setint(settings, "audio.period-size", periodFrames);
    for (const char* driver : audioDrivers) {
        fluid_settings_setstr(settings, "audio.driver", driver);
        output->driver_ = new_fluid_audio_driver2(settings, renderAudio, output->synth_.get());
        if (output->driver_)
            return output;
    }
    return nullptr;
}

FluidSynthOutput::~FluidSynthOutput() {
    // The audio thread stops before the synthesizer it renders goes.
    if (driver_)
        delete_fluid_audio_driver(driver_);
}

void FluidSynthOutput::send(std::uint32_t message) { synth_->send(message, now()); }
