/*
 * Tries the real-time class and then a raised nice value for the calling thread, stops at the
 * first one granted, and publishes the outcome in process-wide atomics. The text function only
 * reads those atomics, so it describes the last thread that asked, whichever thread calls it.
 * Lowering a background thread leaves them untouched.
 */
#include "sound/stream/ThreadPriority.h"

#include "host/LoggingCategories.h"

#include <atomic>
#include <cerrno>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

enum class Obtained { NotYet, RealTime, RaisedNice, Kept };
std::atomic<Obtained> obtained{Obtained::NotYet};
// The audio thread's nice value once it asked, where it kept its own.
std::atomic<int> keptNice{0};

// A low real-time priority: above every ordinary thread, below the audio server's own.
constexpr int realTimePriority = 5;
constexpr int raisedNice = -11;

} // namespace

void raiseAudioThreadPriority() {
    sched_param realtime{};
    realtime.sched_priority = realTimePriority;
    // The reset flag keeps threads created by this one from inheriting the real-time class.
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &realtime) == 0) {
        obtained = Obtained::RealTime;
        return;
    }
    // A thread's nice value is its own, set through its thread id.
    const auto self = static_cast<id_t>(gettid());
    if (setpriority(PRIO_PROCESS, self, raisedNice) == 0) {
        obtained = Obtained::RaisedNice;
        return;
    }
    // -1 is also a valid nice value, so only errno, cleared first, tells a failure apart.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, self);
    keptNice = errno == 0 ? nice : 0;
    // Stored after keptNice, so that a reader who sees Kept also finds its value.
    obtained = Obtained::Kept;
}

QString audioThreadPriority() {
    switch (obtained.load()) {
    case Obtained::NotYet:
        return QStringLiteral("not asked for a priority yet");
    case Obtained::RealTime:
        return QStringLiteral("the real-time class (SCHED_FIFO %1)").arg(realTimePriority);
    case Obtained::RaisedNice:
        return QStringLiteral("nice %1 (no real-time class for this user)").arg(raisedNice);
    case Obtained::Kept:
        break;
    }
    const int nice = keptNice;
    // A thread that inherited nice 4 and was refused both requests gets the second text; 0 gets
    // the first.
    return nice <= 0 ? QStringLiteral("its ordinary priority (nice %1): neither the real-time "
                                      "class nor a raised priority for this user")
                           .arg(nice)
                     : QStringLiteral("nice %1, below ordinary programs: it was made by a "
                                      "lowered thread")
                           .arg(nice);
}

void lowerBackgroundThreadPriority() {
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 4) != 0)
        qCDebug(lcAudio, "the loading thread keeps its priority");
}
