// A file of lines that only grows. A save streams the stored lines and the new one into a
// replacement of the file (host/SaveFile), all under a lock that every instance of the program
// takes, so that neither a full disk, nor a crash, nor a second instance saving at the same
// moment can lose a stored line. The failures are told in the system's own texts.
#include "records/log/LineFile.h"

#include "host/Descriptor.h"
#include "host/Error.h"
#include "host/SaveFile.h"
#include "records/log/LineBreaks.h"

#include <QByteArrayMatcher>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The size of the blocks in which the stored lines are read: the memory of a save stays the same
// however long the log grows. The blocks are left unfilled, so that a short log touches only the
// pages it uses.
constexpr std::size_t blockSize = std::size_t{1} << 20;

[[noreturn]] void cannotCreate(const QString& path) {
    throw Error(QStringLiteral("Ne peut créer le fichier %1").arg(path));
}

[[noreturn]] void cannotOpen(const QString& path) {
    throw Error(QStringLiteral("Ne peut ouvrir le fichier %1").arg(path));
}

[[noreturn]] void writeFailed() { throw Error(QStringLiteral("Erreur d'écriture dans le flux")); }

// The exclusive hold of the lock file beside the log for the length of one save. The kernel
// drops the lock when its holder ends, however it ends, so a save killed half-way never blocks
// the next one, and the lock file left behind is harmless. Where the folder does not allow the
// lock (no lock file can be opened, or the file system has no locks), the save goes on without
// it and its own steps fail or succeed as they would alone.
//
// The lock file is never followed through a link, and opening it never waits: in a folder
// that another user may write to, a link in its place would create a file where that user
// chose, and a pipe would block the opening for ever. Anything but a plain file is refused.
class SaveLock {
public:
    SaveLock(const QByteArray& path, std::chrono::milliseconds wait) {
        constexpr int safely = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
        file_ = Descriptor(::open(path.constData(), O_RDWR | O_CREAT | safely, 0666));
        if (!file_ && errno != ELOOP)
            file_ = Descriptor(::open(path.constData(), O_RDONLY | safely));
        if (!file_) {
            wrong_ = errno == ELOOP;
            return;
        }
        struct stat status {};
        if (::fstat(file_.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
            wrong_ = true;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (::flock(file_.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                return;
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= left.zero()) {
                busy_ = true;
                return;
            }
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(5)));
        }
        held_ = true;
    }

    // Another instance kept the lock for the whole wait.
    bool busy() const { return busy_; }
    bool held() const { return held_; }
    // Something else than a plain file stands in the lock file's place.
    bool wrong() const { return wrong_; }

private:
    Descriptor file_;
    bool busy_ = false;
    bool held_ = false;
    bool wrong_ = false;
};

// Copies the stored lines, each followed by CR LF. A line ends at CR LF, at a lone CR or at a
// lone LF, and text after the last break is a last line. The bytes of the lines pass as they
// are: the log may hold bytes that Windows-1252 leaves undefined, and they must survive.
void copyLines(int from, SaveFile& to, const QString& shownPath) {
    const auto block = std::make_unique_for_overwrite<char[]>(blockSize);
    std::size_t carried = 0; // a CR that ended the previous block
    char last = '\n';        // the last byte copied; a line break when nothing was
    for (;;) {
        const ssize_t n = ::read(from, block.get() + carried, blockSize - carried);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            cannotOpen(shownPath);
        const std::size_t size = carried + n;
        const bool atEnd = n == 0;
        const std::size_t ready = !atEnd && block[size - 1] == '\r' ? size - 1 : size;
        to.write(mendedLineBreaks(QByteArrayView(block.get(), static_cast<qsizetype>(ready))));
        if (ready > 0)
            last = block[ready - 1];
        if (atEnd)
            break;
        carried = size - ready;
        if (carried)
            block[0] = '\r';
    }
    if (last != '\n' && last != '\r')
        to.write("\r\n", 2);
}

