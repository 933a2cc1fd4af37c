#include "host/BackgroundThread.h"

#include "host/Error.h"
#include "host/UserNotice.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <exception>

#include <poll.h>
#include <pthread.h>
#include <sys/timerfd.h>

namespace {

itimerspec after(std::chrono::nanoseconds fromNow) {
    // A zero value would disarm the timer: the soonest is one nanosecond.
    fromNow = std::max(fromNow, std::chrono::nanoseconds(1));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(fromNow);
    return itimerspec{
        {0, 0},
        {static_cast<time_t>(seconds.count()), static_cast<long>((fromNow - seconds).count())}};
}

} // namespace

BackgroundThread::BackgroundThread(const char* name, Body body, Failed failed)
    : stop_(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)),
      failed_(std::move(failed)), teller_(std::make_unique<QObject>()) {
    // Without an application object, the first thread to make a Qt object becomes the
    // toolkit's main thread: the new thread must not be taken for the one that made this one.
    QThread::currentThread();
    thread_ = std::thread([this, name, body = std::move(body)] {
        pthread_setname_np(pthread_self(), name);
        run(body);
    });
}

BackgroundThread::~BackgroundThread() {
    stop();
    thread_.join();
}

void BackgroundThread::run(const Body& body) {
    try {
        body(*this);
    } catch (...) {
        const QString text = failureText(std::current_exception());
        // Told where the thread was made, which may show a window; posted, so that nothing
        // here waits for that thread.
        QMetaObject::invokeMethod(
            teller_.get(),
            [this, text] {
                if (failed_)
                    failed_(text);
                else
                    tellUser(text);
            },
            Qt::QueuedConnection);
    }
}

QString BackgroundThread::failureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const Error& error) {
        return error.message();
    } catch (const std::exception& other) {
        return QStringLiteral("erreur inattendue (%1)").arg(QString::fromLocal8Bit(other.what()));
    } catch (...) {
        return QStringLiteral("erreur inattendue");
    }
}

void BackgroundThread::ring() { rings_.ring(); }

void BackgroundThread::stop() {
    stopping_ = true;
    const itimerspec now = after(std::chrono::nanoseconds(0));
    ::timerfd_settime(stop_.get(), 0, &now, nullptr);
    rings_.ring();
}

bool BackgroundThread::stopping() const { return stopping_; }

bool BackgroundThread::waitForRing(std::chrono::milliseconds limit) {
    // The stop rings too; a deadline for the body's own waits does not end this one.
    if (!stopping_)
        rings_.wait(limit);
    return !stopping_;
}

int BackgroundThread::stopDescriptor() const { return stop_.get(); }

bool BackgroundThread::setDeadline(std::chrono::nanoseconds fromNow) {
    if (stopping_)
        return false;
    const itimerspec at = after(fromNow);
    ::timerfd_settime(stop_.get(), 0, &at, nullptr);
    // A stop between the test and the setting must not be undone by the deadline.
    if (stopping_)
        stop();
    return !stopping_;
}

bool BackgroundThread::pastDeadline() const {
    if (stopping_)
        return false;
    pollfd watched{stop_.get(), POLLIN, 0};
    return ::poll(&watched, 1, 0) > 0;
}
