#pragma once

#include "records/history/HistoryConnection.h"
#include "records/history/HistoryRecords.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

// The history file as its writing thread holds it: opened at the latest schema, then written
// a series at a time. A series' row goes in with its first question and is completed at the
// series' end. The writer outlives its connection: after a failure the file is opened again
// for the next write, and the series keep their rows.
class HistoryWriter {
public:
    // Nothing is opened yet; `tell` receives the sentences for the user.
    HistoryWriter(const QString& path, std::function<void(const QString&)> tell);
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // Opens the file unless it is open, making its folder, switching it to write-ahead logging
    // (readers and other programs' writers then barely wait for each other) and migrating it.
    // A file that is not an SQLite database or is damaged is moved aside (startAfresh). Throws
    // Error with the reason when the history cannot be written, a file of a later schema left
    // untouched.
    void open();
    // Closes the file, which the next write opens again.
    void close();
    // The file was found damaged by a statement: it is renamed
    // "<name>.corrupt-<yyyyMMdd-HHmmss>", unless another program has done so already, a new
    // one is started, and `tell` receives the sentence that says so. The series written in
    // the damaged file are written whole again. Throws Error when no new file can be started.
    void startAfresh(const QString& damage);
    // A reading found the file of that identity damaged: it is moved aside and a new one
    // started as by startAfresh, unless its name holds another file by now (moved aside
    // already, by this program or another). Throws Error when no new file can be started.
    void damagedElsewhere(const QString& damage,
                          const std::optional<HistoryConnection::FileIdentity>& file);

    // The writes below open the file first and throw SqlFailure or Error; a failed one leaves
    // nothing of itself in the file.

    // The series' row, once written, has that UUID.
    // A drill's definition, when given, is kept with the series' row (see History::beginSeries).
    void beginSeries(quint64 key, const QDateTime& startedAt, const QUuid& uuid,
                     const QString& drill = QString(), const QByteArray& definition = QByteArray());
    void addQuestion(quint64 series, const QuestionRecord& question);
    // Completes the series' row; writes it whole when none of its questions was written,
    // unless it had no question at all.
    void endSeries(quint64 series, const QDateTime& endedAt, const SeriesFigures& figures);
    // Completes the row of a series whose program died, or writes it whole when it has none,
    // with its open question, in one transaction; does nothing when the series' row has its
    // end already, so that a series is completed once however often this is tried. The row is
    // the one of the series' UUID; for a journal of a former version, without one, the one of
    // its start and mode.
    void completeInterrupted(const InterruptedSeries& series);

private:
    struct Series {
        QDateTime startedAt;
        QUuid uuid; // a new one when null
        std::optional<qint64> row;
        QString drill{};         // the drill's name, written with the row; empty: none yet
        QByteArray definition{}; // its drill file's text; empty for an installed drill
    };

    // Opens the connection and readies the file; throws SqlFailure or Error.
    void connect();
    void prepare();
    QString moveAside();
    Series& series(quint64 key, const QDateTime& fallbackStart);
    qint64 rowOf(Series& series, int mode, std::optional<qint64>& inserted);
    void insertQuestion(qint64 row, const QuestionRecord& question);
    void completeRow(qint64 row, const QDateTime& endedAt, const SeriesFigures& figures);

    QString path_;
    std::function<void(const QString&)> tell_;
    std::unique_ptr<HistoryConnection> connection_;
    // The file the connection opened, so that one moved aside by another program is not
    // taken for this one's.
    std::optional<HistoryConnection::FileIdentity> opened_;
    std::map<quint64, Series> series_;
};
