#include "sound/synth/SynthOutput.h"

#include "host/LoggingCategories.h"
#include "host/UserNotice.h"
#include "sound/midi/ShortMessage.h"
#include "sound/stream/AlsaStream.h"
#include "sound/stream/PulseStream.h"
#include "sound/stream/ThreadPriority.h"

#include <QSocketNotifier>
#include <QThread>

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
    // The changes are told as they come where this thread runs an event loop (the window's);
    // elsewhere at the next send or wait.
    if (QThread::currentThread()->eventDispatcher()) {
        output->reports_ =
            std::make_unique<QSocketNotifier>(output->changed_.descriptor(), QSocketNotifier::Read);
        QObject::connect(output->reports_.get(), &QSocketNotifier::activated, [o = output.get()] {
            o->changed_.answer();
            o->reportChanges();
        });
    }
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
    if (stream)
        stream_ = std::move(stream);
    else
        noAudio_ = why;
    audioKnown_ = true;
    changed_.ring();
    if (!stream_)
        return;

    qCDebug(lcAudio, "audio stream open after %.1f ms", (now() - origin_).count() / 1e6);
    std::unique_ptr<EmbeddedSynth> synth = EmbeddedSynth::load(soundFont_, origin_, &why);
    qCDebug(lcAudio, "SoundFont loaded after %.1f ms", (now() - origin_).count() / 1e6);
    if (synth) {
        synth_ = std::move(synth);
        loaded_ = synth_.get();
    } else {
        loadFailed_ = true;
    }
    changed_.ring();
    if (loadFailed_)
        tellUser(QStringLiteral("pas de son : ") + why);
    else
        stream_->wake();
}

AudioCallbacks SynthOutput::callbacks() {
    return {[this](float* stereo, int frames, Time at) { return render(stereo, frames, at); },
            [this] { started(); }, [this](const QString& why) { lost(why); }};
}

bool SynthOutput::render(float* stereo, int frames, Time at) {
    EmbeddedSynth* synth = loaded_.load();
    if (!synth) {
        std::fill(stereo, stereo + 2 * static_cast<std::ptrdiff_t>(frames), 0.0f);
        return true;
    }
    if (restartPending_.exchange(false)) {
        synth->restart();
        synth->resume(at);
        quietSince_ = at;
    }
    if (std::exchange(asleep_, false)) {
        synth->resume(at);
        quietSince_ = at;
    }
    synth->render(stereo, frames, at);
    if (const int late = synth->schedule().lateMessages(); late != lateSeen_) {
        lateSeen_ = late;
        changed_.ring();
    }
    if (sound_ != Sound::Playing) {
        if (firstSound_ < 0)
            firstSound_ = (at - origin_).count();
        if (wasLost_.exchange(false))
            ++returns_;
        sound_ = Sound::Playing;
        quietSince_ = at;
        changed_.ring();
    }
    if (synth->sounding() || quietSince_ == Time::min()) {
        quietSince_ = at;
        return true;
    }
    asleep_ = at - quietSince_ >= sleepAfter;
    return !asleep_;
}

void SynthOutput::started() {
    // What the synthesizer held belongs to the former stream; it is dropped at the first render.
    restartPending_ = true;
    sound_ = Sound::Starting;
    changed_.ring();
}

void SynthOutput::lost(const QString& why) {
    sound_ = Sound::Lost;
    // One line per loss, however many attempts fail before the sound is back.
    if (!wasLost_ && lostWhyLock_.try_lock()) {
        lostWhy_ = why;
        lostWhyLock_.unlock();
        wasLost_ = true;
        ++losses_;
    }
    changed_.ring();
}

void SynthOutput::reportChanges() {
    const std::lock_guard lock(reporting_);
    if (!firstSoundTold_ && firstSound_ >= 0) {
        firstSoundTold_ = true;
        qCDebug(lcAudio, "the sound plays after %.1f ms; the audio thread has %s",
                static_cast<double>(firstSound_) / 1e6, audioThreadPriority());
    }
    if (const EmbeddedSynth* synth = loaded_.load()) {
        if (const int late = synth->schedule().lateMessages(); late != lateTold_) {
            qCDebug(lcAudio,
                    "%d message(s) came after their moment was rendered: the rest of their "
                    "phrase moved later, last by %.1f ms",
                    late - lateTold_,
                    static_cast<double>(synth->schedule().lastShiftFrames()) * 1000 /
                        EmbeddedSynth::sampleRate);
            lateTold_ = late;
        }
    }
    // Losses and returns alternate, a loss first.
    const int losses = losses_, returns = returns_;
    while (lossesTold_ < losses || returnsTold_ < returns) {
        if (lossesTold_ == returnsTold_) {
            QString why;
            {
                const std::lock_guard held(lostWhyLock_);
                why = lostWhy_;
            }
            tellUser(QStringLiteral("le son est coupé : %1 ; l'exercice continue en silence et "
                                    "le son reviendra de lui-même")
                         .arg(why));
            ++lossesTold_;
        } else {
            tellUser(QStringLiteral("le son est rétabli"));
            ++returnsTold_;
        }
    }
}

bool SynthOutput::worthWaiting() const {
    // A stream on its way and a SoundFont that loads: the sound comes soon. A lost server
    // may stay away for good; nothing waits for it.
    return audioKnown_ ? stream_ && !loadFailed_ && sound_ == Sound::Starting : true;
}

bool SynthOutput::waitFor(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0))
            return false;
        // In slices: another thread may answer the ring meant for this one.
        changed_.wait(std::min(left, std::chrono::milliseconds(20)));
    }
    return true;
}

bool SynthOutput::hasAudio(QString* why) {
    while (!waitFor(std::chrono::hours(1), [this] { return audioKnown_.load(); })) {
    }
    if (!stream_ && why)
        *why = noAudio_;
    return stream_ != nullptr;
}

bool SynthOutput::waitUntilReady(std::chrono::milliseconds limit) {
    // Unlike a note, this waits for a lost stream too, which may come back in the meantime.
    const bool playing =
        waitFor(limit, [this] { return ready() || loadFailed_ || (audioKnown_ && !stream_); }) &&
        ready();
    reportChanges();
    return playing;
}

void SynthOutput::send(ShortMessage message) {
    reportChanges();
    const std::lock_guard sending(sending_);
    if (!ready()) {
        // Nothing sounds, so there is nothing to end or silence; a note waits for the sound.
        if (!message.startsNote())
            return;
        const Time asked = now();
        waitFor(readyWait, [this] { return ready() || !worthWaiting(); });
        qCDebug(lcAudio, "a note waited %.1f ms for the sound", (now() - asked).count() / 1e6);
        if (!ready())
            return;
    }
    loaded_.load()->send(message, senderTime_());
    // After the message, so that a stream falling asleep meanwhile is woken for it.
    stream_->wake();
}
