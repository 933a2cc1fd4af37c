#include "progression/CsvExport.h"

#include "host/Error.h"
#include "progression/CsvFile.h"
#include "progression/QuestionColumns.h"
#include "records/history/History.h"
#include "records/history/HistoryConnection.h"
#include "records/history/HistoryRecords.h"

#include <QSqlQuery>
#include <QStringList>

namespace {

// The history's columns, in the order of QuestionColumns::Kept.
const QStringList columns = {
    QStringLiteral("asked_at"),      QStringLiteral("series_id"), QStringLiteral("mode"),
    QStringLiteral("tonic"),         QStringLiteral("major"),     QStringLiteral("expected"),
    QStringLiteral("wrong_answers"), QStringLiteral("outcome"),   QStringLiteral("reflection_s"),
    QStringLiteral("replays"),
};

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
        file.writeLine(QuestionColumns::headers());
        while (rows.next()) {
            const auto text = [&rows](int i) {
                return rows.isNull(i) ? QString() : rows.value(i).toString();
            };
            QuestionColumns::Kept kept;
            kept.askedAt = text(0);
            kept.series = text(1);
            kept.mode = rows.value(2).toInt();
            kept.tonic = rows.value(3).toInt();
            kept.major = rows.value(4).toInt() != 0;
            kept.expected = rows.value(5).toInt();
            kept.wrongAnswers = text(6);
            kept.outcome = text(7);
            kept.reflection = text(8);
            kept.replays = text(9);
            file.writeLine(QuestionColumns::fields(kept));
        }
        // Rows cut short by a damaged page are no export: the former file stays.
        connection->finish(rows);
        file.commit();
    } catch (const Error& e) {
        return e.message();
    }
    return std::nullopt;
}
