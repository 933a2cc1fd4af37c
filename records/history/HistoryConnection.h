#pragma once

#include "host/Error.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <utility>

// A failed statement on the history file, with SQLite's own result code and a French text.
class SqlFailure : public Error {
public:
    SqlFailure(int code, const QString& message) : Error(message), code_(code) {}
    int code() const { return code_; }
    // The file is not an SQLite database, or its content is damaged.
    bool unreadableFile() const;
    // Another connection holds the file at that moment.
    bool busy() const;

private:
    int code_;
};

struct sqlite3_stmt;

// One row of a statement that HistoryConnection::eachRow reads, its values as SQLite keeps
// them; valid while `row` runs.
class HistoryRow {
public:
    qint64 integer(int column) const;
    double real(int column) const;
    bool isNull(int column) const;
    QString text(int column) const;

private:
    friend class HistoryConnection;
    explicit HistoryRow(sqlite3_stmt* statement) : statement_(statement) {}
    sqlite3_stmt* statement_;
};

// One connection to the history file, used only by the thread that opens it (Qt's rule for
// its database connections) and closed with the object. Every program and every thread has its
// own; SQLite's locks order their writes, and a write finding the file busy waits for it.
class HistoryConnection {
public:
    // How long a statement waits for another program's write to end before it gives up.
    static constexpr int busyTimeoutMilliseconds = 5000;

    enum class Access { Writing, Reading };

    // The connection; nothing is read yet, so a file that is not a database shows only at the
    // first statement. Reading never creates the file. Throws SqlFailure when SQLite refuses.
    HistoryConnection(const QString& path, Access access);
    ~HistoryConnection();
    HistoryConnection(const HistoryConnection&) = delete;
    HistoryConnection& operator=(const HistoryConnection&) = delete;

    // Runs one statement with its values bound in order, ready for its rows to be read.
    // Throws SqlFailure.
    QSqlQuery run(const QString& sql, const QVariantList& values = {});

    // After a statement's rows were read to their end: throws the failure that ended them
    // early, if any (a page found damaged part-way through), as run() throws its own; the rows
    // read before it are then not the statement's whole answer.
    void finish(const QSqlQuery& query) const;

    // Runs one statement as run() does and gives each of its rows to `row` in turn, read from
    // SQLite itself: for the long reads (every series of a history), which Qt's copy of each
    // value into a QVariant made several times slower than SQLite's own work. Throws
    // SqlFailure, before the rows or when one cannot be read, as run() and finish() do.
    void eachRow(const QString& sql, const QVariantList& values,
                 const std::function<void(const HistoryRow&)>& row);

    // The first column of the first row of a statement.
    QVariant value(const QString& sql, const QVariantList& values = {});

    // `damaged` runs with each failure of a statement that finds the file unreadable, before
    // the failure is thrown, on the connection's thread.
    void whenDamaged(std::function<void(const SqlFailure&)> damaged);

    // A file by its device and inode, which a rename keeps; none when the name holds no file.
    using FileIdentity = std::pair<quint64, quint64>;
    static std::optional<FileIdentity> identityOf(const QString& path);

    // Runs the steps of an opening again while they fail as busy, for as long as a statement
    // would wait. A connection's first reading, while another program switches the same file
    // to write-ahead logging, is refused at once: SQLite calls no busy handler there.
    static void retryWhileBusy(const std::function<void()>& steps);

private:
    SqlFailure told(const SqlFailure& failure) const;

    QString name_;
    QSqlDatabase database_;
    std::function<void(const SqlFailure&)> damaged_;
};
