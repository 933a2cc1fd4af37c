#pragma once

#include "host/BackgroundThread.h"
#include "records/history/HistoryConnection.h"
#include "records/history/HistoryRecords.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class HistoryWriter;

// The progression history: an SQLite file of the series and questions played, written beside
// the results log, never instead of it. The writes run in order on a thread of their own, so
// that the window's thread only queues them, whatever the disk or another program holding the
// file makes them wait. A write that fails (a full disk, a file held or made read-only) is kept
// with those after it and tried again with the next write queued; what failed and since when
// stays readable (failure()) until a write succeeds, and its first failure is said in one line
// on standard error. The exercise never hears of it.
//
// The window's thread makes the history and calls every method below but reading() and
// fileDamaged(), which any thread may call (the progression reads on a thread of its own); the
// writing thread runs only the listener given to watchFailure().
class History {
public:
    // The history in that file; it is opened on the writing thread, for the first question
    // written or the first reading, and nothing here waits. An empty path: no history at all,
    // nothing is written anywhere.
    explicit History(const QString& path = defaultPath());
    // Waits for the writes queued so far; those still failing are tried once more.
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // "progression.sqlite" in the folder "orbelune" of the user's data folder
    // ($XDG_DATA_HOME, by default ~/.local/share); empty without a usable home.
    static QString defaultPath();

    QString path() const;

    // A series as the writes below name it.
    using SeriesKey = quint64;

    // Queued writes. A series' row is written with its first question, with the series' UUID,
    // and completed at its end; a series that ends without a question leaves no row.
    // A drill's `definition` (a drill file's text; empty for an installed drill) is kept once,
    // with the first series of it that has a question.
    SeriesKey beginSeries(const QDateTime& startedAt, const QUuid& uuid,
                          const QString& drill = QString(),
                          const QByteArray& definition = QByteArray());
    void addQuestion(SeriesKey series, const QuestionRecord& question);
    void endSeries(SeriesKey series, const QDateTime& endedAt, const SeriesFigures& figures);

    // A series that a program which died left unfinished, as its journal kept it: its row is
    // completed, or written whole, with its open question, unless the history has its end
    // already. Waits for the write; throws Error with the reason when it fails. Nothing is
    // done without a history.
    void completeInterrupted(const InterruptedSeries& series);

    // Waits until the writes queued so far are done or wait for the next one. False when some
    // are not written: the history could not be opened, or a write failed.
    bool waitForWrites();

    // What keeps the history from being written, since when; none while it is written.
    struct Failure {
        QString reason; // French, naming the file
        QDateTime since;
    };
    std::optional<Failure> failure() const;
    // `changed` runs on the writing thread each time failure() changes, until it is replaced
    // (an empty function: no more calls); it must not wait for the window's thread.
    void watchFailure(std::function<void()> changed);
    // `written` runs on the writing thread once queued writes have been committed to the file,
    // until it is replaced (an empty function: no more calls, once this returns); it must not
    // wait for the window's thread. The class sender hears of new rows this way.
    void watchWrites(std::function<void()> written);

    // A connection to the file for reading in the calling thread, once the writes queued so
    // far are done (a wait that the window's thread leaves to another thread); the other
    // programs' writes go on meanwhile. Throws Error with the reason, in French, when the file
    // cannot be read. A statement of the connection that finds the file damaged has it moved
    // aside (fileDamaged); the connection must not outlive the history.
    std::unique_ptr<HistoryConnection> reading();

    // A reading found the file of that identity damaged (not an SQLite database, or its
    // content): the writing thread, which holds the file, moves it aside under a name it says
    // once to the user and starts a new one, as when a write finds the damage; nothing is done
    // when the name holds another file by now. Returns at once; any thread.
    void fileDamaged(const QString& damage,
                     const std::optional<HistoryConnection::FileIdentity>& file);

private:
    using Write = std::function<void(HistoryWriter&)>;

    void queue(Write write);
    // The start of a series that nothing has been written of yet, handed over once.
    struct Start {
        QDateTime at;
        QUuid uuid;
        QString drill;
        QByteArray definition;
    };
    std::optional<Start> takeStart(SeriesKey series);
    // Runs one write, the file opened first, a damaged file moved aside and the write tried
    // again on a new one. False when it failed, which is told.
    bool attempt(HistoryWriter& writer, const Write& write);
    void failed(const QString& reason);
    void succeeded();
    void run(BackgroundThread& thread);

    QString path_;
    std::atomic<SeriesKey> lastKey_{0};

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::deque<Write> writes_;
    // Writes that go before the queued ones and are never held (completeInterrupted).
    std::deque<Write> urgent_;
    // How many writes at the front of writes_ failed and wait for the next one.
    std::size_t held_ = 0;
    std::map<SeriesKey, Start> starts_;
    std::optional<Failure> failure_;
    std::mutex listenerMutex_;
    std::function<void()> failureChanged_;
    std::function<void()> written_;
    bool writing_ = false;
    // The writing thread has ended: nothing more is written.
    bool ended_ = false;
    std::optional<BackgroundThread> thread_;
};
