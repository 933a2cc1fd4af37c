#include "app/SessionInstance.h"

#include "host/LoggingCategories.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray windowRequest = "premier-plan\n";
const QByteArray progressionRequest = "progression\n";
const QByteArray reply = "fait\n";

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

} // namespace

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
    QLocalSocket socket;
    socket.connectToServer(path_);
    return socket.waitForConnected(connectWaitMs);
}

SessionInstance::Running SessionInstance::bringRunningForward(Request request) {
    if (path_.isEmpty())
        return Running::None;
    reserve();
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(connectWaitMs)) {
        qCDebug(lcSession) << "no program answers on" << path_ << socket.errorString();
        return Running::None;
    }
    lock_.unlock();
    socket.write(request == Request::Progression ? progressionRequest : windowRequest);
    socket.waitForBytesWritten(connectWaitMs);
    while (!socket.canReadLine() && socket.waitForReadyRead(replyWaitMs)) {
    }
    if (socket.canReadLine() && socket.readLine() == reply)
        return Running::BroughtForward;
    qCDebug(lcSession) << "the program on" << path_ << "did not answer" << socket.errorString();
    return Running::NotAnswering;
}

void SessionInstance::listen(std::function<void()> forward, std::function<void()> progression) {
    if (path_.isEmpty())
        return;
    reserve();
    if (answers()) {
        qCDebug(lcSession) << "another program listens on" << path_;
    } else {
        // What a crashed program left there answers nobody.
        QLocalServer::removeServer(path_);
        server_ = std::make_unique<QLocalServer>();
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        if (server_->listen(path_)) {
            forward_ = std::move(forward);
            progression_ = progression ? std::move(progression) : forward_;
            serveRequests();
            qCDebug(lcSession) << "listening on" << path_;
        } else {
            qCDebug(lcSession) << "cannot listen on" << path_ << server_->errorString();
            server_.reset();
        }
    }
    lock_.unlock();
}

void SessionInstance::serveRequests() {
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            QObject::connect(client, &QLocalSocket::readyRead, client, [this, client] {
                if (!client->canReadLine())
                    return;
                const QByteArray line = client->readLine();
                if (line == windowRequest || line == progressionRequest) {
                    (line == windowRequest ? forward_ : progression_)();
                    client->write(reply);
                    client->flush();
                }
                client->disconnectFromServer();
            });
        }
    });
}
