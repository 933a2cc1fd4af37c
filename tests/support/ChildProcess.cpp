/*
 * Forks to run a function in a child process and carries its outcome back through a pipe. The
 * child writes an error's text and ends with status 0, 1 or 2. The parent keeps the read end until
 * wait(), which turns text and status into one string. The destructor waits when nobody did, so no
 * zombie stays behind.
 */
#include "tests/support/ChildProcess.h"

#include "host/Error.h"

#include <cstdio>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

ChildProcess::ChildProcess(std::function<void()> body) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    // Empties the stdio buffers first: the child gets a copy of them and could print the same text
    // again.
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork");
    if (pid_ == 0) {
        ::close(ends[0]);
        QByteArray report;
        int status = 0;
        try {
            body();
        } catch (const Error& e) {
            report = e.message().toUtf8();
            status = 1;
        } catch (const std::exception& e) {
            report = QByteArray("unexpected exception: ") + e.what();
            status = 2;
        }
        for (qsizetype done = 0; done < report.size();) {
            const ssize_t n = ::write(ends[1], report.constData() + done, report.size() - done);
            if (n <= 0)
                break;
            done += n;
        }
        // No exit handlers: they belong to the test process.
        ::_exit(status);
    }
    ::close(ends[1]);
    report_ = ends[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0)
        wait();
}

QString ChildProcess::wait() {
    QByteArray report;
    char buffer[4096];
    for (;;) {
        // Reads to end of file before waitpid(): a child whose report overfills the pipe would
        // otherwise block in write() and never end.
        const ssize_t n = ::read(report_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        report.append(buffer, n);
    }
    ::close(report_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (WIFSIGNALED(status))
        return QStringLiteral("killed by signal %1").arg(WTERMSIG(status));
    if (WEXITSTATUS(status) == 0 && !report.isEmpty())
        return QStringLiteral("unexpected report: ") + QString::fromUtf8(report);
    if (WEXITSTATUS(status) != 0 && report.isEmpty())
        return QStringLiteral("exit status %1").arg(WEXITSTATUS(status));
    return QString::fromUtf8(report);
}

void ChildProcess::withoutRootRights() {
    if (::geteuid() != 0)
        return;
    const gid_t nobody = 65534;
    // The groups go first, since after setuid() the process may no longer change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
        throw std::runtime_error("cannot become the user nobody");
}
