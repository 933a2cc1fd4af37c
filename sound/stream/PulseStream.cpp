#include "sound/stream/PulseStream.h"

#include "sound/stream/ThreadPriority.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <chrono>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

const char* const programName = "Orbelune";
const char* const programId = "org.orbelune.Orbelune";

// What the desktop's mixer shows of the program and of its stream.
pa_proplist* properties() {
    pa_proplist* list = pa_proplist_new();
    pa_proplist_sets(list, PA_PROP_APPLICATION_NAME, programName);
    pa_proplist_sets(list, PA_PROP_APPLICATION_ID, programId);
    pa_proplist_sets(list, PA_PROP_APPLICATION_ICON_NAME, programId);
    pa_proplist_sets(list, PA_PROP_MEDIA_NAME, programName);
    pa_proplist_sets(list, PA_PROP_MEDIA_ROLE, "music");
    return list;
}

QString reason(pa_context* context) {
    return QString::fromUtf8(pa_strerror(context ? pa_context_errno(context) : PA_ERR_UNKNOWN));
}

// Holds the library's lock for a scope, as every call into a threaded main loop needs.
class Locked {
public:
    explicit Locked(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~Locked() { pa_threaded_mainloop_unlock(loop_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

// Where the client library looks for the server's socket: the one that PULSE_SERVER names
// ("unix:/path" or a bare path), else "native" in the server's runtime folder. Empty for a
// server reached otherwise (over the network), which has no socket here to watch.
QString serverSocket() {
    const QString named = qEnvironmentVariable("PULSE_SERVER").trimmed();
    if (!named.isEmpty()) {
        const QString path = named.startsWith(QLatin1String("unix:")) ? named.mid(5) : named;
        return path.startsWith(u'/') && !path.contains(u' ') ? path : QString();
    }
    QString runtime = qEnvironmentVariable("PULSE_RUNTIME_PATH");
    if (runtime.isEmpty() && !qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        runtime = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse");
    return runtime.isEmpty() ? QString() : runtime + QStringLiteral("/native");
}

// The folder nearest to the socket that exists now: its own, or one above it, which the
// socket's folder will be made in.
QString nearestFolder(const QString& socket) {
    QString folder = QFileInfo(socket).path();
    while (!QFileInfo(folder).isDir() && folder != QLatin1String("/"))
        folder = QFileInfo(folder).path();
    return folder;
}

// Whether an audio server may yet come where the library looks for one: a server program is
// installed (PulseAudio's, or PipeWire's that serves its clients), or the server is named
// elsewhere than on this machine. The socket's folder may not exist yet, however far up: the
// server makes it as it starts.
bool serverMayCome() {
    if (serverSocket().isEmpty())
        return !qEnvironmentVariable("PULSE_SERVER").trimmed().isEmpty();
    return !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty() ||
           !QStandardPaths::findExecutable(QStringLiteral("pipewire-pulse")).isEmpty();
}

constexpr pa_sample_spec format{PA_SAMPLE_FLOAT32NE, AudioStream::rate, AudioStream::channels};
constexpr std::size_t frameBytes = sizeof(float) * AudioStream::channels;

} // namespace

std::unique_ptr<PulseStream> PulseStream::open(AudioCallbacks callbacks, QString* why) {
    std::unique_ptr<PulseStream> stream(new PulseStream(std::move(callbacks)));
    if (!stream->startLoop()) {
        if (why)
            *why = QStringLiteral("la bibliothèque du serveur audio ne démarre pas");
        return nullptr;
    }
    const Locked lock(stream->loop_);
    stream->connect();
    for (;;) {
        const pa_context_state_t state =
            stream->context_ ? pa_context_get_state(stream->context_) : PA_CONTEXT_FAILED;
        if (state == PA_CONTEXT_READY || stream->attemptOverdue_)
            break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            if (why)
                *why = QStringLiteral("aucun serveur audio ne répond (%1)")
                           .arg(reason(stream->context_));
            stream->disconnect();
            return nullptr;
        }
        pa_threaded_mainloop_wait(stream->loop_);
    }
    stream->opening_ = false;
    stream->socket_ = serverSocket();
    stream->watchSocket();
    if (stream->attemptOverdue_) {
        // A server is there, and may answer later: the stream waits for it as after a loss.
        const QString silent = silentServer();
        if (why)
            *why = silent;
        stream->lose(silent);
        return stream;
    }
    stream->createStream();
    return stream;
}

std::unique_ptr<PulseStream> PulseStream::awaitServer(AudioCallbacks callbacks,
                                                      const QString& why) {
    if (!serverMayCome())
        return nullptr;
    std::unique_ptr<PulseStream> stream(new PulseStream(std::move(callbacks)));
    if (!stream->startLoop())
        return nullptr;
    const Locked lock(stream->loop_);
    stream->opening_ = false;
    stream->socket_ = serverSocket();
    stream->watchSocket();
    stream->lose(why);
    return stream;
}

PulseStream::PulseStream(AudioCallbacks callbacks) : callbacks_(std::move(callbacks)) {}

bool PulseStream::startLoop() {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_ || wakeBell_.descriptor() < 0)
        return false;
    // Before the loop's thread runs, so without its lock.
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    wakeEvents_ = api->io_new(api, wakeBell_.descriptor(), PA_IO_EVENT_INPUT, wakeRung, this);
    return wakeEvents_ && pa_threaded_mainloop_start(loop_) >= 0;
}

PulseStream::~PulseStream() {
    if (!loop_)
        return;
    {
        const Locked lock(loop_);
        disconnect();
        if (retry_) {
            pa_threaded_mainloop_get_api(loop_)->time_free(retry_);
            retry_ = nullptr;
        }
        if (socketEvents_)
            pa_threaded_mainloop_get_api(loop_)->io_free(socketEvents_);
        if (wakeEvents_)
            pa_threaded_mainloop_get_api(loop_)->io_free(wakeEvents_);
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

void PulseStream::connect() {
    armDeadline();
    pa_proplist* list = properties();
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), programName, list);
    pa_proplist_free(list);
    if (!context_)
        return;
    pa_context_set_state_callback(context_, contextChanged, this);
    // No server of our own is ever spawned: the desktop's is the one that should play. A
    // failure shows in the context's state.
    pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
}

void PulseStream::createStream() {
    pa_proplist* list = properties();
    stream_ = pa_stream_new_with_proplist(context_, programName, &format, nullptr, list);
    pa_proplist_free(list);
    if (!stream_) {
        lose(QStringLiteral("le serveur audio refuse le flux (%1)").arg(reason(context_)));
        return;
    }
    streamReady_ = false;
    asleep_ = false;
    pa_stream_set_state_callback(stream_, streamChanged, this);
    pa_stream_set_write_callback(stream_, writable, this);
    // The whole buffer is the latency asked of the server, its device's part included. The
    // server starts playing once it is full, and after running dry waits until it is full
    // again rather than dropping what arrives late.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(
        std::chrono::duration_cast<std::chrono::microseconds>(buffer).count(), &format));
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    if (callbacks_.started)
        callbacks_.started();
    if (pa_stream_connect_playback(stream_, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr,
                                   nullptr) < 0)
        lose(QStringLiteral("le serveur audio refuse le flux (%1)").arg(reason(context_)));
}

