#pragma once

#include "host/Descriptor.h"
#include "host/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

#include <sys/stat.h>
#include <sys/types.h>

// Why a save failed, in French, from the system's error number: "Le fichier « … » ne peut être
// écrit : le disque est plein". Callers that keep texts of their own (the results log, the
// journal) tell the step that failed instead.
class SaveError : public Error {
public:
    // Finding and opening the file or its temporary; writing it to the disk (every write, the
    // flush, the close); putting the temporary in the file's place.
    enum class Step { Create, Write, Replace };

    SaveError(Step step, const QString& shownPath, const QString& reason);
    // The reason from the system's error number.
    static SaveError fromErrno(Step step, const QString& shownPath, int code);

    Step step() const { return step_; }

    // The text for the system's error number, e.g. "accès refusé"; "le dossier « … » n'existe
    // pas" for a missing folder of the path.
    static QString reason(int code, const QString& shownPath);

private:
    Step step_;
};

// The one way the program writes a file: the whole new content goes to a temporary file beside
// the file, every write and the flush to the disk checked, and only then is it renamed over the
// file. On any failure the former file stays whole and the temporary is removed. What cannot be
// replaced by a rename (standard output, a device, a pipe) is written in place instead, every
// write checked likewise.
//
// Which files may be replaced, what a new one's mode is, and which lock serialises the saves
// are each caller's own rules. Every failure throws SaveError.
class SaveFile {
public:
    // What a save at a path writes: the path itself, or the file that its links lead to, and
    // what stands there now (nothing when it does not exist yet).
    struct Target {
        QByteArray path;
        std::optional<struct stat> status;
    };

    // The target of a save at `path`. Each link on the way is followed only when it is this
    // user's own or root's: a link that another user planted in a folder open to them would
    // otherwise have the save rewrite whatever file they chose, with this user's rights. Such a
    // link, a link to nothing, or a path that cannot be looked at throws.
    static Target target(const QByteArray& path, const QString& shownPath);

    // A replacement of the target, written to a new temporary file named temporaryPrefix and
    // a random ending, in the target's folder. A new file gets `mode` (the umask applied); a
    // replaced one keeps its permissions, and its owner when this process may give it.
    static SaveFile replacing(const Target& target, const QByteArray& temporaryPrefix, mode_t mode,
                              const QString& shownPath);
    // The target written where it is, never replaced: for a device or a pipe. The file opened
    // must be the one found at the target, not through a link.
    static SaveFile inPlace(const Target& target, const QString& shownPath);
    // Standard output, written in place.
    static SaveFile standardOutput();

    // Temporary files of replacements that died before their rename. Only for a caller that
    // holds the lock of every save of that target: any such file is left over then.
    static void removeLeftovers(const QByteArray& folder, const QByteArray& temporaryPrefix);

    ~SaveFile();
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    void write(const char* data, std::size_t size);
    void write(QByteArrayView bytes) {
        write(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }

    // Writes what is buffered, flushes it to the disk and, for a replacement, renames the
    // temporary over the target. Once it returns the content is saved.
    void commit();

private:
    SaveFile(Descriptor file, QByteArray temporary, QByteArray target, QString shownPath);
    void flush();
    void writeAll(const char* data, std::size_t size);
    [[noreturn]] void fail(SaveError::Step step, int code) const;

    Descriptor file_;
    QByteArray temporary_; // empty when written in place
    QByteArray target_;
    QString shownPath_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    bool done_ = false;
};
