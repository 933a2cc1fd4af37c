// The results log. A save streams the stored lines and the new one into a temporary file in the
// log's folder, flushes it and renames it over the log, all under a lock that every instance of
// the program takes, so that neither a full disk, nor a crash, nor a second instance saving at
// the same moment can lose a stored line.
#include "ResultsLog.h"

#include "Error.h"

#include <QDir>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString fileName = QStringLiteral("Résultats.txt");
const QString header = QStringLiteral("Résultat des tests");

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

// The text in Windows-1252; each character the code page cannot hold becomes "?". Characters
// written as a letter and a combining accent are composed first, so "é" stays one byte.
QByteArray windows1252(const QString& text) {
    const QByteArray utf8 = text.normalized(QString::NormalizationForm_C).toUtf8();
    const iconv_t cd = iconv_open("WINDOWS-1252", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        writeFailed();
    // One byte comes out for every character, and every character takes at least one byte in.
    QByteArray out(utf8.size(), Qt::Uninitialized);
    char* in = const_cast<char*>(utf8.constData());
    std::size_t inLeft = utf8.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    bool failed = false;
    while (inLeft > 0 && iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1)) {
        if (errno != EILSEQ && errno != EINVAL) {
            failed = true;
            break;
        }
        *o++ = '?';
        --outLeft;
        const auto lead = static_cast<unsigned char>(*in);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const std::size_t skipped = std::min(length, inLeft);
        in += skipped;
        inLeft -= skipped;
    }
    iconv_close(cd);
    if (failed)
        writeFailed();
    out.truncate(o - out.data());
    return out;
}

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

// Copies a block of stored text, adding the LF of every lone CR and the CR of every lone LF.
// A CR at the end of the block is a lone one: the caller keeps a CR whose next byte has not
// been read yet for the next block.
void copyMendingBreaks(const char* data, std::size_t size, Replacement& to) {
    const char* const end = data + size;
    const auto next = [end](const char* from, char c) {
        return from < end ? static_cast<const char*>(std::memchr(from, c, end - from)) : nullptr;
    };
    const char* start = data;
    const char* cr = next(data, '\r');
    const char* lf = next(data, '\n');
    while (cr || lf) {
        if (cr && (!lf || cr < lf)) {
            if (cr + 1 < end && cr[1] == '\n') {
                lf = next(cr + 2, '\n');
            } else {
                to.write(start, cr + 1 - start);
                to.write("\n", 1);
                start = cr + 1;
            }
            cr = next(cr + 1, '\r');
        } else {
            to.write(start, lf - start);
            to.write("\r", 1);
            start = lf;
            lf = next(lf + 1, '\n');
        }
    }
    to.write(start, end - start);
}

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
        copyMendingBreaks(block.get(), ready, to);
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

ResultsLog::ResultsLog(const QString& folder, std::chrono::milliseconds lockWait)
    : folder_(folder), lockWait_(lockWait) {}

QString ResultsLog::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
           QStringLiteral("/Vantelis");
}

QString ResultsLog::path() const { return folder_ + u'/' + fileName; }

void ResultsLog::append(const QString& line) {
    const QString shownPath = path();
    const QByteArray newLine = windows1252(line) + "\r\n";
    // The outcome is left to the steps that touch the file: they fail when the folder is not
    // there. The documents folder itself is made too when a fresh account lacks it.
    QDir().mkpath(folder_);

    const QByteArray logPath = shownPath.toUtf8();
    const SaveLock lock(
        (folder_ + QStringLiteral("/.") + fileName + QStringLiteral(".lock")).toUtf8(), lockWait_);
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
        next.write(windows1252(header) + "\r\n");
    }
    next.write(newLine);
    next.replace(target);
}