void PulseStream::contextChanged(pa_context* context, void* self) {
    auto* s = static_cast<PulseStream*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (s->opening_) {
        pa_threaded_mainloop_signal(s->loop_, 0);
        return;
    }
    if (state == PA_CONTEXT_READY) {
        s->createStream();
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        s->lose(QStringLiteral("le serveur audio ne répond plus (%1)").arg(reason(context)));
    }
}

void PulseStream::streamChanged(pa_stream* stream, void* self) {
    auto* s = static_cast<PulseStream*>(self);
    if (stream != s->stream_)
        return;
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        s->disarmDeadline();
        s->streamReady_ = true;
        s->lostAt_ = {};
    }
    if (state != PA_STREAM_FAILED)
        return;
    s->lose((s->streamReady_ ? QStringLiteral("le flux audio s'est arrêté (%1)")
                             : QStringLiteral("le serveur audio refuse le flux (%1)"))
                .arg(reason(s->context_)));
}

void PulseStream::writable(pa_stream* stream, std::size_t bytes, void* self) {
    auto* s = static_cast<PulseStream*>(self);
    if (stream == s->stream_)
        s->write(bytes);
}

void PulseStream::write(std::size_t bytes) {
    if (!priorityRaised_) {
        raiseAudioThreadPriority();
        priorityRaised_ = true;
    }
    while (bytes >= frameBytes) {
        void* data = nullptr;
        std::size_t size = bytes;
        if (pa_stream_begin_write(stream_, &data, &size) < 0 || !data)
            return;
        size -= size % frameBytes;
        const int frames = static_cast<int>(size / frameBytes);
        const bool more =
            callbacks_.render(static_cast<float*>(data), frames, AudioCallbacks::now());
        if (pa_stream_write(stream_, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        bytes -= size;
        if (!more) {
            // What is written still plays out; then the server stops asking, and its sink may
            // suspend, until wake().
            asleep_ = true;
            pa_operation* cork = pa_stream_cork(stream_, 1, nullptr, nullptr);
            if (cork)
                pa_operation_unref(cork);
            return;
        }
    }
}

void PulseStream::wake() {
    // Rung at every message, asleep or not: a ring never waits, and the stream may fall asleep
    // between a message handed over and a look at whether it sleeps.
    wakeBell_.ring();
}

void PulseStream::wakeRung(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* self) {
    auto* s = static_cast<PulseStream*>(self);
    s->wakeBell_.answer();
    if (!s->asleep_ || !s->stream_)
        return;
    s->asleep_ = false;
    pa_operation* uncork = pa_stream_cork(s->stream_, 0, nullptr, nullptr);
    if (uncork)
        pa_operation_unref(uncork);
}

void PulseStream::lose(const QString& why) {
    if (lostAt_ == std::chrono::steady_clock::time_point{})
        lostAt_ = std::chrono::steady_clock::now();
    disconnect();
    if (callbacks_.lost)
        callbacks_.lost(why);
    retryLater();
}

void PulseStream::disconnect() {
    disarmDeadline();
    if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
}

void PulseStream::retryLater() {
    if (retry_)
        return;
    const bool longGone = lostAt_ != std::chrono::steady_clock::time_point{} &&
                          std::chrono::steady_clock::now() - lostAt_ > longAbsence;
    const std::chrono::microseconds delay =
        longGone ? std::chrono::microseconds(slowRetry) : std::chrono::microseconds(retry);
    timeval at{};
    pa_gettimeofday(&at);
    pa_timeval_add(&at, static_cast<pa_usec_t>(delay.count()));
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    retry_ = api->time_new(api, &at, retryNow, this);
}

void PulseStream::retryNow(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                           void* self) {
    auto* s = static_cast<PulseStream*>(self);
    api->time_free(event);
    s->retry_ = nullptr;
    s->connect();
    if (!s->context_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(s->context_))) {
        s->disconnect();
        s->retryLater();
    }
}

void PulseStream::armDeadline() {
    disarmDeadline();
    attemptOverdue_ = false;
    timeval at{};
    pa_gettimeofday(&at);
    pa_timeval_add(&at, static_cast<pa_usec_t>(std::chrono::microseconds(answerAtMost).count()));
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    deadline_ = api->time_new(api, &at, attemptTooLong, this);
}

void PulseStream::disarmDeadline() {
    if (!deadline_)
        return;
    pa_threaded_mainloop_get_api(loop_)->time_free(deadline_);
    deadline_ = nullptr;
}

void PulseStream::attemptTooLong(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                                 void* self) {
    auto* s = static_cast<PulseStream*>(self);
    api->time_free(event);
    s->deadline_ = nullptr;
    s->attemptOverdue_ = true;
    if (s->opening_) {
        pa_threaded_mainloop_signal(s->loop_, 0);
        return;
    }
    s->lose(silentServer());
}

QString PulseStream::silentServer() {
    return QStringLiteral("le serveur audio ne répond pas (%1 s sans réponse)")
        .arg(std::chrono::seconds(answerAtMost).count());
}

void PulseStream::watchSocket() {
    if (socket_.isEmpty())
        return;
    if (!watch_) {
        watch_ = Descriptor(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!watch_)
            return;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        socketEvents_ = api->io_new(api, watch_.get(), PA_IO_EVENT_INPUT, socketEvent, this);
    }
    // The server makes its socket's folder as it starts, and the folders above it may be made
    // too (a session's runtime folder): the nearest that exists is watched, then the next one
    // down as it comes, until the socket's own. One made between the look and the watch is
    // looked for again.
    for (QString folder = nearestFolder(socket_); folder != watchedFolder_ || watched_ < 0;
         folder = nearestFolder(socket_)) {
        if (watched_ >= 0)
            inotify_rm_watch(watch_.get(), watched_);
        watched_ =
            inotify_add_watch(watch_.get(), QFile::encodeName(folder).constData(),
                              IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF);
        watchedFolder_ = folder;
        // A folder that cannot be watched (another user's) leaves the attempts to their pace.
        if (watched_ < 0)
            return;
    }
}

void PulseStream::socketEvent(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t,
                              void* self) {
    auto* s = static_cast<PulseStream*>(self);
    alignas(inotify_event) char events[4096];
    for (ssize_t length = 0; (length = read(fd, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < length;) {
            inotify_event event{};
            std::memcpy(&event, events + at, sizeof event);
            at += static_cast<ssize_t>(sizeof event + event.len);
            // Only the watched folder's own going (deleted, moved away, its watch ended) asks
            // for a new watch. The end of a watch that this stream removed itself, moving down
            // to a folder just made, says nothing: taken for a change, it had the folder's
            // watch removed and made again, whose end came as a change again, without end,
            // the audio thread spinning in real time.
            if (event.wd != s->watched_)
                continue;
            if ((event.mask & IN_MOVE_SELF) != 0)
                inotify_rm_watch(fd, s->watched_);
            if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0)
                s->watched_ = -1;
        }
    }
    s->socketFolderChanged();
}

void PulseStream::socketFolderChanged() {
    // A folder came below the one watched, or the watched one went with the server that made
    // it: the nearest that exists is watched.
    watchSocket();
    // A lost stream waiting for its next attempt tries at once when the socket is there: a
    // server that starts after a long absence is heard as soon as one that came back at once.
    if (!retry_ || !QFileInfo::exists(socket_))
        return;
    timeval now{};
    pa_gettimeofday(&now);
    pa_threaded_mainloop_get_api(loop_)->time_restart(retry_, &now);
}
