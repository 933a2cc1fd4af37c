#include "app/SessionInstance.h"

#include "host/Descriptor.h"
#include "host/LoggingCategories.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <list>
#include <optional>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QByteArray windowRequest = "premier-plan\n";
const QByteArray progressionRequest = "progression\n";
const QByteArray reply = "fait\n";
constexpr qsizetype longestRequest = 64;

// A program that is starting holds the lock while its toolkit starts; a busy machine may take
// seconds.
constexpr int lockWaitMs = 10000;
constexpr int connectWaitMs = 2000;
// The running program answers from its event loop, which a cadence or the first wait for the
// sound keep busy for a few seconds.
constexpr int replyWaitMs = 20000;

// The display this program opens its window on; a platform named in QT_QPA_PLATFORM when
// neither is set.
QString currentDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (QString value = qEnvironmentVariable(name); !value.isEmpty())
            return value;
    return {};
}

// A folder of this user's alone: a real folder (not a link), owned by the user, that nobody
// else may enter. Only such a folder holds the socket and its lock, which another user could
// otherwise plant to keep the program from starting or to make it wait.
bool privateFolder(const QString& folder) {
    struct stat status {};
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder) ||
        ::lstat(QFile::encodeName(folder).constData(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) && status.st_uid == ::getuid() && (status.st_mode & 077) == 0;
}

// Where the socket lives: the user's runtime folder when it is the user's own and private;
// else "orbelune-UID" in the temporary folder, made private for it; else, when another user
// has taken that name, a private folder of a name nobody can foresee, which a later start does
// not find (it then opens a window of its own rather than none).
QString runtimeFolder(QString& madeFolder) {
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (privateFolder(runtime))
        return runtime;
    if (!runtime.isEmpty())
        qCDebug(lcSession) << "runtime folder not private to this user:" << runtime;
    QString named = QDir::tempPath() + QStringLiteral("/orbelune-%1").arg(::getuid());
    ::mkdir(QFile::encodeName(named).constData(), 0700);
    if (privateFolder(named))
        return named;
    qCDebug(lcSession) << "not this user's own:" << named;
    QByteArray pattern = QFile::encodeName(named) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    madeFolder = QFile::decodeName(pattern);
    return madeFolder;
}

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The socket's address; none when its path is too long for one.
std::optional<sockaddr_un> socketAddress(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || static_cast<std::size_t>(name.size()) >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    return address;
}

// A connection to the program listening at `path`; none, with the reason, when none listens.
// A program whose backlog is full, too busy to accept, is waited for connectWaitMs.
Descriptor connectTo(const QString& path, QString& why) {
    const std::optional<sockaddr_un> address = socketAddress(path);
    if (!address) {
        why = QStringLiteral("chemin trop long");
        return Descriptor();
    }
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        why = systemError();
        return Descriptor();
    }
    const timeval wait{connectWaitMs / 1000, 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) !=
        0) {
        why = systemError();
        return Descriptor();
    }
    return socket;
}

// The line the program answers, read until its end, the program's close or `waitMs`.
QByteArray replyLine(const Descriptor& socket, int waitMs) {
    QByteArray line;
    pollfd readable{socket.get(), POLLIN, 0};
    while (!line.endsWith('\n') && ::poll(&readable, 1, waitMs) > 0) {
        char buffer[64];
        const ssize_t got = ::read(socket.get(), buffer, sizeof buffer);
        if (got <= 0)
            break;
        line.append(buffer, got);
    }
    return line;
}

} // namespace

