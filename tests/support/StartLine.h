#pragma once

#include <utility>

#include <fcntl.h>
#include <unistd.h>

// Forked children held back until the test lets them all go at once: each waits on a pipe
// whose writing end the test closes.
class StartLine {
public:
    StartLine() {
        if (::pipe2(ends_, O_CLOEXEC) != 0)
            ends_[0] = ends_[1] = -1;
    }
    ~StartLine() {
        go();
        if (ends_[0] >= 0)
            ::close(ends_[0]);
    }
    StartLine(const StartLine&) = delete;
    StartLine& operator=(const StartLine&) = delete;

    // In a child: waits until the test calls go().
    void await() {
        if (ends_[1] >= 0)
            ::close(std::exchange(ends_[1], -1));
        char byte;
        while (::read(ends_[0], &byte, 1) > 0) {
        }
    }
    void go() {
        if (ends_[1] >= 0)
            ::close(std::exchange(ends_[1], -1));
    }

private:
    int ends_[2];
};
