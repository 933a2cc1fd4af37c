#include "host/StopSignals.h"

#include <atomic>
#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The pipe's end that the handler writes to; one StopSignals at a time owns it.
std::atomic<int> signalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

extern "C" void onStopSignal(int signal) {
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe drops the byte: signals already waiting there end the program all the same.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe.load(), &number, 1);
    errno = savedErrno;
}

} // namespace

struct StopSignals::Former {
    struct sigaction action[std::size(handled)];
};

StopSignals::StopSignals(std::function<void(int)> stop)
    : stop_(std::move(stop)), former_(std::make_unique<Former>()) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("pipe2");
    readEnd_ = Descriptor(ends[0]);
    writeEnd_ = Descriptor(ends[1]);
    int expected = -1;
    if (!signalPipe.compare_exchange_strong(expected, writeEnd_.get()))
        throw std::logic_error("StopSignals: one at a time");

    notifier_ = std::make_unique<QSocketNotifier>(readEnd_.get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readPipe(); });

    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // The program's own system calls go on as if nothing had happened.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(handled); ++i) {
        ::sigaction(handled[i], nullptr, &former_->action[i]);
        // Ignored when the program started (nohup ignores SIGHUP): whoever started it wants it
        // to go on, so it stays ignored.
        if (former_->action[i].sa_handler != SIG_IGN)
            ::sigaction(handled[i], &action, nullptr);
    }
}

StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < std::size(handled); ++i)
        ::sigaction(handled[i], &former_->action[i], nullptr);
    signalPipe.store(-1);
}

void StopSignals::readPipe() {
    unsigned char numbers[16];
    const ssize_t n = ::read(readEnd_.get(), numbers, sizeof numbers);
    // Several signals at once ask for the same end.
    if (n > 0)
        stop_(numbers[0]);
}
