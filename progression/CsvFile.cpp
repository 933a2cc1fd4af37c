#include "progression/CsvFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

SaveFile opened(const QString& path) {
    if (path.isEmpty())
        throw Error(QStringLiteral("Aucun fichier n'est nommé pour l'export"));
    if (path == u"-")
        return SaveFile::standardOutput();
    const SaveFile::Target target = SaveFile::target(path.toUtf8(), path);
    // A target without a status counts as a regular file, so it passes the type checks and goes
    // without the permission check.
    const mode_t type = target.status ? target.status->st_mode & S_IFMT : S_IFREG;
    if (type == S_IFCHR || type == S_IFIFO)
        return SaveFile::inPlace(target, path);
    if (type == S_IFDIR)
        throw SaveError(SaveError::Step::Create, path, SaveError::reason(EISDIR, path));
    if (type != S_IFREG)
        throw SaveError(SaveError::Step::Create, path,
                        QStringLiteral("ce n'est pas un fichier ordinaire"));
    // A file that the user may not write is not replaced behind its permissions.
    if (target.status && ::faccessat(AT_FDCWD, target.path.constData(), W_OK, AT_EACCESS) != 0)
        throw SaveError::fromErrno(SaveError::Step::Create, path, errno);
    // Without a slash lastIndexOf gives -1, so the whole path is the name.
    const QByteArray name = target.path.mid(target.path.lastIndexOf('/') + 1);
    return SaveFile::replacing(target, '.' + name + ".tmp-", 0666, path);
}

// A spreadsheet takes a cell that starts with one of these as a formula: such a field, which a
// student may have written on the class server (a name, a list of answers), is written after a
// single quote, which the spreadsheet shows as text.
bool readAsFormula(const QString& text) {
    return !text.isEmpty() && QStringView(u"=+-@\t\r").contains(text.front());
}

QString field(const QString& given) {
    QString text = readAsFormula(given) ? u'\'' + given : given;
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r') &&
        !text.contains(u'\n'))
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

} // namespace

CsvFile::CsvFile(const QString& path) : file_(opened(path)) {}

void CsvFile::writeLine(const QStringList& fields) {
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& text : fields)
        quoted += field(text);
    file_.write(quoted.join(u',').toUtf8() + "\r\n");
}
