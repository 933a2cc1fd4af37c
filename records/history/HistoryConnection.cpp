/*
 * Opens an SQLite file through Qt and runs statements on it by two paths: run() by way of
 * QSqlQuery, eachRow() on the driver's own SQLite handle. Both turn an error into an SqlFailure
 * and pass it through told(), so that the handler set by whenDamaged() hears of an unreadable file
 * before the caller catches anything. A failure to open is thrown from the constructor directly,
 * before a handler can be set. retryWhileBusy() and identityOf() use no connection's state.
 */
#include "records/history/HistoryConnection.h"

#include <QFile>
#include <QSqlDriver>
#include <QSqlError>

#include <sqlite3.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

namespace {

// SQLite's primary result codes that a user may meet, in words.
struct CodeText {
    int code;
    const char* text;
};
constexpr CodeText codeTexts[] = {
    {5, "le fichier est occupé par un autre programme"},
    {6, "le fichier est verrouillé"},
    {8, "le fichier est en lecture seule"},
    {10, "erreur de lecture ou d'écriture sur le disque"},
    {11, "le fichier est endommagé"},
    {13, "le disque est plein"},
    {14, "le fichier ne peut être ouvert"},
    {23, "accès refusé"},
    {26, "le fichier n'est pas une base SQLite"},
};

// Extended code 266 is 0x10A, so it becomes 10 and gets the disk error's text. The detail is used
// only for a code that the table does not list.
SqlFailure failureOfCode(int extendedCode, const QString& detail) {
    // Extended codes keep the primary one in their low byte.
    const int code = extendedCode & 0xFF;
    for (const auto& known : codeTexts)
        if (known.code == code)
            return SqlFailure(code, QString::fromUtf8(known.text));
    return SqlFailure(code, QStringLiteral("erreur SQLite %1 : %2").arg(code).arg(detail));
}

SqlFailure failure(const QSqlError& error) {
    // Qt gives the native code as text; one that is not a number becomes 0, which is neither
    // busy() nor unreadableFile().
    return failureOfCode(error.nativeErrorCode().toInt(), error.databaseText().isEmpty()
                                                              ? error.driverText()
                                                              : error.databaseText());
}

SqlFailure failureOf(sqlite3* database, int code) {
    return failureOfCode(code, QString::fromUtf8(sqlite3_errmsg(database)));
}

struct StatementEnd {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

QString newConnectionName() {
    // Qt registers connections by name for the whole process, and adding a name twice replaces the
    // earlier connection. The counter is atomic because each thread opens its own.
    static std::atomic<int> count{0};
    return QStringLiteral("orbelune-history-%1").arg(++count);
}

} // namespace

bool SqlFailure::unreadableFile() const { return code_ == 11 || code_ == 26; }

bool SqlFailure::busy() const { return code_ == 5 || code_ == 6; }

HistoryConnection::HistoryConnection(const QString& path, Access access)
    : name_(newConnectionName()) {
    database_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    if (!database_.isValid())
        throw SqlFailure(0, QStringLiteral("le pilote SQLite de Qt est absent"));
    database_.setDatabaseName(path);
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMilliseconds);
    if (access == Access::Reading)
        options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    // Qt reads the options when it opens the database, so they must be set before open().
    database_.setConnectOptions(options);
    if (!database_.open())
        throw failure(database_.lastError());
}

