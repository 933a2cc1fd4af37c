#pragma once

#include "records/history/HistoryRecords.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class HistoryConnection;
class HistoryWriter;

// The progression history: an SQLite file of the series and questions played, written beside
// the results log, never instead of it. The writes run in order on a thread of their own, so
// that the window's thread only queues them, whatever the disk or another program holding the
// file makes them wait. A history that cannot be written says why in one line on standard error
// ("orbelune : …") and is then simply not written; the exercise never hears of it.
class History {
public:
    // The history in that file; it is opened on the writing thread, for the first question
    // written or the first reading, and nothing here waits.
    explicit History(const QString& path = defaultPath());
    // Waits for the writes queued so far.
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // "progression.sqlite" in the folder "orbelune" of the user's data folder
    // ($XDG_DATA_HOME, by default ~/.local/share).
    static QString defaultPath();

    QString path() const;

    // A series as the writes below name it.
    using SeriesKey = quint64;

    // Queued writes. A series' row is written with its first question and completed at its
    // end; a series that ends without a question leaves no row.
    SeriesKey beginSeries(const QDateTime& startedAt);
    void addQuestion(SeriesKey series, const QuestionRecord& question);
    void endSeries(SeriesKey series, const QDateTime& endedAt, const SeriesTotals& figures);

    // Waits until the writes queued so far are done. False when the history is not written:
    // it could not be opened, or a write failed.
    bool waitForWrites();

    // A connection to the file for reading in the calling thread, once the writes queued so
    // far are done; the other programs' writes go on meanwhile. Throws Error with the reason,
    // in French, when the file cannot be read.
    std::unique_ptr<HistoryConnection> reading();

private:
    using Write = std::function<void(HistoryWriter&)>;

    void queue(Write write);
    // The start of a series that nothing has been written of yet, handed over once.
    std::optional<QDateTime> takeStart(SeriesKey series);
    // The writer of the file; none when it cannot be opened, which is told.
    std::unique_ptr<HistoryWriter> open();
    void run();

    QString path_;
    std::atomic<SeriesKey> lastKey_{0};
    std::atomic<bool> written_{true};

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Write> writes_;
    std::map<SeriesKey, QDateTime> starts_;
    bool writing_ = false;
    bool ending_ = false;
    std::thread thread_;
};
