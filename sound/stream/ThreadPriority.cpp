#include "sound/stream/ThreadPriority.h"

#include "host/LoggingCategories.h"

#include <atomic>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

std::atomic<const char*> obtained{"not raised yet"};

} // namespace

void raiseAudioThreadPriority() {
    // A low real-time priority: above every ordinary thread, below the audio server's own.
    sched_param realtime{};
    realtime.sched_priority = 5;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &realtime) == 0) {
        obtained = "the real-time class";
        return;
    }
    // A thread's nice value is its own, set through its thread id.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -11) == 0) {
        obtained = "nice -11";
        return;
    }
    obtained = "its ordinary priority";
}

const char* audioThreadPriority() { return obtained; }

void lowerBackgroundThreadPriority() {
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 4) != 0)
        qCDebug(lcAudio, "the loading thread keeps its priority");
}
