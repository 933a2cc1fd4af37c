#pragma once

#include "records/history/HistoryRecords.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class HistoryConnection;

// The history file as its writing thread holds it: opened at the latest schema, then written
// a series at a time. A series' row goes in with its first question and is completed at the
// series' end.
class HistoryWriter {
public:
    // Opens the file, making its folder, switching it to write-ahead logging (readers and
    // other programs' writers then barely wait for each other) and migrating it. A file that
    // is not an SQLite database or is damaged is renamed "<name>.corrupt-<yyyyMMdd-HHmmss>"
    // and a new one started; `tell` receives the sentence that says so. Throws Error with the
    // reason when the history cannot be written, a file of a later schema left untouched.
    HistoryWriter(const QString& path, const std::function<void(const QString&)>& tell);
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // The writes below throw SqlFailure; a failed one leaves nothing of itself in the file.

    void beginSeries(quint64 key, const QDateTime& startedAt);
    void addQuestion(quint64 series, const QuestionRecord& question);
    // Completes the series' row; writes it whole when none of its questions was written,
    // unless it had no question at all.
    void endSeries(quint64 series, const QDateTime& endedAt, const SeriesTotals& figures);

private:
    struct Series {
        QDateTime startedAt;
        std::optional<qint64> row;
    };

    void open();
    void prepare();
    QString moveAside();
    Series& series(quint64 key, const QDateTime& fallbackStart);
    qint64 rowOf(Series& series, int mode, std::optional<qint64>& inserted);

    QString path_;
    std::unique_ptr<HistoryConnection> connection_;
    std::map<quint64, Series> series_;
};
