#include "sound/synth/SynthOutput.h"

#include "host/LoggingCategories.h"
#include "host/UserNotice.h"
#include "sound/midi/ShortMessage.h"
#include "sound/stream/AlsaStream.h"
#include "sound/stream/PulseStream.h"
#include "sound/stream/ThreadPriority.h"
#include "sound/synth/SoundFontSubset.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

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
        if (auto stream = PulseStream::open(callbacks, &noServer)) {
            // A server there that does not answer yet: waited for, as after a loss.
            if (why)
                *why = noServer;
            return stream;
        }
        qCDebug(lcAudio) << "no audio server:" << noServer << "- trying ALSA";
        QString noDevice;
        if (auto stream = AlsaStream::open(callbacks, QStringLiteral("default"), &noDevice))
            return stream;
        if (why)
            *why = noServer + QStringLiteral(" ; ALSA : ") + noDevice;
        // The desktop's server may start after the program: the sound comes with it.
        return PulseStream::awaitServer(std::move(callbacks), noServer);
    };
}

std::unique_ptr<SynthOutput> SynthOutput::start(const QString& soundFont, StreamOpener open,
                                                TimeSource senderTime, int program) {
    std::unique_ptr<SynthOutput> output(new SynthOutput(soundFont, std::move(senderTime), program));
    output->reportFromEventLoop();
    output->preparing_ =
        std::thread([o = output.get(), open = std::move(open)] { o->prepare(open); });
    return output;
}

SynthOutput::SynthOutput(const QString& soundFont, TimeSource senderTime, int program)
    : soundFont_(soundFont), program_(program), senderTime_(std::move(senderTime)), origin_(now()) {
}

SynthOutput::~SynthOutput() {
    ending_ = true;
    EmbeddedSynth::wakeDeferredLoads();
    if (preparing_.joinable())
        preparing_.join();
    // The stream's thread renders the synthesizer: it stops first.
    stream_.reset();
}

void SynthOutput::prepare(const StreamOpener& open) {
    // The stream's thread is made at this thread's priority, which it keeps where the user may
    // not raise a priority: only the SoundFont's loading, after it, goes behind other work.
    QString why;
    std::unique_ptr<AudioStream> stream = open(callbacks(), &why);
    // A stream that says why it does not play waits for a server; the sound is still loaded.
    if (!stream || !why.isEmpty())
        noAudio_ = why;
    awaitsServer_ = stream && !why.isEmpty();
    stream_ = std::move(stream);
    audioKnown_ = true;
    changed_.ring();
    if (!stream_)
        return;

    qCDebug(lcAudio, "audio stream open after %.1f ms", (now() - origin_).count() / 1e6);
    lowerBackgroundThreadPriority();
    EmbeddedSynth::awaitAllowedLoads(ending_);
    if (ending_)
        return;
    loadBegan_ = now().count();
    std::unique_ptr<EmbeddedSynth> synth = EmbeddedSynth::load(soundFont_, origin_, &why, program_);
    qCDebug(lcAudio, "SoundFont loaded after %.1f ms", (now() - origin_).count() / 1e6);
    if (synth) {
        synth_ = std::move(synth);
        loaded_ = synth_.get();
    } else {
        loadFault_ = why;
        loadFailed_ = true;
    }
    changed_.ring();
    if (!loadFailed_)
        stream_->wake();
}

