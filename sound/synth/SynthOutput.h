#pragma once

#include "host/Doorbell.h"
#include "sound/midi/MidiOutputs.h"
#include "sound/stream/AudioStream.h"
#include "sound/synth/EmbeddedSynth.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QSocketNotifier;

// The embedded synthesizer playing on the desktop's audio: the MIDI output that the port opens
// by default. Everything slow happens off the caller's thread, started at once: the audio
// stream connects, then the SoundFont loads (once loads are allowed: see
// EmbeddedSynth::deferLoads), so the window never waits for either. Messages
// are placed on the synthesizer's sample clock at the moment they are sent plus one fixed
// latency, so that notes last in the audio exactly as long as the waits between them.
//
// A note sent before the sound is ready waits for it (the first question right after start-up
// is heard whole); while the audio server is gone the output is silent, the port's waits keep
// their length, and the stream comes back by itself. A program started before its desktop's
// audio server begins so, lost, and its sound comes with the server. Each loss and each return
// is one line on standard error.
//
// Three threads meet here. The window's thread (the sender, which also reports) sends and
// waits; the loading thread opens the stream and loads the SoundFont; the audio thread (the
// stream's) renders and tells of losses and returns. The audio thread never waits for either
// of the others, never allocates and never prints: it changes atomic state and rings a
// doorbell, and the window's thread tells the user, from its event loop when it has one, else
// at its next send or wait.
class SynthOutput : public MidiOutput {
public:
    // Debian's alternatives point it to the best General MIDI SoundFont installed.
    static constexpr const char* defaultSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";
    // How long the audio stream may take to open, at most: each of its attempts ends by its
    // own deadline (PulseStream::answerAtMost), and ALSA's open does not wait for a device.
    static constexpr std::chrono::seconds openAtMost{15};
    // How long a note waits, at most, for a sound that is on its way.
    static constexpr std::chrono::seconds readyWait{10};
    // How long after the last sound the stream goes to sleep, so that the audio device may
    // suspend and the program does not wake for nothing; the next note wakes it.
    static constexpr std::chrono::seconds sleepAfter{3};
    // How long the SoundFont may take to load before it is told as failed. Loading gives up by
    // itself when the piano plays far slower than it sounds, between two of its renders; a
    // piano that the synthesizer cannot render in time holds it inside one of them instead.
    static constexpr std::chrono::seconds loadAtMost{15};

    using Time = AudioCallbacks::Time;
    // Opens the stream that plays the sound; null, with the reason, when there is none. A
    // stream with a reason is one that waits for its server, as after a loss.
    using StreamOpener =
        std::function<std::unique_ptr<AudioStream>(AudioCallbacks callbacks, QString* why)>;
    // The desktop's audio server, else the default ALSA device.
    static StreamOpener desktopAudio();

    // When each message is meant to sound, by the sender's clock.
    using TimeSource = std::function<Time()>;
    static Time steadyNow();

    // The window's thread. Begins at once; returns without waiting for anything. The changes
    // of the sound are told on this thread. `program`, a drill's General MIDI instrument other
    // than the piano, is loaded beside it (see EmbeddedSynth::load).
    static std::unique_ptr<SynthOutput> start(const QString& soundFont,
                                              StreamOpener open = desktopAudio(),
                                              TimeSource senderTime = steadyNow, int program = 0);
    ~SynthOutput() override;
    SynthOutput(const SynthOutput&) = delete;
    SynthOutput& operator=(const SynthOutput&) = delete;

    // The window's thread, as everything below but the last two: waits until the audio stream
    // has opened or failed to, openAtMost at most: false when no audio output exists, with
    // the reason.
    bool hasAudio(QString* why = nullptr);
    // Whether, without audio now, the output waits for an audio server that may yet start: it
    // then plays once one answers, as it does when a lost server comes back.
    bool awaitsServer();
    // Waits up to `limit` until the SoundFont is loaded and the stream plays it, the stream
    // coming back after a loss included.
    bool waitUntilReady(std::chrono::milliseconds limit);

    // A note sent before the sound is ready waits for it; on the window's thread its events
    // other than the user's input go on meanwhile, as in a cadence's sleep.
    void send(ShortMessage message) override;
    // A SoundFont that fails to load once the window is open is told through `gone`, on this
    // thread, as the sound's other changes are; without any, as a line on standard error.
    void whenGone(std::function<void(const QString& why)> gone) override;

    // Tells the user of the losses and returns of the sound since the last call, one line
    // each, and logs the messages that came late.
    void reportChanges();

    // Any thread.
    QString soundFont() const { return soundFont_; }
    // Any thread: null until the SoundFont has loaded.
    const EmbeddedSynth* synth() const { return loaded_.load(); }

private:
    enum class Sound { Starting, Playing, Lost };

    SynthOutput(const QString& soundFont, TimeSource senderTime, int program);
    // The loading thread.
    void prepare(const StreamOpener& open);
    AudioCallbacks callbacks();
    // The audio thread.
    bool render(float* stereo, int frames, Time now);
    void started();
    void lost(const QString& why);
    // Any thread.
    bool ready() const { return sound_ == Sound::Playing; }
    bool worthWaiting() const;
    // Any thread: whether the SoundFont has been loading for longer than loadAtMost.
    bool loadOverdue() const;
    // The window's thread: waits up to `limit` until `done`, woken by the doorbell; with
    // Events::Go, the thread's events other than the user's input go on meanwhile.
    enum class Events { Wait, Go };
    bool waitFor(std::chrono::milliseconds limit, const std::function<bool()>& done,
                 Events events = Events::Wait);
    // The window's thread: tells the changes from its event loop, once it has one.
    void reportFromEventLoop();

    const QString soundFont_;
    const int program_;
    const TimeSource senderTime_;
    const Time origin_;

    // Rung at every change below, for the window's thread.
    Doorbell changed_;
    // Written by the loading thread before it sets audioKnown_.
    std::unique_ptr<AudioStream> stream_;
    QString noAudio_;
    bool awaitsServer_ = false;
    std::atomic<bool> audioKnown_{false};
    std::atomic<bool> loadFailed_{false};
    // When the loading thread began to load the SoundFont, on the steady clock; -1 before.
    std::atomic<std::int64_t> loadBegan_{-1};
    // Written by the loading thread before it sets loadFailed_.
    QString loadFault_;
    std::unique_ptr<EmbeddedSynth> synth_;
    std::atomic<EmbeddedSynth*> loaded_{nullptr};
    // Set by the destructor: a load still deferred does not begin.
    std::atomic<bool> ending_{false};

    // Written by the audio thread.
    std::atomic<Sound> sound_{Sound::Starting};
    std::atomic<bool> restartPending_{false};
    std::atomic<bool> wasLost_{false};
    std::atomic<int> losses_{0};
    std::atomic<int> returns_{0};
    std::atomic<std::int64_t> firstSound_{-1};
    // The reason of the last loss: the audio thread only tries the lock, and leaves the loss
    // for its next attempt to say when the window's thread holds it.
    std::mutex lostWhyLock_;
    QString lostWhy_;
    // The audio thread's own.
    int lateSeen_ = 0;
    Time quietSince_ = Time::min();
    bool asleep_ = false;

    // The window's thread.
    std::mutex reporting_;
    int lossesTold_ = 0;
    int returnsTold_ = 0;
    int lateTold_ = 0;
    bool firstSoundTold_ = false;
    std::vector<std::function<void(const QString&)>> gone_;
    std::atomic<bool> goneTold_{false};
    std::mutex sending_;
    std::unique_ptr<QSocketNotifier> reports_;

    std::thread preparing_;
};
