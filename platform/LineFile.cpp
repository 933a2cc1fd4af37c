// A file of lines that only grows. A save streams the stored lines and the new one into a
// temporary file in the file's folder, flushes it and renames it over the file, all under a lock
// that every instance of the program takes, so that neither a full disk, nor a crash, nor a
// second instance saving at the same moment can lose a stored line.
//
// QSaveFile does the same replacement, but under a file-size limit (RLIMIT_FSIZE) it reports
// success after a short write; the replacement is therefore written here, every write checked.
#include "LineFile.h"

#include "Error.h"
#include "LineBreaks.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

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

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // Closes the file now; false when the system reports a failure of the last writes.
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

// The exclusive hold of the lock file beside the log for the length of one save. The kernel
// drops the lock when its holder ends, however it ends, so a save killed half-way never blocks
// the next one, and the lock file left behind is harmless. Where the folder does not allow the
// lock (no lock file can be opened, or the file system has no locks), the save goes on without
// it and its own steps fail or succeed as they would alone.
class SaveLock {
public:
    SaveLock(const QByteArray& path, std::chrono::milliseconds wait) {
        file_ = Descriptor(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
        if (!file_)
            file_ = Descriptor(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!file_)
            return;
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

private:
    Descriptor file_;
    bool busy_ = false;
    bool held_ = false;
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

} // namespace

LineFile::LineFile(const QString& path, std::chrono::milliseconds lockWait)
    : path_(path), lockWait_(lockWait) {}

void LineFile::append(const QByteArray& header, const QByteArray& line) {
    const QString shownPath = path_;
    const QString folder = QFileInfo(path_).path();
    const QString fileName = QFileInfo(path_).fileName();
    const QByteArray newLine = line + "\r\n";
    // The outcome is left to the steps that touch the file: they fail when the folder is not
    // there. The documents folder itself is made too when a fresh account lacks it.
    QDir().mkpath(folder);

    const QByteArray logPath = shownPath.toUtf8();
    const SaveLock lock(
        (folder + QStringLiteral("/.") + fileName + QStringLiteral(".lock")).toUtf8(), lockWait_);
    struct stat status {};
    if (lock.busy()) {
        // Another instance holds the log: the first access that finds it so is the reading
        // when the log exists, the creation when it does not.
        if (::stat(logPath.constData(), &status) == 0 && !S_ISDIR(status.st_mode))
            cannotOpen(shownPath);
        cannotCreate(shownPath);
    }

    // A link names a log kept elsewhere: that file is the one replaced, and the link stays.
    QByteArray target = logPath;
    bool exists = false;
    if (::lstat(logPath.constData(), &status) == 0) {
        if (S_ISLNK(status.st_mode)) {
            char* real = ::realpath(logPath.constData(), nullptr);
            const bool resolved = real != nullptr;
            if (resolved)
                target = real;
            std::free(real);
            if (!resolved || ::stat(target.constData(), &status) != 0)
                cannotCreate(shownPath);
        }
        if (!S_ISREG(status.st_mode))
            cannotCreate(shownPath);
        exists = true;
    } else if (errno != ENOENT) {
        cannotCreate(shownPath);
    }

    Descriptor former;
    if (exists) {
        former = Descriptor(::open(target.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!former || ::fstat(former.get(), &status) != 0)
            cannotOpen(shownPath);
        if (!writable(target, status))
            cannotCreate(shownPath);
    }

    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray directory =
        slash < 0 ? QByteArray(".") : target.left(std::max<qsizetype>(slash, 1));
    const QByteArray prefix = '.' + target.mid(slash + 1) + ".tmp-";
    if (lock.held() && target == logPath)
        removeLeftovers(directory, prefix);

    Replacement next(directory, prefix, shownPath);
    if (exists) {
        next.keepAttributes(status);
        copyLines(former.get(), next, shownPath);
    } else {
        next.write(header + "\r\n");
    }
    next.write(newLine);
    next.replace(target);
}
