// A file of lines that only grows. A save streams the stored lines and the new one into a
// temporary file in the file's folder, flushes it and renames it over the file, all under a lock
// that every instance of the program takes, so that neither a full disk, nor a crash, nor a
// second instance saving at the same moment can lose a stored line.
//
// QSaveFile does the same replacement, but under a file-size limit (RLIMIT_FSIZE) it reports
// success after a short write; the replacement is therefore written here, every write checked.
#include "records/log/LineFile.h"

#include "host/Descriptor.h"
#include "host/Error.h"
#include "records/log/LineBreaks.h"

#include <QByteArrayMatcher>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The size of the blocks in which the stored lines are read and written: the memory of a save
// stays the same however long the log grows. The blocks are left unfilled, so that a short log
// touches only the pages it uses.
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

// The log's next content, written to a temporary file beside the file it replaces and renamed
// over it only once it is whole and on the disk. Until then the former file is untouched; a
// replacement that does not reach its rename removes its temporary file.
class Replacement {
public:
    Replacement(const QByteArray& directory, const QByteArray& prefix, const QString& shownPath)
        : directory_(directory), shownPath_(shownPath),
          buffer_(std::make_unique_for_overwrite<char[]>(blockSize)) {
        for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
            path_ = directory + '/' + prefix +
                    QByteArray::number(QRandomGenerator::system()->generate(), 16);
            // The mode of a new log is the usual one of a new file, the umask applied.
            file_ = Descriptor(::open(path_.constData(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
            if (!file_ && errno != EEXIST)
                break;
        }
        if (!file_)
            cannotCreate(shownPath_);
    }

    ~Replacement() {
        if (!replaced_)
            ::unlink(path_.constData());
    }

    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    void write(const char* data, std::size_t size) {
        if (used_ + size > blockSize)
            flush();
        if (used_ == 0 && size >= blockSize / 2) {
            writeAll(data, size);
            return;
        }
        std::memcpy(buffer_.get() + used_, data, size);
        used_ += size;
    }
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }

    // The former log's owner (when this process may give it) and permissions.
    void keepAttributes(const struct stat& former) {
        if (::fchown(file_.get(), former.st_uid, former.st_gid) != 0) {
            // Only the owner's own processes and root may; the file stays this user's.
        }
        if (::fchmod(file_.get(), former.st_mode & 07777) != 0) {
            // The temporary file is this process's own, so this cannot fail in practice.
        }
    }

    // Every write, the flush to the disk and the close are checked before the rename: a short
    // write must never replace the log with a cut copy.
    void replace(const QByteArray& target) {
        flush();
        if (::fsync(file_.get()) != 0 || !file_.close())
            writeFailed();
        if (::rename(path_.constData(), target.constData()) != 0)
            cannotCreate(shownPath_);
        replaced_ = true;
        // The new name reaches the disk with the folder. The line is in its place already, so a
        // failure here is not reported: the user would only save the series a second time.
        const Descriptor folder(::open(directory_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder)
            ::fsync(folder.get());
    }

private:
    void flush() {
        writeAll(buffer_.get(), used_);
        used_ = 0;
    }

    void writeAll(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(file_.get(), data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                writeFailed();
            data += n;
            size -= n;
        }
    }

    QByteArray directory_;
    QString shownPath_;
    QByteArray path_;
    Descriptor file_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    bool replaced_ = false;
};

// Copies the stored lines, each followed by CR LF. A line ends at CR LF, at a lone CR or at a
// lone LF, and text after the last break is a last line. The bytes of the lines pass as they
// are: the log may hold bytes that Windows-1252 leaves undefined, and they must survive.
void copyLines(int from, Replacement& to, const QString& shownPath) {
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

// Temporary files of saves that died before their rename. Only a save that holds the lock has
// one in progress, so under the lock every one of them is left over.
void removeLeftovers(const QByteArray& directory, const QByteArray& prefix) {
    DIR* dir = ::opendir(directory.constData());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir))
        if (std::strncmp(entry->d_name, prefix.constData(), prefix.size()) == 0)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    ::closedir(dir);
}

// Read-only for this program: the system refuses the writing, or no one may write the file.
// Root passes every permission test, and a log marked read-only must still refuse the line.
bool writable(const QByteArray& path, const struct stat& status) {
    return ::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) == 0 &&
           (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// A link that this program may follow: its own user's, or root's. A link made by another user
// in a folder open to them would otherwise make the save rewrite whatever file it names, with
// this user's rights.
bool trusted(const struct stat& link) { return link.st_uid == ::geteuid() || link.st_uid == 0; }

// The file that a save of the log at that path replaces: the path itself, or the file its
// links lead to, each link trusted; its status in status. Empty when nothing is there yet.
std::optional<QByteArray> replacedFile(const QByteArray& path, struct stat& status,
                                       const QString& shownPath) {
    // As many links as the system itself follows in one path.
    constexpr int mostLinks = 40;
    QByteArray file = path;
    for (int links = 0;; ++links) {
        if (::lstat(file.constData(), &status) != 0) {
            if (errno == ENOENT && links == 0)
                return std::nullopt;
            cannotCreate(shownPath); // a link to nowhere, or a place that cannot be looked at
        }
        if (!S_ISLNK(status.st_mode))
            break;
        if (links == mostLinks || !trusted(status))
            cannotCreate(shownPath);
        char named[PATH_MAX];
        const ssize_t size = ::readlink(file.constData(), named, sizeof named);
        if (size <= 0 || size == sizeof named)
            cannotCreate(shownPath);
        const QByteArray next(named, size);
        const qsizetype slash = file.lastIndexOf('/');
        file = next.startsWith('/') || slash < 0 ? next : file.left(slash + 1) + next;
    }
    if (!S_ISREG(status.st_mode))
        cannotCreate(shownPath);
    return file;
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
    struct stat status {};
    if (lock.busy()) {
        // Another instance holds the log: the first access that finds it so is the reading
        // when the log exists, the creation when it does not.
        if (::stat(logPath.constData(), &status) == 0 && !S_ISDIR(status.st_mode))
            cannotOpen(shownPath);
        cannotCreate(shownPath);
    }

    // A link names a log kept elsewhere: that file is the one replaced, and the link stays.
    const std::optional<QByteArray> former = replacedFile(logPath, status, shownPath);
    const QByteArray target = former.value_or(logPath);

    Descriptor stored;
    if (former) {
        // Not through a link put there since it was looked at, and never waiting on a pipe.
        stored = Descriptor(
            ::open(target.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
        if (!stored || ::fstat(stored.get(), &status) != 0)
            cannotOpen(shownPath);
        if (!S_ISREG(status.st_mode) || !writable(target, status))
            cannotCreate(shownPath);
        if (repeat == Repeat::Refused && holdsLine(stored.get(), line, shownPath))
            return false;
    }

    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray directory =
        slash < 0 ? QByteArray(".") : target.left(std::max<qsizetype>(slash, 1));
    const QByteArray prefix = '.' + target.mid(slash + 1) + ".tmp-";
    if (lock.held() && target == logPath)
        removeLeftovers(directory, prefix);

    Replacement next(directory, prefix, shownPath);
    if (former) {
        next.keepAttributes(status);
        copyLines(stored.get(), next, shownPath);
    } else {
        next.write(header + "\r\n");
    }
    next.write(newLine);
    next.replace(target);
    return true;
}
