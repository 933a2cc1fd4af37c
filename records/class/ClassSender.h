#pragma once

#include "host/BackgroundThread.h"
#include "records/class/ClassConnection.h"
#include "records/history/HistoryConnection.h"
#include "records/log/ResultsLogReader.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// How the class sender paces itself.
struct SendingTiming {
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds longestRetry{std::chrono::minutes(5)};
    // How often the history is looked at for new rows while the server answers.
    std::chrono::milliseconds lookAgain{std::chrono::seconds(20)};
    int batch = 1000; // rows per server statement
    // How long the server may take over one statement (see ClassConnection).
    std::chrono::milliseconds statementTimeout = ClassConnection::defaultStatementTimeout;
};

// Sends the history's series and questions to the class server from a thread of its own, so
// that nothing of it ever waits on the window's thread. The local history stays the source of
// truth: a row is marked sent there only once the server has committed it, and the server
// keeps a row sent twice once (its identifier is its key), so a batch cut at any point is
// simply sent again. While the server does not answer, rows wait here and go when it answers
// again; the sender retries with a growing pause. Standard error hears one line when the
// server is lost and one when it is back; one for a server of a later schema (left alone,
// nothing sent) and one for rows the server refuses (kept here, not offered again), whatever
// in a row it refuses; one for rows the server holds under their identifiers for another
// student (kept here too, never taken as sent). A later schema that still takes this
// program's rows is written to as its own. A server that turns the connection away (a refused
// password, an unknown role, a missing database, an ignored password file) is no outage: one
// line names the cause, and the server is not tried again before the program's next start.
// The results log's older series, those the history does not hold, go too, once per program
// run: each under an identifier derived from its line, which the server keeps once.
//
// Made and destroyed on the window's thread; everything else runs on the sending thread.
class ClassSender {
public:
    using Timing = SendingTiming;

    // What the sending thread found damaged in the history file (its damage, and the file
    // by its identity), for the history's writer, which holds the file, to move it aside.
    using Damaged = std::function<void(const QString& damage,
                                       const std::optional<HistoryConnection::FileIdentity>&)>;

    // Starts sending the rows of the history file at `historyPath` to the server that
    // `connection` names (libpq's form); the file is neither made nor read until then. The
    // series of the results log at `resultsLogPath` that the history does not hold go too.
    // A damaged file goes to `damaged`, and is looked at again later.
    ClassSender(const QString& historyPath, const QByteArray& connection = "service=orbelune",
                const Timing& timing = {}, const QString& resultsLogPath = {},
                Damaged damaged = {});
    // Stops at once, even in the middle of a batch, which is then sent again next time.
    ~ClassSender();
    ClassSender(const ClassSender&) = delete;
    ClassSender& operator=(const ClassSender&) = delete;

    // Whether libpq finds a service "orbelune": in $PGSERVICEFILE or ~/.pg_service.conf, or in
    // the system's pg_service.conf ($PGSYSCONFDIR or PostgreSQL's configuration folder). Reads
    // at most those two small files.
    static bool serviceConfigured();

    // New rows were written: looks at the history now instead of at the next look. During an
    // outage the pause before the next try is kept; the rows go with it. Any thread.
    void wake();

    // The program ends, the history's last rows written: what waits is sent now, for at most
    // `longest`, and the sender stops (the results log's older series wait for the next start).
    // What the server has not committed by then goes at the next start. Then nothing else may
    // be called. The window's thread.
    void finish(std::chrono::milliseconds longest);
    // The longest the program's end waits for the server.
    static constexpr std::chrono::milliseconds closingWait{2000};

    // For tests and benchmarks: waits until a look at the history finds nothing left to send
    // (or a later schema keeps it from sending), at most that long. Any thread.
    bool waitUntilIdle(std::chrono::milliseconds longest);

private:
    // What was told on standard error, so that each thing is told once.
    struct Told {
        bool lost = false;      // the server's loss; its return will be told
        bool refused = false;   // the server's refusal of the role's rows
        bool oldSchema = false; // the server's older schema
        bool taken = false;     // rows whose identifiers the server gives to another student
    };

    // The members below run on the sending thread.
    void run(BackgroundThread& thread);
    // The history file for sending; none while there is no file. Throws Error.
    std::unique_ptr<HistoryConnection> openHistory() const;
    // The server, when its schema is this program's; none for a later one (told). Throws
    // ServerFailure.
    std::unique_ptr<ClassConnection> connectServer();
    // Sends what waits, batch after batch; returns when nothing is left, with the number of
    // rows the server keeps for another student. Throws.
    int sendWaitingRows(ClassConnection& server, HistoryConnection& history);
    // Sends what waits, then the results log's series once per run, unless this look is the
    // program's `last`; tells what the server kept for others, and its return. Throws.
    void sendAll(ClassConnection& server, HistoryConnection& history, bool last);
    // Sends the results log's series that the history does not hold; the server keeps those
    // it has already. Returns the number it keeps for another student. Throws.
    int sendLoggedSeries(ClassConnection& server, HistoryConnection& history);
    // At most every few minutes: tells the server that this student's program reached it (a
    // teacher then tells "jamais" from "pas de contact depuis …"), and keeps the student's
    // assignments in the history, so that they show without the server. A server before
    // schema 4, or a role that is no student there, is left alone. Throws ServerFailure for
    // the server's own state, Error for the history's.
    void keepInTouch(ClassConnection& server, HistoryConnection& history);
    // The line for the server's return, once it has taken what was sent.
    void tellBack();
    // The line for rows the server keeps for another student, once.
    void tellTaken(int others);
    // The line for a failure, once.
    void tell(const ServerFailure& failure);
    // A look at the history done: the wakes asked before it are followed.
    void followed(quint64 wakes);
    bool finishing();
    // The pause after a failure, cut only by the program's end; false once stopping.
    bool pause(BackgroundThread& thread, std::chrono::milliseconds pause);

    QString historyPath_;
    QByteArray connection_;
    Timing timing_;
    QString resultsLogPath_;
    Damaged damaged_;
    ResultsLogReader logReader_; // made on the window's thread, which knows the regional formats
    bool logSent_ = false;       // the sending thread's
    int serverSchema_ = 0;       // the sending thread's: the connected server's schema
    std::chrono::steady_clock::time_point contactSaid_{}; // the sending thread's: last written
    bool contactWritten_ = false;                         // the sending thread's: written once
    Told told_;                                           // the sending thread's
    int stop_ = -1; // the sending thread's stop descriptor, for the server's waits

    std::mutex mutex_;
    std::condition_variable followedChanged_;
    // Wakes asked so far, and the last of them that a look fully done since has followed:
    // waitUntilIdle waits for its own wake to be followed.
    quint64 wakes_ = 0;
    quint64 followed_ = 0;
    bool finishing_ = false; // the program ends: one last look, then the body returns
    bool ended_ = false;     // the body has returned
    std::optional<BackgroundThread> thread_;
};