// Each connection is read from the event loop until it has asked one line; then answered and
// closed.
class SessionInstance::Server {
public:
    Server(Descriptor listening, QString path, std::function<bool(const QByteArray&)> asked)
        : listening_(std::move(listening)), path_(std::move(path)), asked_(std::move(asked)),
          accepting_(listening_.get(), QSocketNotifier::Read) {
        QObject::connect(&accepting_, &QSocketNotifier::activated, [this] { accept(); });
    }
    ~Server() {
        // Closed first: a start that looks now finds nobody, not a socket that never answers.
        accepting_.setEnabled(false);
        listening_.close();
        ::unlink(QFile::encodeName(path_).constData());
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

private:
    struct Client {
        explicit Client(Descriptor connection)
            : socket(std::move(connection)), readable(socket.get(), QSocketNotifier::Read) {}
        Descriptor socket;
        QSocketNotifier readable;
        QByteArray line;
    };

    void accept() {
        while (true) {
            Descriptor connection(
                ::accept4(listening_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (!connection)
                return;
            Client& client = clients_.emplace_back(std::move(connection));
            const auto at = std::prev(clients_.end());
            QObject::connect(&client.readable, &QSocketNotifier::activated,
                             [this, at] { read(at); });
        }
    }

    void read(std::list<Client>::iterator at) {
        char buffer[64];
        const ssize_t got = ::read(at->socket.get(), buffer, sizeof buffer);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (got > 0)
            at->line.append(buffer, got);
        const qsizetype end = at->line.indexOf('\n');
        // A request is one short line: what goes on longer is no request.
        if (got > 0 && end < 0 && at->line.size() <= longestRequest)
            return;
        // Done with before the request runs, which may let the event loop turn; its notifier,
        // whose signal runs this, goes once the loop is back.
        at->readable.setEnabled(false);
        Descriptor socket = std::move(at->socket);
        const QByteArray line = at->line.left(end + 1);
        QTimer::singleShot(0, &accepting_, [this, at] { clients_.erase(at); });
        if (end >= 0 && asked_(line))
            ::send(socket.get(), reply.constData(), static_cast<std::size_t>(reply.size()),
                   MSG_NOSIGNAL);
    }

    Descriptor listening_;
    const QString path_;
    const std::function<bool(const QByteArray&)> asked_;
    QSocketNotifier accepting_;
    std::list<Client> clients_;
};

QString SessionInstance::sessionSocket(QString& madeFolder) {
    const QString folder = runtimeFolder(madeFolder);
    // Without a private folder there is no socket: this program opens its own window.
    return folder.isEmpty() ? QString() : socketPath(folder, getuid(), currentDisplay());
}

QString SessionInstance::lockOf(const QString& socketPath) {
    return socketPath.isEmpty() ? QString() : socketPath + QStringLiteral(".lock");
}

QString SessionInstance::socketPath(const QString& runtimeFolder, unsigned user,
                                    const QString& display) {
    QString key = display;
    // ":0.0" names screen 0 of display ":0": the same display as ":0".
    static const QRegularExpression screen(QStringLiteral("^(.*:\\d+)\\.\\d+$"));
    if (const QRegularExpressionMatch m = screen.match(key); m.hasMatch())
        key = m.captured(1);
    // A Wayland display may be named by a path.
    for (QChar& c : key)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'.' && c != u'-')
            c = u'_';
    const QString folder = runtimeFolder.isEmpty() ? QDir::tempPath() : runtimeFolder;
    return QStringLiteral("%1/orbelune-%2-%3").arg(folder).arg(user).arg(key);
}

SessionInstance::SessionInstance() : path_(sessionSocket(madeFolder_)), lock_(lockOf(path_)) {}

SessionInstance::SessionInstance(const QString& socketPath)
    : path_(socketPath), lock_(lockOf(path_)) {}

SessionInstance::~SessionInstance() {
    server_.reset();
    lock_.unlock();
    // A folder of a name nobody can foresee serves this program only.
    if (!madeFolder_.isEmpty())
        QDir(madeFolder_).removeRecursively();
}

void SessionInstance::reserve() {
    if (path_.isEmpty())
        return;
    if (!lock_.isLocked() && !lock_.tryLock(lockWaitMs))
        qCDebug(lcSession) << "going on without the lock" << lock_.fileName() << lock_.error();
}

bool SessionInstance::answers() const {
    QString why;
    return bool(connectTo(path_, why));
}

SessionInstance::Running SessionInstance::bringRunningForward(Request request) {
    if (path_.isEmpty())
        return Running::None;
    reserve();
    QString why;
    const Descriptor socket = connectTo(path_, why);
    if (!socket) {
        qCDebug(lcSession) << "no program answers on" << path_ << why;
        return Running::None;
    }
    lock_.unlock();
    const QByteArray& asked = request == Request::Progression ? progressionRequest : windowRequest;
    if (::send(socket.get(), asked.constData(), static_cast<std::size_t>(asked.size()),
               MSG_NOSIGNAL) == asked.size() &&
        replyLine(socket, replyWaitMs) == reply)
        return Running::BroughtForward;
    qCDebug(lcSession) << "the program on" << path_ << "did not answer";
    return Running::NotAnswering;
}

void SessionInstance::listen(std::function<void()> forward, std::function<void()> progression) {
    if (path_.isEmpty())
        return;
    reserve();
    if (answers()) {
        qCDebug(lcSession) << "another program listens on" << path_;
    } else if (Descriptor listening = listenOn(path_)) {
        forward_ = std::move(forward);
        progression_ = progression ? std::move(progression) : forward_;
        server_ =
            std::make_unique<Server>(std::move(listening), path_, [this](const QByteArray& line) {
                if (line == windowRequest)
                    forward_();
                else if (line == progressionRequest)
                    progression_();
                else
                    return false;
                return true;
            });
        qCDebug(lcSession) << "listening on" << path_;
    }
    lock_.unlock();
}

Descriptor SessionInstance::listenOn(const QString& path) {
    const std::optional<sockaddr_un> address = socketAddress(path);
    Descriptor listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const QByteArray name = QFile::encodeName(path);
    // What a crashed program left there answers nobody.
    ::unlink(name.constData());
    if (!address || !listening ||
        ::bind(listening.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) !=
            0 ||
        ::chmod(name.constData(), S_IRWXU) != 0 || ::listen(listening.get(), SOMAXCONN) != 0) {
        qCDebug(lcSession) << "cannot listen on" << path << (address ? systemError() : QString());
        return Descriptor();
    }
    return listening;
}