// Read-only for this program: the system refuses the writing, or no one may write the file.
// Root passes every permission test, and a log marked read-only must still refuse the line.
bool writable(const QByteArray& path, const struct stat& status) {
    return ::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) == 0 &&
           (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// Whether a line of the file is that line. Each line that a save adds ends with CR LF and
// follows a CR LF (every save makes the breaks so) or starts the file; the reading goes block
// by block, keeping what could be the start of the line across a block's end. The file is read
// from the start and left at its start.
bool holdsLine(int fd, const QByteArray& line, const QString& shownPath) {
    const QByteArray wanted = '\n' + line + "\r\n";
    const QByteArrayMatcher matcher(wanted);
    QByteArray seen = "\n"; // the file's start stands after a line break
    const auto block = std::make_unique_for_overwrite<char[]>(blockSize);
    bool found = false;
    for (;;) {
        const ssize_t n = ::read(fd, block.get(), blockSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            cannotOpen(shownPath);
        if (n == 0)
            break;
        seen.append(block.get(), n);
        if (matcher.indexIn(seen) >= 0) {
            found = true;
            break;
        }
        seen = seen.right(wanted.size() - 1);
    }
    if (::lseek(fd, 0, SEEK_SET) != 0)
        cannotOpen(shownPath);
    return found;
}

} // namespace

LineFile::LineFile(const QString& path, std::chrono::milliseconds lockWait, Place place)
    : path_(path), lockWait_(lockWait), place_(place) {}

void LineFile::append(const QByteArray& header, const QByteArray& line) {
    save(header, line, Repeat::Allowed);
}

bool LineFile::appendOnce(const QByteArray& header, const QByteArray& line) {
    return save(header, line, Repeat::Refused);
}

bool LineFile::save(const QByteArray& header, const QByteArray& line, Repeat repeat) {
    const QString shownPath = path_;
    // Without a home folder the path leads to the root of the file system: nothing is made.
    if (place_ == Place::Unusable)
        cannotCreate(shownPath);
    const QString folder = QFileInfo(path_).path();
    const QString fileName = QFileInfo(path_).fileName();
    const QByteArray newLine = line + "\r\n";
    // The outcome is left to the steps that touch the file: they fail when the folder is not
    // there. The documents folder itself is made too when a fresh account lacks it.
    QDir().mkpath(folder);

    const QByteArray logPath = shownPath.toUtf8();
    const SaveLock lock(
        (folder + QStringLiteral("/.") + fileName + QStringLiteral(".lock")).toUtf8(), lockWait_);
    if (lock.wrong())
        cannotCreate(shownPath);
    if (lock.busy()) {
        // Another instance holds the log: the first access that finds it so is the reading
        // when the log exists, the creation when it does not.
        struct stat status {};
        if (::stat(logPath.constData(), &status) == 0 && !S_ISDIR(status.st_mode))
            cannotOpen(shownPath);
        cannotCreate(shownPath);
    }

    try {
        // A link names a log kept elsewhere: that file is the one replaced, and the link stays.
        SaveFile::Target target = SaveFile::target(logPath, shownPath);
        Descriptor stored;
        if (target.status) {
            if (!S_ISREG(target.status->st_mode))
                cannotCreate(shownPath);
            // Not through a link put there since it was looked at, and never waiting on a pipe.
            stored = Descriptor(::open(target.path.constData(),
                                       O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
            if (!stored || ::fstat(stored.get(), &*target.status) != 0)
                cannotOpen(shownPath);
            if (!S_ISREG(target.status->st_mode) || !writable(target.path, *target.status))
                cannotCreate(shownPath);
            if (repeat == Repeat::Refused && holdsLine(stored.get(), line, shownPath))
                return false;
        }

        const qsizetype slash = target.path.lastIndexOf('/');
        const QByteArray prefix = '.' + target.path.mid(slash + 1) + ".tmp-";
        if (lock.held() && target.path == logPath)
            SaveFile::removeLeftovers(slash < 0 ? QByteArray(".")
                                                : target.path.left(std::max<qsizetype>(slash, 1)),
                                      prefix);

        // The mode of a new log is the usual one of a new file, the umask applied.
        SaveFile next = SaveFile::replacing(target, prefix, 0666, shownPath);
        if (target.status)
            copyLines(stored.get(), next, shownPath);
        else
            next.write(header + "\r\n");
        next.write(newLine);
        next.commit();
    } catch (const SaveError& failure) {
        if (failure.step() == SaveError::Step::Write)
            writeFailed();
        cannotCreate(shownPath);
    }
    return true;
}
