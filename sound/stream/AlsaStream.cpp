#include "sound/stream/AlsaStream.h"

#include "host/AlsaErrors.h"
#include "host/LoggingCategories.h"
#include "sound/stream/ThreadPriority.h"

#include <alsa/asoundlib.h>

#include <vector>

namespace {

// A period is what one write hands the device: small enough that the thread soon sees that it
// must stop, a good part of the buffer so that the device is topped up often.
constexpr std::chrono::milliseconds period{25};

QString alsaError(int code) { return QString::fromUtf8(snd_strerror(code)); }

unsigned microseconds(std::chrono::milliseconds time) {
    return static_cast<unsigned>(std::chrono::microseconds(time).count());
}

} // namespace

std::unique_ptr<AlsaStream> AlsaStream::open(AudioCallbacks callbacks, const QString& device,
                                             QString* why) {
    routeAlsaMessages();
    std::unique_ptr<AlsaStream> stream(new AlsaStream(std::move(callbacks), device));
    if (!stream->openDevice(why))
        return nullptr;
    qCDebug(lcAudio) << "ALSA device" << device << "buffer" << stream->bufferFrames_ << "period"
                     << stream->periodFrames_;
    stream->thread_ = std::thread([s = stream.get()] { s->run(); });
    return stream;
}

AlsaStream::AlsaStream(AudioCallbacks callbacks, QString device)
    : callbacks_(std::move(callbacks)), device_(std::move(device)) {}

AlsaStream::~AlsaStream() {
    stopping_ = true;
    ++wakes_;
    wakes_.notify_all();
    if (thread_.joinable())
        thread_.join();
    closeDevice();
}

bool AlsaStream::openDevice(QString* why) {
    const auto fail = [this, why](const QString& what, int code) {
        if (why)
            *why = QStringLiteral("%1 : %2 (%3)").arg(device_, what, alsaError(code));
        closeDevice();
        return false;
    };
    // Opened without blocking, so that a device in another program's hands fails at once
    // instead of holding the thread; then writes block, one period at a time.
    int code = snd_pcm_open(&pcm_, device_.toLocal8Bit().constData(), SND_PCM_STREAM_PLAYBACK,
                            SND_PCM_NONBLOCK);
    if (code < 0) {
        pcm_ = nullptr;
        return fail(QStringLiteral("le périphérique audio ne s'ouvre pas"), code);
    }
    snd_pcm_nonblock(pcm_, 0);
    code = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                              channels, rate, 1, microseconds(buffer));
    if (code < 0)
        return fail(QStringLiteral("le périphérique audio refuse le format"), code);
    snd_pcm_uframes_t bufferFrames = 0, periodFrames = 0;
    snd_pcm_get_params(pcm_, &bufferFrames, &periodFrames);
    periodFrames_ = static_cast<long>(std::min<snd_pcm_uframes_t>(
        periodFrames ? periodFrames : 1024, rate * period.count() / 1000));
    bufferFrames_ = static_cast<long>(bufferFrames);
    return true;
}

void AlsaStream::closeDevice() {
    if (pcm_)
        snd_pcm_close(pcm_);
    pcm_ = nullptr;
}

void AlsaStream::run() {
    raiseAudioThreadPriority();
    while (!stopping_) {
        if (!pcm_) {
            std::this_thread::sleep_for(retry);
            QString why;
            if (!openDevice(&why))
                continue;
        }
        if (callbacks_.started)
            callbacks_.started();
        const int failure = play();
        if (failure == 0)
            continue;
        if (callbacks_.lost)
            callbacks_.lost(QStringLiteral("le périphérique audio %1 ne joue plus (%2)")
                                .arg(device_, alsaError(failure)));
        closeDevice();
    }
}

// Writes periods until the stream must stop (0) or the device fails for good (ALSA's error).
int AlsaStream::play() {
    std::vector<float> samples(static_cast<std::size_t>(periodFrames_) * channels);
    while (!stopping_) {
        const unsigned wakes = wakes_;
        const bool more = callbacks_.render(samples.data(), static_cast<int>(periodFrames_),
                                            AudioCallbacks::now());
        const float* data = samples.data();
        long left = periodFrames_;
        while (left > 0 && !stopping_) {
            const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, data, left);
            if (written < 0) {
                // Running dry (EPIPE) or a suspended device restart where they stood.
                const int code = snd_pcm_recover(pcm_, static_cast<int>(written), 1);
                if (code < 0)
                    return code;
                continue;
            }
            data += written * channels;
            left -= written;
        }
        if (!more && !stopping_) {
            // What was written is dropped, silence after the last sound; nothing runs until a
            // wake (or one since the render).
            snd_pcm_drop(pcm_);
            wakes_.wait(wakes);
            const int code = snd_pcm_prepare(pcm_);
            if (code < 0)
                return code;
        }
    }
    return 0;
}

void AlsaStream::wake() {
    ++wakes_;
    wakes_.notify_all();
}
