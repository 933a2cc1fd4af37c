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

#include <QElapsedTimer>
#include <QLockFile>

#include <future>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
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
SessionInstance::Running
askFromAnotherStart(SessionInstance& start,
                    SessionInstance::Request request = SessionInstance::Request::Window) {
    std::future<SessionInstance::Running> asked = std::async(
        std::launch::async, [&start, request] { return start.bringRunningForward(request); });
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

// A socket that takes connections and never answers them, as another user could plant it.
int plantListeningSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || name.size() >= static_cast<int>(sizeof(address.sun_path)))
        return -1;
    std::copy(name.begin(), name.end(), address.sun_path);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd, 16) != 0)
        return -1;
    ::chmod(name.constData(), 0777);
    return fd;
}

// Another user ("nobody"), in a process of its own, who makes folders in the places given,
// open to all, and plants in each the socket of user `victim` on display ":0", listening
// without ever answering, and its lock, held. It keeps them until the object goes.
class AnotherUser {
public:
    AnotherUser(const QStringList& folders, unsigned victim) {
        int ready[2], done[2];
        if (::pipe(ready) != 0 || ::pipe(done) != 0)
            return;
        pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            ::close(done[1]);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(1);
            std::vector<int> sockets;
            std::vector<std::unique_ptr<QLockFile>> locks;
            for (const QString& folder : folders) {
                ::mkdir(QFile::encodeName(folder).constData(), 0777);
                ::chmod(QFile::encodeName(folder).constData(), 0777);
                const QString socket =
                    SessionInstance::socketPath(folder, victim, QStringLiteral(":0"));
                sockets.push_back(plantListeningSocket(socket));
                locks.push_back(std::make_unique<QLockFile>(socket + QStringLiteral(".lock")));
                if (sockets.back() < 0 || !locks.back()->tryLock(0))
                    ::_exit(2);
            }
            const char byte = 1;
            (void)!::write(ready[1], &byte, 1);
            char end;
            (void)!::read(done[0], &end, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(done[0]);
        char byte = 0;
        planted_ = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        pid_ = child;
        done_ = done[1];
    }
    ~AnotherUser() {
        ::close(done_);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }
    bool planted() const { return planted_; }

private:
    pid_t pid_ = -1;
    int done_ = -1;
    bool planted_ = false;
};

// A variable of the environment set, or unset, for the life of the object.
class Variable {
public:
    Variable(const char* name, const std::optional<QString>& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), former_(qgetenv(name)) {
        if (value)
            qputenv(name, value->toLocal8Bit());
        else
            qunsetenv(name);
    }
    ~Variable() {
        if (had_)
            qputenv(name_, former_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray former_;
};

// A real folder of this user's alone.
bool privateToThisUser(const QString& folder) {
    struct stat status {};
    return ::lstat(QFile::encodeName(folder).constData(), &status) == 0 &&
           S_ISDIR(status.st_mode) && status.st_uid == ::getuid() &&
           (status.st_mode & 0777) == 0700;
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

// orbelune --progression asks for the progression window; a program that has none to show
// brings its window forward instead.
TEST_F(Session, TheProgressionIsAskedApart) {
    SessionInstance first(path());
    ASSERT_EQ(first.bringRunningForward(), SessionInstance::Running::None);
    int forwarded = 0;
    int progressions = 0;
    first.listen([&forwarded] { ++forwarded; }, [&progressions] { ++progressions; });
    SessionInstance progression(path());
    EXPECT_EQ(askFromAnotherStart(progression, SessionInstance::Request::Progression),
              SessionInstance::Running::BroughtForward);
    EXPECT_EQ(progressions, 1);
    EXPECT_EQ(forwarded, 0);
    SessionInstance second(path());
    EXPECT_EQ(askFromAnotherStart(second), SessionInstance::Running::BroughtForward);
    EXPECT_EQ(forwarded, 1);
    EXPECT_EQ(progressions, 1);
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

// The socket and its lock live only in a folder of the user's own that nobody else may enter.
// A runtime folder that is missing, another user's, or open to others, and another user's
// socket and lock planted where the program would otherwise look, never keep the program from
// opening its window at once, and a second start still finds the first whenever a folder
// that a later start can find is the user's own.
TEST_F(Session, OnlyAFolderOfTheUsersOwnHoldsTheSocket) {
    if (::getuid() != 0)
        GTEST_SKIP() << "planting as another user needs root's rights";
    const struct Case {
        const char* what;
        enum { Unset, AnotherUsers, OpenToOthers } runtime;
        bool fallbackPlanted;
        bool foundByALaterStart;
    } cases[] = {
        {"no runtime folder", Case::Unset, false, true},
        {"another user's runtime folder", Case::AnotherUsers, false, true},
        {"a runtime folder open to others", Case::OpenToOthers, false, true},
        {"no runtime folder, the temporary one's name taken", Case::Unset, true, false},
        {"another user's runtime folder, the temporary one's name taken", Case::AnotherUsers, true,
         false},
    };
    for (const Case& c : cases) {
        QTemporaryDir shared;
        ::chmod(QFile::encodeName(shared.path()).constData(), 01777);
        const QString theirs = shared.filePath(QStringLiteral("runtime-nobody"));
        const QString fallback = shared.filePath(QStringLiteral("orbelune-%1").arg(::getuid()));
        QStringList planted;
        if (c.runtime == Case::AnotherUsers)
            planted += theirs;
        if (c.fallbackPlanted)
            planted += fallback;
        std::optional<AnotherUser> other;
        if (!planted.isEmpty()) {
            other.emplace(planted, ::getuid());
            ASSERT_TRUE(other->planted()) << c.what;
        }
        const QString open = shared.filePath(QStringLiteral("runtime-open"));
        QDir().mkpath(open);
        ::chmod(QFile::encodeName(open).constData(), 0755);
        const Variable tmp("TMPDIR", shared.path());
        const Variable display("DISPLAY", QStringLiteral(":0"));
        const Variable runtime("XDG_RUNTIME_DIR", c.runtime == Case::Unset ? std::nullopt
                                                  : c.runtime == Case::AnotherUsers
                                                      ? std::optional(theirs)
                                                      : std::optional(open));
        QString folder;
        {
            QElapsedTimer took;
            took.start();
            SessionInstance first;
            EXPECT_EQ(first.bringRunningForward(), SessionInstance::Running::None) << c.what;
            first.listen([] {});
            EXPECT_TRUE(first.listening()) << c.what;
            EXPECT_LT(took.elapsed(), 3000) << c.what;
            SessionInstance later;
            EXPECT_EQ(askFromAnotherStart(later), c.foundByALaterStart
                                                      ? SessionInstance::Running::BroughtForward
                                                      : SessionInstance::Running::None)
                << c.what;
            // Where the first listens: its own socket, in a folder of this user's alone.
            const QStringList folders =
                QDir(shared.path())
                    .entryList({QStringLiteral("orbelune-%1*").arg(::getuid())},
                               QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
            for (const QString& name : folders) {
                const QString candidate = shared.filePath(name);
                if (privateToThisUser(candidate) &&
                    !QDir(candidate)
                         .entryList({QStringLiteral("orbelune-*-_0")}, QDir::System)
                         .isEmpty())
                    folder = candidate;
            }
            EXPECT_FALSE(folder.isEmpty()) << c.what << ": " << folders.join(u' ').toStdString();
            EXPECT_EQ(folder == fallback, c.foundByALaterStart) << c.what;
        }
        // A folder of a name nobody can foresee goes with the program that made it.
        if (!c.foundByALaterStart) {
            EXPECT_FALSE(QFileInfo::exists(folder)) << c.what;
        }
    }
}
