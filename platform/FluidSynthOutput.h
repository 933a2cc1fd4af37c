#pragma once

#include "EmbeddedSynth.h"
#include "MidiOutputs.h"

#include <QString>

#include <memory>

typedef struct _fluid_audio_driver_t fluid_audio_driver_t;

// The embedded synthesizer playing on the desktop's audio output: PulseAudio (which PipeWire
// desktops serve too), else ALSA. Each message is placed on the synthesizer's sample clock at
// the moment it is sent plus one fixed latency, so that notes last in the audio exactly as long
// as the waits between their messages.
class FluidSynthOutput : public MidiOutput {
public:
    // Debian's alternatives point it to the best General MIDI SoundFont installed.
    static constexpr const char* defaultSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";

    // Null when the SoundFont cannot be loaded or no audio output opens.
    static std::unique_ptr<FluidSynthOutput> open(const QString& soundFont);
    ~FluidSynthOutput() override;
    FluidSynthOutput(const FluidSynthOutput&) = delete;
    FluidSynthOutput& operator=(const FluidSynthOutput&) = delete;

    void send(std::uint32_t message) override;

    const EmbeddedSynth& synth() const { return *synth_; }

private:
    explicit FluidSynthOutput(std::unique_ptr<EmbeddedSynth> synth) : synth_(std::move(synth)) {}

    std::unique_ptr<EmbeddedSynth> synth_;
    fluid_audio_driver_t* driver_ = nullptr;
};
