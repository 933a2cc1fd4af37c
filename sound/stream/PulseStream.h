#pragma once

#include "sound/stream/AudioStream.h"

#include <chrono>
#include <memory>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;
struct pa_mainloop_api;

// The stream on the desktop's audio server, through the PulseAudio client library (which
// PipeWire desktops serve too). It runs on the library's own thread, asks for the audio as the
// server consumes it, and shows in the desktop's volume mixer as "Orbelune" with the program's
// icon. When the server goes away, or refuses the stream, it says so at each attempt, and
// tries again in the background every AudioStream::retry until the stream plays. While the
// sound has nothing to play the stream is corked: the server's sink may suspend.
//
// open() and the destructor run on the loading thread and the owner's; the callbacks on the
// library's thread, the audio thread; wake() on any other thread.
class PulseStream : public AudioStream {
public:
    // Null, with the reason, when no audio server answers now.
    static std::unique_ptr<PulseStream> open(AudioCallbacks callbacks, QString* why = nullptr);
    ~PulseStream() override;
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    // Uncorks the stream that the sound let sleep.
    void wake() override;

private:
    explicit PulseStream(AudioCallbacks callbacks);

    // All of these run with the library's lock held.
    void connect();
    void createStream();
    void lose(const QString& why);
    void disconnect();
    void retryLater();
    void write(std::size_t bytes);

    static void contextChanged(pa_context* context, void* self);
    static void streamChanged(pa_stream* stream, void* self);
    static void writable(pa_stream* stream, std::size_t bytes, void* self);
    static void retryNow(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                         void* self);

    AudioCallbacks callbacks_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* retry_ = nullptr;
    // When the stream was lost, for as long as it has not played again.
    std::chrono::steady_clock::time_point lostAt_;
    // The first connection, which open() waits for; later ones happen in the background.
    bool opening_ = true;
    bool priorityRaised_ = false;
    // The current stream has played: a failure now is a loss, not a refusal.
    bool streamReady_ = false;
    // Corked because the sound had nothing to play: the server asks for nothing.
    bool asleep_ = false;
};
