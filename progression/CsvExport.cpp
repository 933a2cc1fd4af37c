#include "progression/CsvExport.h"

#include "host/Error.h"
#include "progression/CsvFile.h"
#include "records/history/History.h"
#include "records/history/HistoryConnection.h"
#include "records/history/HistoryRecords.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QStringList>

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

} // namespace

std::optional<QString> exportQuestionsCsv(History& history, const QString& path,
                                          const std::optional<QDateTime>& from) {
    try {
        // A file that cannot be made is told before the history is read.
        CsvFile file(path);
        const auto connection = history.reading();
        // The period's condition names julianday(asked_at) as the index of times holds it.
        QSqlQuery rows = connection->run(
            QStringLiteral("SELECT ") + columns.join(u',') + QStringLiteral(" FROM questions") +
                (from ? QStringLiteral(" WHERE julianday(asked_at) >= julianday(?)") : QString()) +
                QStringLiteral(" ORDER BY julianday(asked_at), id"),
            from ? QVariantList{HistoryText::time(*from)} : QVariantList{});
        file.writeLine(columns);
        while (rows.next()) {
            QStringList fields;
            for (int i = 0; i < columns.size(); ++i) {
                const QString text = rows.isNull(i) ? QString() : rows.value(i).toString();
                fields += i == 0 ? localTime(text) : text;
            }
            file.writeLine(fields);
        }
        // Rows cut short by a damaged page are no export: the former file stays.
        connection->finish(rows);
        file.commit();
    } catch (const Error& e) {
        return e.message();
    }
    return std::nullopt;
}
