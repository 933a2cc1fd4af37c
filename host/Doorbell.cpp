#include "host/Doorbell.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

Doorbell::Doorbell() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void Doorbell::ring() {
    const std::uint64_t one = 1;
    // Only a counter at its limit refuses a ring, and that one is still unanswered.
    [[maybe_unused]] const ssize_t written = write(fd_.get(), &one, sizeof one);
}

bool Doorbell::wait(std::chrono::milliseconds limit) {
    pollfd watched{fd_.get(), POLLIN, 0};
    if (poll(&watched, 1, static_cast<int>(limit.count())) <= 0)
        return false;
    answer();
    return true;
}

void Doorbell::answer() {
    std::uint64_t rings = 0;
    [[maybe_unused]] const ssize_t read = ::read(fd_.get(), &rings, sizeof rings);
}
