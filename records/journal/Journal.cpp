#include "records/journal/Journal.h"

#include "host/Error.h"
#include "host/SaveFile.h"

#include <QDir>
#include <QRandomGenerator>

#include <cerrno>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int safely = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
// Far more than any journal holds: a larger file is not one.
constexpr qsizetype largest = qsizetype{64} * 1024;

[[noreturn]] void cannotCreate(const QByteArray& path) {
    throw Error(QStringLiteral("Ne peut créer le fichier %1").arg(QString::fromUtf8(path)));
}

bool endsWith(const char* name, const QByteArray& ending, QByteArray& base) {
    const QByteArray whole(name);
    if (!whole.endsWith(ending) || whole.size() == ending.size())
        return false;
    base = whole.chopped(ending.size());
    return true;
}

bool exists(const QByteArray& path) {
    struct stat status {};
    return ::lstat(path.constData(), &status) == 0;
}

// Whether the open file is a plain file still at that path.
bool stillAt(const Descriptor& file, const QByteArray& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(file.get(), &held) == 0 && S_ISREG(held.st_mode) &&
           ::lstat(path.constData(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// The lock of that lock file, taken without waiting: invalid when another program holds it, or
// when the file is no longer at its path once taken (whoever removed it was done with its
// journal, and a new file at that path is another program's).
Descriptor taken(const QByteArray& path, int creation) {
    Descriptor lock(::open(path.constData(), O_RDWR | creation | safely, 0600));
    if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0 || !stillAt(lock, path))
        return Descriptor();
    return lock;
}

void flushFolder(const QByteArray& folder) {
    const Descriptor handle(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (handle)
        ::fsync(handle.get());
}

} // namespace

Journal::Journal(const QByteArray& folder, const QByteArray& name, Descriptor lock)
    : folder_(folder), name_(name), lock_(std::move(lock)) {}

Journal Journal::create(const QString& folder) {
    const QByteArray path = QDir::cleanPath(folder).toUtf8();
    // Only this user reads what the journals say of their series.
    if (!QDir().mkpath(folder) || ::chmod(path.constData(), 0700) != 0)
        cannotCreate(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        const QByteArray lockPath = path + '/' + name + ".lock";
        Descriptor lock(::open(lockPath.constData(), O_RDWR | O_CREAT | O_EXCL | safely, 0600));
        if (!lock && errno == EEXIST)
            continue;
        if (!lock)
            cannotCreate(path);
        // A program starting now may find the new lock file before it is locked, take it for
        // a leftover and remove it: the lock is kept only if the file is still there, locked.
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                continue;
            ::unlink(lockPath.constData()); // a file system without locks
            cannotCreate(path);
        }
        if (stillAt(lock, lockPath))
            return Journal(path, name, std::move(lock));
    }
    cannotCreate(path);
}

std::vector<Journal> Journal::orphans(const QString& folder) {
    const QByteArray path = QDir::cleanPath(folder).toUtf8();
    std::vector<QByteArray> journals, locks;
    if (DIR* dir = ::opendir(path.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            QByteArray base;
            if (endsWith(entry->d_name, ".journal", base))
                journals.push_back(base);
            else if (endsWith(entry->d_name, ".lock", base))
                locks.push_back(base);
        }
        ::closedir(dir);
    }
    std::vector<Journal> found;
    for (const QByteArray& name : journals) {
        Descriptor lock = taken(path + '/' + name + ".lock", O_CREAT);
        if (!lock)
            continue; // its program runs, or another one took it over
        Journal journal(path, name, std::move(lock));
        if (exists(journal.file(".journal")))
            found.push_back(std::move(journal));
        else
            ::unlink(journal.file(".lock").constData()); // the one that took it over was done
    }
    for (const QByteArray& name : locks) {
        const QByteArray lockPath = path + '/' + name + ".lock";
        // A program that died before its first journal, or while removing its journal.
        if (exists(path + '/' + name + ".journal"))
            continue;
        const Descriptor lock = taken(lockPath, 0);
        if (lock && !exists(path + '/' + name + ".journal"))
            ::unlink(lockPath.constData());
    }
    return found;
}

QByteArray Journal::file(const char* ending) const { return folder_ + '/' + name_ + ending; }

QString Journal::path() const { return QString::fromUtf8(file(".journal")); }

QByteArray Journal::read() const {
    const QByteArray path = file(".journal");
    const Descriptor handle(::open(path.constData(), O_RDONLY | safely));
    if (!handle) {
        if (errno == ENOENT)
            return {};
        throw Error(QStringLiteral("Ne peut ouvrir le fichier %1").arg(QString::fromUtf8(path)));
    }
    QByteArray content(largest, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        const ssize_t n = ::read(handle.get(), content.data() + used, content.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && used + n == content.size()))
            throw Error(
                QStringLiteral("Ne peut ouvrir le fichier %1").arg(QString::fromUtf8(path)));
        if (n == 0)
            break;
        used += n;
    }
    content.truncate(used);
    return content;
}

void Journal::write(const QByteArray& content) {
    const QByteArray path = file(".journal");
    try {
        // The journal's own path, never a link's target: the rename replaces whatever is there.
        SaveFile next = SaveFile::replacing({path, std::nullopt}, name_ + ".journal.tmp", 0600,
                                            QString::fromUtf8(path));
        next.write(content);
        next.commit();
    } catch (const SaveError& failure) {
        if (failure.step() == SaveError::Step::Create)
            cannotCreate(path);
        throw Error(QStringLiteral("Erreur d'écriture dans le flux"));
    }
}

void Journal::remove() {
    const QByteArray path = file(".journal");
    // Only the program that holds the journal replaces it: any replacement there is left over.
    SaveFile::removeLeftovers(folder_, name_ + ".journal.tmp");
    if (::unlink(path.constData()) != 0 && errno != ENOENT)
        throw Error(QStringLiteral("Ne peut ouvrir le fichier %1").arg(QString::fromUtf8(path)));
    flushFolder(folder_);
    // The lock file goes while it is still held: no program can take it over in between.
    ::unlink(file(".lock").constData());
    lock_ = Descriptor();
}
