// One program per session and display, two programs in this process: the socket's name, a
// request brought forward, what a crashed program leaves behind, a program that does not answer.
#include "app/SessionInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Readable QStrings in failure messages.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

struct PathCase {
    const char* name;
    QString runtimeFolder;
    unsigned user;
    QString display;
    QString path;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// The start asks from another thread, as another program would, while this thread's event loop
// lets the running program answer.
SessionInstance::Running askFromAnotherStart(SessionInstance& start) {
    std::future<SessionInstance::Running> asked =
        std::async(std::launch::async, [&start] { return start.bringRunningForward(); });
    while (asked.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return asked.get();
}

// A socket file that nobody listens on, as a program killed on the spot leaves it.
bool leaveSocketBehind(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || name.size() >= static_cast<int>(sizeof(address.sun_path)))
        return false;
    std::copy(name.begin(), name.end(), address.sun_path);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound && QFile::exists(path);
}

} // namespace

class SocketPath : public testing::TestWithParam<PathCase> {};

TEST_P(SocketPath, IsTheUsersAndTheDisplays) {
    const PathCase& c = GetParam();
    EXPECT_EQ(SessionInstance::socketPath(c.runtimeFolder, c.user, c.display), c.path);
}

INSTANTIATE_TEST_SUITE_P(
    SessionInstance, SocketPath,
    testing::Values(
        PathCase{"x11", "/run/user/1000", 1000, ":0", "/run/user/1000/orbelune-1000-_0"},
        PathCase{"aScreenOfTheSameDisplay", "/run/user/1000", 1000, ":0.1",
                 "/run/user/1000/orbelune-1000-_0"},
        PathCase{"anotherDisplay", "/run/user/1000", 1000, ":1", "/run/user/1000/orbelune-1000-_1"},
        PathCase{"anotherUser", "/run/user/1001", 1001, ":0", "/run/user/1001/orbelune-1001-_0"},
        PathCase{"remoteDisplay", "/run/user/1000", 1000, "localhost:10.0",
                 "/run/user/1000/orbelune-1000-localhost_10"},
        PathCase{"wayland", "/run/user/1000", 1000, "wayland-0",
                 "/run/user/1000/orbelune-1000-wayland-0"},
        PathCase{"waylandByPath", "/run/user/1000", 1000, "/run/user/1000/wayland-1",
                 "/run/user/1000/orbelune-1000-_run_user_1000_wayland-1"},
        PathCase{"noRuntimeFolder", "", 1000, ":0",
                 QDir::tempPath() + QStringLiteral("/orbelune-1000-_0")}),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

class Session : public testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "session_instance_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }

    QTemporaryDir folder;
    QString path() const { return folder.filePath(QStringLiteral("orbelune-1000-_0")); }
};

// The first start finds nobody and listens; the second is answered, and the first's window is
// brought forward once per request.
TEST_F(Session, ASecondStartIsAnsweredByTheFirst) {
    SessionInstance first(path());
    ASSERT_EQ(first.bringRunningForward(), SessionInstance::Running::None);
    int forwarded = 0;
    first.listen([&forwarded] { ++forwarded; });
    ASSERT_TRUE(first.listening());

    for (int start = 1; start <= 2; ++start) {
        SessionInstance second(path());
        EXPECT_EQ(askFromAnotherStart(second), SessionInstance::Running::BroughtForward);
        EXPECT_EQ(forwarded, start);
        EXPECT_FALSE(second.listening());
    }
}

// A start with --new-instance asks nobody and keeps away from the socket of the running one,
// which goes on answering.
TEST_F(Session, ANewInstanceLeavesTheSocketToTheRunningOne) {
    SessionInstance running(path());
    int forwarded = 0;
    running.listen([&forwarded] { ++forwarded; });
    SessionInstance newInstance(path());
    newInstance.listen([] { ADD_FAILURE() << "the new instance took the requests"; });
    EXPECT_FALSE(newInstance.listening());
    SessionInstance other(path());
    EXPECT_EQ(askFromAnotherStart(other), SessionInstance::Running::BroughtForward);
    EXPECT_EQ(forwarded, 1);
}

// What a crashed program left (its socket, or any file of that name) answers nobody: the next
// start is the session's and listens there.
TEST_F(Session, WhatACrashLeftDoesNotStopAStart) {
    for (const bool socket : {true, false}) {
        if (socket) {
            ASSERT_TRUE(leaveSocketBehind(path()));
        } else {
            QFile file(path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        SessionInstance next(path());
        EXPECT_EQ(next.bringRunningForward(), SessionInstance::Running::None);
        next.listen([] {});
        EXPECT_TRUE(next.listening());
        SessionInstance later(path());
        EXPECT_EQ(askFromAnotherStart(later), SessionInstance::Running::BroughtForward);
    }
    // A program that ends takes its socket with it.
    EXPECT_FALSE(QFile::exists(path()));
}

// A program that takes the request but never answers it: the start does not take its place.
TEST_F(Session, AProgramThatDoesNotAnswerIsNotReplaced) {
    QLocalServer mute;
    ASSERT_TRUE(mute.listen(path()));
    QObject::connect(&mute, &QLocalServer::newConnection, [&mute] {
        while (QLocalSocket* client = mute.nextPendingConnection())
            client->disconnectFromServer();
    });
    SessionInstance start(path());
    EXPECT_EQ(askFromAnotherStart(start), SessionInstance::Running::NotAnswering);
}
