#pragma once

#include <QString>

#include <functional>

#include <sys/types.h>

// A piece of a test run in a forked process of its own: for limits and identities that must not
// reach the test process (a file-size limit, another user), and for several processes working
// on the same files at once. The child ends when the piece returns or throws.
class ChildProcess {
public:
    explicit ChildProcess(std::function<void()> body);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits for the child to end. Empty when the piece returned; the message of the Error it
    // threw; otherwise a description of how the child ended.
    QString wait();

    // For use in the child: gives up root's rights (becomes the user "nobody"), so that file
    // permissions apply again. Does nothing when the tests do not run as root.
    static void withoutRootRights();

private:
    pid_t pid_ = -1;
    int report_ = -1;
};
