// QSaveFile does the same replacement, but its commit reports success after a write that the
// system refused (a full disk, a file-size limit): the replacement is written here, every write
// checked, for every file the program writes.
#include "host/SaveFile.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The size of the blocks in which the content is written: the memory of a save stays the same
// however long the file grows. The block is left unfilled, so that a short file touches only
// the pages it uses.
constexpr std::size_t blockSize = std::size_t{1} << 20;

// As many links as the system itself follows in one path.
constexpr int mostLinks = 40;

// What the user reads for the system's error numbers; ENOENT names the folder instead.
constexpr struct {
    int code;
    const char* reason;
} reasons[] = {
    {EACCES, "accès refusé"},
    {EPERM, "accès refusé"},
    {ENOSPC, "le disque est plein"},
    {EDQUOT, "le quota du disque est atteint"},
    {EFBIG, "le fichier dépasse la taille permise"},
    {EROFS, "le disque n'est accessible qu'en lecture"},
    {ENOTDIR, "un élément du chemin n'est pas un dossier"},
    {EISDIR, "c'est un dossier"},
    {ENAMETOOLONG, "le nom est trop long"},
    {ELOOP, "trop de liens à suivre"},
    {EIO, "erreur d'entrée-sortie du disque"},
    {EPIPE, "le programme qui lisait s'est arrêté"},
    {ENXIO, "le périphérique est absent"},
    {EMFILE, "trop de fichiers ouverts"},
    {ENFILE, "trop de fichiers ouverts"},
    {ETXTBSY, "le fichier est un programme en cours d'exécution"},
};

// A link that a save may follow: its own user's, or root's.
bool trusted(const struct stat& link) { return link.st_uid == ::geteuid() || link.st_uid == 0; }

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : path.left(std::max<qsizetype>(slash, 1));
}

} // namespace

SaveError::SaveError(Step step, const QString& shownPath, const QString& reason)
    : Error(
          shownPath == u"-"
              ? QStringLiteral("La sortie standard ne peut être écrite : %1").arg(reason)
              : QStringLiteral("Le fichier « %1 » ne peut être écrit : %2").arg(shownPath, reason)),
      step_(step) {}

SaveError SaveError::fromErrno(Step step, const QString& shownPath, int code) {
    return SaveError(step, shownPath, reason(code, shownPath));
}

QString SaveError::reason(int code, const QString& shownPath) {
    if (code == ENOENT)
        return QStringLiteral("le dossier « %1 » n'existe pas").arg(QFileInfo(shownPath).path());
    for (const auto& known : reasons)
        if (known.code == code)
            return QString::fromUtf8(known.reason);
    return QStringLiteral("erreur du système n° %1").arg(code);
}

SaveFile::Target SaveFile::target(const QByteArray& path, const QString& shownPath) {
    const auto refused = [&](const char* why) {
        return SaveError(SaveError::Step::Create, shownPath, QString::fromUtf8(why));
    };
    Target found{path, std::nullopt};
    struct stat status {};
    for (int links = 0;; ++links) {
        if (::lstat(found.path.constData(), &status) != 0) {
            if (errno == ENOENT && links == 0)
                return found;
            if (errno == ENOENT)
                throw refused("le lien ne mène à aucun fichier");
            throw SaveError::fromErrno(SaveError::Step::Create, shownPath, errno);
        }
        if (!S_ISLNK(status.st_mode))
            break;
        if (!trusted(status))
            throw refused("c'est un lien d'un autre utilisateur, qui n'est pas suivi");
        if (links == mostLinks)
            throw SaveError::fromErrno(SaveError::Step::Create, shownPath, ELOOP);
        char named[PATH_MAX];
        const ssize_t size = ::readlink(found.path.constData(), named, sizeof named);
        if (size <= 0 || size == sizeof named)
            throw refused("le lien ne mène à aucun fichier");
        const QByteArray next(named, size);
        const qsizetype slash = found.path.lastIndexOf('/');
        found.path = next.startsWith('/') || slash < 0 ? next : found.path.left(slash + 1) + next;
    }
    found.status = status;
    return found;
}

SaveFile::SaveFile(Descriptor file, QByteArray temporary, QByteArray target, QString shownPath)
    : file_(std::move(file)), temporary_(std::move(temporary)), target_(std::move(target)),
      shownPath_(std::move(shownPath)), buffer_(std::make_unique_for_overwrite<char[]>(blockSize)) {
}