HistoryConnection::~HistoryConnection() {
    database_.close();
    // removeDatabase() expects that no QSqlDatabase still refers to the name, so the member lets
    // go of it first. Queries returned by run() must be gone by then too.
    database_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

QSqlQuery HistoryConnection::run(const QString& sql, const QVariantList& values) {
    QSqlQuery query(database_);
    // Spares Qt from caching the rows already passed; it must be set before exec(), and the caller
    // can then only move on with next().
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw told(failure(query.lastError()));
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw told(failure(query.lastError()));
    return query;
}

void HistoryConnection::finish(const QSqlQuery& query) const {
    // next() returns false at the last row and on an error alike; only lastError() tells them
    // apart.
    if (query.lastError().isValid())
        throw told(failure(query.lastError()));
}

SqlFailure HistoryConnection::told(const SqlFailure& failure) const {
    if (damaged_ && failure.unreadableFile())
        damaged_(failure);
    return failure;
}

void HistoryConnection::whenDamaged(std::function<void(const SqlFailure&)> damaged) {
    damaged_ = std::move(damaged);
}

std::optional<HistoryConnection::FileIdentity> HistoryConnection::identityOf(const QString& path) {
    struct stat status {};
    // stat() follows symbolic links, so a link has the identity of its target. Whatever makes it
    // fail gives no identity, not only a missing file.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity(status.st_dev, status.st_ino);
}

qint64 HistoryRow::integer(int column) const { return sqlite3_column_int64(statement_, column); }

double HistoryRow::real(int column) const { return sqlite3_column_double(statement_, column); }

bool HistoryRow::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

QString HistoryRow::text(int column) const {
    // The text is asked for before its size: the call may convert the value to UTF-8, and the size
    // must be that of the converted bytes. A NULL column gives an empty string.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(statement_, column));
}

void HistoryConnection::eachRow(const QString& sql, const QVariantList& values,
                                const std::function<void(const HistoryRow&)>& row) {
    // Qt's driver links the system's SQLite, as this library does: its handle is SQLite's own
    // connection.
    const QVariant handle = database_.driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0 || handle.constData() == nullptr)
        throw SqlFailure(0, QStringLiteral("le pilote SQLite de Qt n'est pas celui de SQLite"));
    // The variant stores a pointer to the connection, so constData() is the address of that
    // pointer. Qt keeps ownership; the handle is not closed here.
    sqlite3* const database = *static_cast<sqlite3* const*>(handle.constData());
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* prepared = nullptr;
    if (const int code =
            sqlite3_prepare_v2(database, text.constData(), int(text.size()), &prepared, nullptr);
        code != SQLITE_OK)
        throw told(failureOf(database, code));
    // Owned from here on, the statement is finalized whether a binding, a step or the `row`
    // callback throws.
    const std::unique_ptr<sqlite3_stmt, StatementEnd> statement(prepared);
    int place = 0;
    for (const QVariant& value : values) {
        // SQLite numbers parameters from 1, while the columns that HistoryRow reads count from 0.
        ++place;
        int code = SQLITE_OK;
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Bool:
            code = sqlite3_bind_int64(prepared, place, value.toLongLong());
            break;
        case QMetaType::Double:
            code = sqlite3_bind_double(prepared, place, value.toDouble());
            break;
        default:
            if (value.isNull()) {
                code = sqlite3_bind_null(prepared, place);
            } else {
                const QByteArray bytes = value.toString().toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the bytes, which are destroyed at the end of
                // this block, before the first step reads them.
                code = sqlite3_bind_text(prepared, place, bytes.constData(), int(bytes.size()),
                                         SQLITE_TRANSIENT);
            }
        }
        if (code != SQLITE_OK)
            throw told(failureOf(database, code));
    }
    const HistoryRow current(prepared);
    int code = SQLITE_ROW;
    // `current` wraps the statement, not a row, so the same object shows whichever row the last
    // step reached. When a later step fails, `row` has already received the earlier ones.
    while ((code = sqlite3_step(prepared)) == SQLITE_ROW)
        row(current);
    if (code != SQLITE_DONE)
        throw told(failureOf(database, code));
}

QVariant HistoryConnection::value(const QString& sql, const QVariantList& values) {
    QSqlQuery query = run(sql, values);
    // A statement without rows gives an invalid QVariant, which toInt() turns into 0.
    return query.next() ? query.value(0) : QVariant();
}

// The steps start again from their beginning, so they must bear being repeated. The deadline is
// looked at only after a failure: they run at least once, and an attempt begun just before 5000 ms
// may still wait its own time beyond it.
void HistoryConnection::retryWhileBusy(const std::function<void()>& steps) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMilliseconds);
    for (;;) {
        try {
            steps();
            return;
        } catch (const SqlFailure& failure) {
            if (!failure.busy() || std::chrono::steady_clock::now() >= deadline)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
