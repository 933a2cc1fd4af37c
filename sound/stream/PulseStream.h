#pragma once

#include "host/Descriptor.h"
#include "host/Doorbell.h"
#include "sound/stream/AudioStream.h"

#include <pulse/mainloop-api.h>

#include <chrono>
#include <memory>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;
struct pa_io_event;
struct pa_mainloop_api;

// The stream on the desktop's audio server, through the PulseAudio client library (which
// PipeWire desktops serve too). It runs on the library's own thread, asks for the audio as the
// server consumes it, and shows in the desktop's volume mixer as "Orbelune" with the program's
// icon. When the server goes away, or refuses the stream, it says so at each attempt, and
// tries again in the background every AudioStream::retry until the stream plays, and at once
// when the server's socket appears. While the sound has nothing to play the stream is corked:
// the server's sink may suspend.
//
// open() and the destructor run on the loading thread and the owner's; the callbacks on the
// library's thread, the audio thread; wake() on any other thread. Nothing but open() and the
// destructor takes the library's lock, under which the audio thread renders: wake() rings a
// doorbell that the audio thread answers, so that the window's thread sending a note and the
// render never wait for each other.
class PulseStream : public AudioStream {
public:
    // How long an attempt may wait for the server, from the connection to the stream playing:
    // a server that accepts and never answers (stopped, or hung) is then left as a lost one.
    static constexpr std::chrono::seconds answerAtMost{5};

    // Null, with the reason, when no audio server answers now. A server that accepts the
    // connection but does not answer within answerAtMost gives a stream that waits for it, as
    // after a loss, with the reason in `why`.
    static std::unique_ptr<PulseStream> open(AudioCallbacks callbacks, QString* why = nullptr);
    // A stream that no server plays yet, for the program started before its desktop's audio
    // server: it begins lost, for `why`, and comes as it comes back after a loss. Null where no
    // server can ever come (none installed here, nor named elsewhere).
    static std::unique_ptr<PulseStream> awaitServer(AudioCallbacks callbacks, const QString& why);
    ~PulseStream() override;
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    // Uncorks the stream that the sound let sleep, from the audio thread; never waits.
    void wake() override;

private:
    explicit PulseStream(AudioCallbacks callbacks);
    // The library's thread, with the doorbell of wake() among the descriptors it watches.
    bool startLoop();

    // All of these run with the library's lock held.
    void connect();
    void createStream();
    void lose(const QString& why);
    void disconnect();
    void retryLater();
    void write(std::size_t bytes);
    void watchSocket();
    void socketFolderChanged();
    // Each attempt, from connect() until the stream plays, ends by answerAtMost.
    void armDeadline();
    void disarmDeadline();
    static QString silentServer();

    static void contextChanged(pa_context* context, void* self);
    static void streamChanged(pa_stream* stream, void* self);
    static void writable(pa_stream* stream, std::size_t bytes, void* self);
    static void retryNow(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                         void* self);
    static void wakeRung(pa_mainloop_api* api, pa_io_event* event, int fd,
                         pa_io_event_flags_t flags, void* self);
    static void attemptTooLong(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                               void* self);
    static void socketEvent(pa_mainloop_api* api, pa_io_event* event, int fd,
                            pa_io_event_flags_t flags, void* self);

    AudioCallbacks callbacks_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* retry_ = nullptr;
    pa_time_event* deadline_ = nullptr;
    bool attemptOverdue_ = false;
    // Rung by wake(), answered by the audio thread.
    Doorbell wakeBell_;
    pa_io_event* wakeEvents_ = nullptr;
    // Where the server's socket appears (empty when it is not a local one), and the inotify
    // watch of its folder, or of the nearest one above it until that one exists.
    QString socket_;
    Descriptor watch_;
    int watched_ = -1;
    QString watchedFolder_;
    pa_io_event* socketEvents_ = nullptr;
    // When the stream was lost, for as long as it has not played again.
    std::chrono::steady_clock::time_point lostAt_;
    // The first connection, which open() waits for; later ones happen in the background.
    bool opening_ = true;
    bool priorityRaised_ = false;
    // The current stream has played: a failure now is a loss, not a refusal.
    bool streamReady_ = false;
    // Corked because the sound had nothing to play: the server asks for nothing. The audio
    // thread's alone.
    bool asleep_ = false;
};