SaveFile SaveFile::replacing(const Target& target, const QByteArray& temporaryPrefix, mode_t mode,
                             const QString& shownPath) {
    const QByteArray folder = folderOf(target.path);
    Descriptor file;
    QByteArray temporary;
    for (int attempt = 0; attempt < 100 && !file; ++attempt) {
        temporary = folder + '/' + temporaryPrefix +
                    QByteArray::number(QRandomGenerator::system()->generate(), 16);
        file = Descriptor(::open(temporary.constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
        if (!file && errno != EEXIST)
            break;
    }
    if (!file)
        throw SaveError::fromErrno(SaveError::Step::Create, shownPath, errno);
    if (const std::optional<struct stat>& former = target.status) {
        if (::fchown(file.get(), former->st_uid, former->st_gid) != 0) {
            // Only root may give a file away; the file stays this user's then.
        }
        if (::fchmod(file.get(), former->st_mode & 07777) != 0) {
            // The temporary file is this process's own, so this cannot fail in practice.
        }
    }
    return SaveFile(std::move(file), temporary, target.path, shownPath);
}

SaveFile SaveFile::inPlace(const Target& target, const QString& shownPath) {
    // Not through a link put there since the target was looked at; a pipe's opening waits for
    // its reader, as any writer's does.
    Descriptor file(::open(target.path.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    if (!file)
        throw SaveError::fromErrno(SaveError::Step::Create, shownPath, errno);
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0)
        throw SaveError::fromErrno(SaveError::Step::Create, shownPath, errno);
    if (!target.status || opened.st_dev != target.status->st_dev ||
        opened.st_ino != target.status->st_ino || S_ISREG(opened.st_mode))
        throw SaveError(SaveError::Step::Create, shownPath,
                        QStringLiteral("le fichier a changé pendant son ouverture"));
    return SaveFile(std::move(file), {}, target.path, shownPath);
}

SaveFile SaveFile::standardOutput() {
    Descriptor file(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
    if (!file)
        throw SaveError::fromErrno(SaveError::Step::Create, QStringLiteral("-"), errno);
    return SaveFile(std::move(file), {}, {}, QStringLiteral("-"));
}

void SaveFile::removeLeftovers(const QByteArray& folder, const QByteArray& temporaryPrefix) {
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir))
        if (std::strncmp(entry->d_name, temporaryPrefix.constData(), temporaryPrefix.size()) == 0)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    ::closedir(dir);
}

SaveFile::~SaveFile() {
    if (!done_ && !temporary_.isEmpty())
        ::unlink(temporary_.constData());
}

void SaveFile::fail(SaveError::Step step, int code) const {
    throw SaveError::fromErrno(step, shownPath_, code);
}

void SaveFile::write(const char* data, std::size_t size) {
    if (used_ + size > blockSize)
        flush();
    if (used_ == 0 && size >= blockSize / 2) {
        writeAll(data, size);
        return;
    }
    std::memcpy(buffer_.get() + used_, data, size);
    used_ += size;
}

void SaveFile::flush() {
    writeAll(buffer_.get(), used_);
    used_ = 0;
}

void SaveFile::writeAll(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(file_.get(), data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(SaveError::Step::Write, errno);
        if (n == 0)
            fail(SaveError::Step::Write, EIO);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void SaveFile::commit() {
    flush();
    struct stat status {};
    if (::fstat(file_.get(), &status) != 0)
        fail(SaveError::Step::Write, errno);
    // A device or a pipe has no disk to flush to; standard output may be a file that has.
    if (S_ISREG(status.st_mode) && ::fsync(file_.get()) != 0)
        fail(SaveError::Step::Write, errno);
    if (!file_.close())
        fail(SaveError::Step::Write, errno);
    if (temporary_.isEmpty()) {
        done_ = true;
        return;
    }
    if (::rename(temporary_.constData(), target_.constData()) != 0)
        fail(SaveError::Step::Replace, errno);
    done_ = true;
    // The new name reaches the disk with the folder. The content is in its place already, so a
    // failure here is not reported.
    const Descriptor folder(
        ::open(folderOf(target_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        ::fsync(folder.get());
}
