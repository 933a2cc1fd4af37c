#pragma once

#include "sound/midi/MidiOutputs.h"
#include "sound/stream/AudioStream.h"
#include "sound/synth/EmbeddedSynth.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The embedded synthesizer playing on the desktop's audio: the MIDI output that the port opens
// by default. Everything slow happens off the caller's thread, started at once: the audio
// stream connects, then the SoundFont loads, so the window never waits for either. Messages
// are placed on the synthesizer's sample clock at the moment they are sent plus one fixed
// latency, so that notes last in the audio exactly as long as the waits between them.
//
// A note sent before the sound is ready waits for it (the first question right after start-up
// is heard whole); while the audio server is gone the output is silent, the port's waits keep
// their length, and the stream comes back by itself. Each loss and each return is one line on
// standard error.
class SynthOutput : public MidiOutput {
public:
    // Debian's alternatives point it to the best General MIDI SoundFont installed.
    static constexpr const char* defaultSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";
    // How long a note waits, at most, for a sound that is on its way.
    static constexpr std::chrono::seconds readyWait{10};

    using Time = AudioCallbacks::Time;
    // Opens the stream that plays the sound; null, with the reason, when there is none.
    using StreamOpener =
        std::function<std::unique_ptr<AudioStream>(AudioCallbacks callbacks, QString* why)>;
    // The desktop's audio server, else the default ALSA device.
    static StreamOpener desktopAudio();

    // When each message is meant to sound, by the sender's clock.
    using TimeSource = std::function<Time()>;
    static Time steadyNow();

    // Begins at once; returns without waiting for anything.
    static std::unique_ptr<SynthOutput> start(const QString& soundFont,
                                              StreamOpener open = desktopAudio(),
                                              TimeSource senderTime = steadyNow);
    ~SynthOutput() override;
    SynthOutput(const SynthOutput&) = delete;
    SynthOutput& operator=(const SynthOutput&) = delete;

    // Waits until the audio stream has opened or failed to: false when no audio output
    // exists, with the reason.
    bool hasAudio(QString* why = nullptr);
    // Waits up to `limit` until the SoundFont is loaded and the stream plays it, the stream
    // coming back after a loss included.
    bool waitUntilReady(std::chrono::milliseconds limit);

    void send(std::uint32_t message) override;

    QString soundFont() const { return soundFont_; }
    // Null until the SoundFont has loaded.
    const EmbeddedSynth* synth() const { return loaded_.load(); }

private:
    enum class Sound { Starting, Playing, Lost };

    SynthOutput(const QString& soundFont, TimeSource senderTime);
    void prepare(const StreamOpener& open);
    AudioCallbacks callbacks();
    void render(float* stereo, int frames, Time now);
    void started();
    void lost(const QString& why);
    bool ready() const { return sound_ == Sound::Playing; }
    bool worthWaiting() const;

    const QString soundFont_;
    const TimeSource senderTime_;
    const Time origin_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool audioKnown_ = false;
    QString noAudio_;
    bool loadFailed_ = false;
    std::atomic<Sound> sound_{Sound::Starting};
    bool wasLost_ = false;

    std::unique_ptr<EmbeddedSynth> synth_;
    std::atomic<EmbeddedSynth*> loaded_{nullptr};
    std::atomic<bool> restartPending_{false};
    std::unique_ptr<AudioStream> stream_;
    std::thread preparing_;
};
