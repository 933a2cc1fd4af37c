#include "progression/CsvExport.h"

#include "host/Error.h"
#include "host/SaveFile.h"
#include "records/history/History.h"
#include "records/history/HistoryConnection.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QStringList>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QStringList columns = {
    QStringLiteral("asked_at"),      QStringLiteral("series_id"), QStringLiteral("mode"),
    QStringLiteral("tonic"),         QStringLiteral("major"),     QStringLiteral("expected"),
    QStringLiteral("wrong_answers"), QStringLiteral("outcome"),   QStringLiteral("reflection_s"),
    QStringLiteral("replays"),
};

// The moment a question was asked, as the history keeps it (ISO 8601 with its offset), in the
// local time of the machine that exports, the form a spreadsheet takes as a date and time in a
// French locale as in others: "2026-12-16 08:07:27".
QString localTime(const QString& kept) {
    const QDateTime moment = QDateTime::fromString(kept, Qt::ISODate);
    return moment.isValid() ? moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                            : kept;
}

QString field(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r') &&
        !text.contains(u'\n'))
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// Where the export writes. A file is replaced whole, through a link only when the link is the
// user's own or root's; a device or a pipe cannot be replaced (a rename would put a plain file
// in the place of /dev/null) and is written in place.
SaveFile opened(const QString& path) {
    if (path == u"-")
        return SaveFile::standardOutput();
    const SaveFile::Target target = SaveFile::target(path.toUtf8(), path);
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
    const QByteArray name = target.path.mid(target.path.lastIndexOf('/') + 1);
    return SaveFile::replacing(target, '.' + name + ".tmp-", 0666, path);
}

} // namespace

std::optional<QString> exportQuestionsCsv(History& history, const QString& path) {
    if (path.isEmpty())
        return QStringLiteral("Aucun fichier n'est nommé pour l'export");
    try {
        // A file that cannot be made is told before the history is read.
        SaveFile file = opened(path);
        const auto connection = history.reading();
        QSqlQuery rows = connection->run(QStringLiteral("SELECT ") + columns.join(u',') +
                                         QStringLiteral(" FROM questions ORDER BY "
                                                        "julianday(asked_at), id"));
        file.write(columns.join(u',').toUtf8() + "\r\n");
        while (rows.next()) {
            QStringList fields;
            for (int i = 0; i < columns.size(); ++i) {
                const QString text = rows.isNull(i) ? QString() : rows.value(i).toString();
                fields += field(i == 0 ? localTime(text) : text);
            }
            file.write(fields.join(u',').toUtf8() + "\r\n");
        }
        file.commit();
    } catch (const Error& e) {
        return e.message();
    }
    return std::nullopt;
}
