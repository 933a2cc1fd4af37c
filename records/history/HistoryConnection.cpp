/*
 * Wraps one named Qt connection to an SQLite file: the constructor opens it, run() prepares, binds
 * and executes, and value() takes a single cell through run(). Qt's errors become SqlFailure in
 * failure(), and those of run() and finish() also pass through told(), so a damage listener hears
 * of an unreadable file before the throw. A caller reading several rows uses run(), steps through
 * them, then calls finish().
 */
#include "records/history/HistoryConnection.h"

#include <QFile>
#include <QSqlError>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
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

// The extended code 517 gives 517 & 0xFF = 5, hence the "busy" text. A code outside the table
// keeps its number beside the database's text, or the driver's when that is empty.
SqlFailure failure(const QSqlError& error) {
    // Extended codes keep the primary one in their low byte.
    const int code = error.nativeErrorCode().toInt() & 0xFF;
    for (const auto& known : codeTexts)
        if (known.code == code)
            return SqlFailure(code, QString::fromUtf8(known.text));
    const QString detail =
        error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
    return SqlFailure(code, QStringLiteral("erreur SQLite %1 : %2").arg(code).arg(detail));
}

// Qt finds connections by name, and adding one under a name in use replaces the old one, so each
// object takes a fresh number; the counter is atomic because several threads open connections.
QString newConnectionName() {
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
    // Options count only at open(), so they are set before it.
    database_.setConnectOptions(options);
    if (!database_.open())
        throw failure(database_.lastError());
}

HistoryConnection::~HistoryConnection() {
    database_.close();
    // The member must let go of the connection before removeDatabase(), which otherwise finds it
    // still in use.
    database_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

QSqlQuery HistoryConnection::run(const QString& sql, const QVariantList& values) {
    QSqlQuery query(database_);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw told(failure(query.lastError()));
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw told(failure(query.lastError()));
    return query;
}

// next() returns false both at the last row and on an error; only lastError() tells them apart.
void HistoryConnection::finish(const QSqlQuery& query) const {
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
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity(status.st_dev, status.st_ino);
}

QVariant HistoryConnection::value(const QString& sql, const QVariantList& values) {
    QSqlQuery query = run(sql, values);
    // Without a row the result is an invalid QVariant, which toInt() reads as 0.
    return query.next() ? query.value(0) : QVariant();
}

void HistoryConnection::retryWhileBusy(const std::function<void()>& steps) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMilliseconds);
    for (;;) {
        try {
            steps();
            return;
        } catch (const SqlFailure& failure) {
            // The deadline is checked only after a failure, so the steps run at least once. Time
            // they spend waiting counts too: an attempt that itself waited 5000 ms is not
            // repeated. The steps must be able to start over from any point.
            if (!failure.busy() || std::chrono::steady_clock::now() >= deadline)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
