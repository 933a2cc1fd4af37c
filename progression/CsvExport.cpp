#include "progression/CsvExport.h"

#include "host/Error.h"
#include "records/history/History.h"
#include "records/history/HistoryConnection.h"

#include <QSaveFile>
#include <QSqlQuery>
#include <QStringList>

namespace {

const QStringList columns = {
    QStringLiteral("asked_at"),      QStringLiteral("series_id"), QStringLiteral("mode"),
    QStringLiteral("tonic"),         QStringLiteral("major"),     QStringLiteral("expected"),
    QStringLiteral("wrong_answers"), QStringLiteral("outcome"),   QStringLiteral("reflection_s"),
    QStringLiteral("replays"),
};

QString field(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r') &&
        !text.contains(u'\n'))
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

} // namespace

std::optional<QString> exportQuestionsCsv(History& history, const QString& path) {
    QSaveFile file(path);
    // A file that cannot be made is told before the history is read.
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Ne peut créer le fichier %1").arg(path);
    try {
        const auto connection = history.reading();
        QSqlQuery rows = connection->run(QStringLiteral("SELECT ") + columns.join(u',') +
                                         QStringLiteral(" FROM questions ORDER BY "
                                                        "julianday(asked_at), id"));
        QByteArray block = columns.join(u',').toUtf8() + "\r\n";
        while (rows.next()) {
            QStringList fields;
            for (int i = 0; i < columns.size(); ++i)
                fields += field(rows.isNull(i) ? QString() : rows.value(i).toString());
            block += fields.join(u',').toUtf8() + "\r\n";
            if (block.size() >= (1 << 16)) {
                file.write(block);
                block.clear();
            }
        }
        file.write(block);
    } catch (const Error& e) {
        file.cancelWriting();
        return e.message();
    }
    if (!file.commit())
        return QStringLiteral("Ne peut écrire le fichier %1").arg(path);
    return std::nullopt;
}
