#pragma once

#include "sound/stream/AudioStream.h"

#include <atomic>
#include <memory>
#include <thread>

// ALSA's own name for its handle, declared here so that the header needs no ALSA header.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
typedef struct _snd_pcm snd_pcm_t;

// The stream on an ALSA device, for machines without an audio server: a thread of its own
// writes one period after another into the device's buffer. When the device fails it says so,
// then opens it again every AudioStream::retry until it plays again. While the sound has
// nothing to play the device is stopped and the thread waits for wake().
//
// open() and the destructor run on the owner's threads, the callbacks on the stream's own
// thread, wake() on any other.
class AlsaStream : public AudioStream {
public:
    // Null, with the reason, when the device cannot be opened now.
    static std::unique_ptr<AlsaStream> open(AudioCallbacks callbacks,
                                            const QString& device = QStringLiteral("default"),
                                            QString* why = nullptr);
    ~AlsaStream() override;
    AlsaStream(const AlsaStream&) = delete;
    AlsaStream& operator=(const AlsaStream&) = delete;

    // Prepares the device that the sound let sleep, and writes to it again.
    void wake() override;

private:
    AlsaStream(AudioCallbacks callbacks, QString device);
    bool openDevice(QString* why);
    void closeDevice();
    void run();
    int play();

    AudioCallbacks callbacks_;
    const QString device_;
    snd_pcm_t* pcm_ = nullptr;
    long periodFrames_ = 0;
    long bufferFrames_ = 0;
    std::atomic<bool> stopping_{false};
    // Counts the wakes (and the stop), which the sleeping thread waits for.
    std::atomic<unsigned> wakes_{0};
    std::thread thread_;
};
