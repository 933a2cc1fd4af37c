#include "sound/synth/SynthOutput.h"

#include "host/LoggingCategories.h"
#include "host/UserNotice.h"
#include "sound/midi/ShortMessage.h"
#include "sound/stream/AlsaStream.h"
#include "sound/stream/PulseStream.h"
#include "sound/stream/ThreadPriority.h"

#include <algorithm>
#include <utility>

namespace {

SynthOutput::Time now() { return SynthOutput::steadyNow(); }

} // namespace

SynthOutput::Time SynthOutput::steadyNow() {
    return std::chrono::steady_clock::now().time_since_epoch();
}

SynthOutput::StreamOpener SynthOutput::desktopAudio() {
    return [](AudioCallbacks callbacks, QString* why) -> std::unique_ptr<AudioStream> {
        QString noServer;
        if (auto stream = PulseStream::open(callbacks, &noServer))
            return stream;
        qCDebug(lcAudio) << "no audio server:" << noServer << "- trying ALSA";
        QString noDevice;
        if (auto stream =
                AlsaStream::open(std::move(callbacks), QStringLiteral("default"), &noDevice))
            return stream;
        if (why)
            *why = noServer + QStringLiteral(" ; ALSA : ") + noDevice;
        return nullptr;
    };
}

std::unique_ptr<SynthOutput> SynthOutput::start(const QString& soundFont, StreamOpener open,
                                                TimeSource senderTime) {
    std::unique_ptr<SynthOutput> output(new SynthOutput(soundFont, std::move(senderTime)));
    output->preparing_ =
        std::thread([o = output.get(), open = std::move(open)] { o->prepare(open); });
    return output;
}

SynthOutput::SynthOutput(const QString& soundFont, TimeSource senderTime)
    : soundFont_(soundFont), senderTime_(std::move(senderTime)), origin_(now()) {}

SynthOutput::~SynthOutput() {
    if (preparing_.joinable())
        preparing_.join();
    // The stream's thread renders the synthesizer: it stops first.
    stream_.reset();
}

void SynthOutput::prepare(const StreamOpener& open) {
    lowerBackgroundThreadPriority();
    QString why;
    std::unique_ptr<AudioStream> stream = open(callbacks(), &why);
    {
        const std::lock_guard lock(mutex_);
        audioKnown_ = true;
        if (stream)
            stream_ = std::move(stream);
        else
            noAudio_ = why;
    }
    changed_.notify_all();
    if (!stream_)
        return;

    qCDebug(lcAudio, "audio stream open after %.1f ms", (now() - origin_).count() / 1e6);
    std::unique_ptr<EmbeddedSynth> synth = EmbeddedSynth::load(soundFont_, origin_, &why);
    qCDebug(lcAudio, "SoundFont loaded after %.1f ms", (now() - origin_).count() / 1e6);
    {
        const std::lock_guard lock(mutex_);
        loadFailed_ = !synth;
        synth_ = std::move(synth);
        loaded_ = synth_.get();
    }
    changed_.notify_all();
    if (loadFailed_)
        tellUser(QStringLiteral("pas de son : ") + why);
}

AudioCallbacks SynthOutput::callbacks() {
    return {[this](float* stereo, int frames, Time at) { render(stereo, frames, at); },
            [this] { started(); }, [this](const QString& why) { lost(why); }};
}

void SynthOutput::render(float* stereo, int frames, Time at) {
    EmbeddedSynth* synth = loaded_.load();
    if (!synth) {
        std::fill(stereo, stereo + 2 * static_cast<std::ptrdiff_t>(frames), 0.0f);
        return;
    }
    if (restartPending_.exchange(false))
        synth->restart();
    synth->render(stereo, frames, at);
    if (sound_ == Sound::Playing)
        return;
    bool back = false;
    qCDebug(lcAudio, "the sound plays after %.1f ms", (at - origin_).count() / 1e6);
    {
        const std::lock_guard lock(mutex_);
        back = wasLost_;
        wasLost_ = false;
        sound_ = Sound::Playing;
    }
    changed_.notify_all();
    if (back)
        tellUser(QStringLiteral("le son est rétabli"));
}

void SynthOutput::started() {
    {
        const std::lock_guard lock(mutex_);
        sound_ = Sound::Starting;
    }
    // What the synthesizer held belongs to the former stream; it is dropped at the first render.
    restartPending_ = true;
    changed_.notify_all();
}

void SynthOutput::lost(const QString& why) {
    bool already = false;
    {
        const std::lock_guard lock(mutex_);
        sound_ = Sound::Lost;
        already = std::exchange(wasLost_, true);
    }
    changed_.notify_all();
    // One line per loss, however many attempts fail before the sound is back.
    if (!already)
        tellUser(QStringLiteral("le son est coupé : %1 ; l'exercice continue en silence et le son "
                                "reviendra de lui-même")
                     .arg(why));
}

bool SynthOutput::worthWaiting() const {
    // A stream on its way and a SoundFont that loads: the sound comes soon. A lost server
    // may stay away for good; nothing waits for it.
    return audioKnown_ ? stream_ && !loadFailed_ && sound_ == Sound::Starting : true;
}

bool SynthOutput::hasAudio(QString* why) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return audioKnown_; });
    if (!stream_ && why)
        *why = noAudio_;
    return stream_ != nullptr;
}

bool SynthOutput::waitUntilReady(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Unlike a note, this waits for a lost stream too, which may come back in the meantime.
    return changed_.wait_for(lock, limit, [this] {
        return ready() || loadFailed_ || (audioKnown_ && !stream_);
    }) && ready();
}

void SynthOutput::send(std::uint32_t message) {
    std::unique_lock lock(mutex_);
    if (!ready()) {
        // Nothing sounds, so there is nothing to end or silence; a note waits for the sound.
        if (!ShortMessage::unpack(message).startsNote())
            return;
        const Time asked = now();
        changed_.wait_for(lock, readyWait, [this] { return ready() || !worthWaiting(); });
        qCDebug(lcAudio, "a note waited %.1f ms for the sound", (now() - asked).count() / 1e6);
        if (!ready())
            return;
    }
    synth_->send(message, senderTime_());
}