void SynthOutput::whenGone(std::function<void(const QString& why)> gone) {
    gone_.push_back(std::move(gone));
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

void SynthOutput::reportFromEventLoop() {
    // The changes are told as they come where this thread runs an event loop (the window's);
    // elsewhere at the next send or wait. An output made before the toolkit listens from the
    // first report on the window's thread once its loop exists: a sound that comes or goes
    // while nothing plays is told too.
    if (reports_ || !QThread::currentThread()->eventDispatcher())
        return;
    reports_ = std::make_unique<QSocketNotifier>(changed_.descriptor(), QSocketNotifier::Read);
    QObject::connect(reports_.get(), &QSocketNotifier::activated, [this] {
        changed_.answer();
        reportChanges();
    });
}

void SynthOutput::reportChanges() {
    reportFromEventLoop();
    // Once, and outside the lock: the user may be shown a box, whose own event loop reports.
    // The program's end is no failure to tell.
    if ((loadFailed_ || loadOverdue()) && !SoundFontSubset::readsAbandoned() &&
        !goneTold_.exchange(true)) {
        const QString fault = loadFailed_ ? loadFault_ : EmbeddedSynth::tooSlow(soundFont_);
        if (gone_.empty())
            tellUser(QStringLiteral("pas de son : ") + fault);
        for (const auto& gone : gone_)
            gone(fault);
    }
    const std::lock_guard lock(reporting_);
    if (!firstSoundTold_ && firstSound_ >= 0) {
        firstSoundTold_ = true;
        qCDebug(lcAudio, "the sound plays after %.1f ms; the audio thread has %s",
                static_cast<double>(firstSound_) / 1e6, qUtf8Printable(audioThreadPriority()));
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
            // Lost before it ever played: the program started before its audio server.
            if (firstSound_ < 0)
                tellUser(QStringLiteral("le son manque au démarrage : %1 ; l'exercice commence en "
                                        "silence et le son viendra de lui-même avec le serveur "
                                        "audio")
                             .arg(why));
            else
                tellUser(QStringLiteral("le son est coupé : %1 ; l'exercice continue en silence "
                                        "et le son reviendra de lui-même")
                             .arg(why));
            ++lossesTold_;
        } else {
            tellUser(QStringLiteral("le son est rétabli"));
            ++returnsTold_;
        }
    }
}

bool SynthOutput::loadOverdue() const {
    const std::int64_t began = loadBegan_;
    return began >= 0 && !loaded_.load() && !loadFailed_ &&
           now().count() - began > std::chrono::nanoseconds(loadAtMost).count();
}

bool SynthOutput::worthWaiting() const {
    // A stream on its way and a SoundFont that loads: the sound comes soon. A lost server
    // may stay away for good; nothing waits for it.
    return audioKnown_ ? stream_ && !loadFailed_ && !loadOverdue() && sound_ == Sound::Starting
                       : true;
}

bool SynthOutput::waitFor(std::chrono::milliseconds limit, const std::function<bool()>& done,
                          Events events) {
    const auto until = std::chrono::steady_clock::now() + limit;
    const QCoreApplication* app = QCoreApplication::instance();
    if (events == Events::Go && app && QThread::currentThread() == app->thread()) {
        // As in a cadence's sleep: the window repaints and answers the window manager's ping,
        // while the clicks and keys wait in the queue for the end of the wait.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done() || std::chrono::steady_clock::now() >= until)
                loop.quit();
        });
        poll.start(std::chrono::milliseconds(10));
        if (!done())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        return done();
    }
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
    if (!waitFor(openAtMost, [this] { return audioKnown_.load(); })) {
        if (why)
            *why = QStringLiteral("la sortie audio ne s'est pas ouverte en %1 s")
                       .arg(std::chrono::seconds(openAtMost).count());
        return false;
    }
    if ((!stream_ || awaitsServer_) && why)
        *why = noAudio_;
    return stream_ && !awaitsServer_;
}

bool SynthOutput::awaitsServer() { return !hasAudio() && audioKnown_ && stream_; }

bool SynthOutput::waitUntilReady(std::chrono::milliseconds limit) {
    // Unlike a note, this waits for a lost stream too, which may come back in the meantime.
    const bool playing =
        waitFor(limit,
                [this] {
                    return ready() || loadFailed_ || loadOverdue() || (audioKnown_ && !stream_);
                }) &&
        ready();
    reportChanges();
    return playing;
}

void SynthOutput::send(ShortMessage message) {
    reportChanges();
    if (!ready()) {
        // Nothing sounds, so there is nothing to end or silence; a note waits for the sound.
        if (!message.startsNote())
            return;
        // A note asked before the window that defers the loading was painted (the window
        // minimized, or another window's replay) loads the SoundFont now.
        EmbeddedSynth::allowLoads();
        const Time asked = now();
        waitFor(
            readyWait, [this] { return ready() || !worthWaiting(); }, Events::Go);
        qCDebug(lcAudio, "a note waited %.1f ms for the sound", (now() - asked).count() / 1e6);
        if (!ready())
            return;
    }
    const std::lock_guard sending(sending_);
    loaded_.load()->send(message, senderTime_());
    // After the message, so that a stream falling asleep meanwhile is woken for it.
    stream_->wake();
}
