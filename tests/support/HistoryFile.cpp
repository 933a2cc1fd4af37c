/*
 * Gives a test a second way into the program's SQLite file: XDG_DATA_HOME points at a temporary
 * folder for the object's life, and rows and exec each open a short-lived connection to the file
 * there. withRowPagesDamaged asks rows for the page layout, then alters a copy of the bytes in
 * memory, leaving the file itself as it was.
 */
#include "tests/support/HistoryFile.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <functional>

namespace {

// Runs the body with a connection of its own to the file, closed afterwards.
void withConnection(const QString& path, const std::function<void(QSqlDatabase&)>& body) {
    static int count = 0;
    // A new name each time, since addDatabase replaces an existing connection of the same name.
    const QString name = QStringLiteral("test-%1").arg(++count);
    {
        // The inner block destroys this handle before removeDatabase, which needs every handle and
        // query of the connection gone.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (database.open())
            body(database);
        database.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

HistoryFile::HistoryFile()
    : formerDataHome_(qgetenv("XDG_DATA_HOME")),
      hadDataHome_(qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
    qputenv("XDG_DATA_HOME", dataHome.toLocal8Bit());
}

HistoryFile::~HistoryFile() {
    if (hadDataHome_)
        qputenv("XDG_DATA_HOME", formerDataHome_);
    else
        qunsetenv("XDG_DATA_HOME");
}

QStringList HistoryFile::rows(const QString& sql, const QVariantList& values) const {
    QStringList rows;
    withConnection(path, [&](QSqlDatabase& database) {
        QSqlQuery query(database);
        query.prepare(sql);
        for (const QVariant& value : values)
            query.addBindValue(value);
        if (!query.exec()) {
            // An error comes back as a row, so a comparison with expected rows shows it.
            rows += QStringLiteral("<error: %1>").arg(query.lastError().text());
            return;
        }
        while (query.next()) {
            QStringList columns;
            for (int i = 0; i < query.record().count(); ++i)
                columns += query.isNull(i) ? QStringLiteral("NULL") : query.value(i).toString();
            rows += columns.join(u'|');
        }
    });
    return rows;
}

bool HistoryFile::exec(const QStringList& statements) const {
    // Stays false when the file cannot be opened, as the body then never runs.
    bool ok = false;
    withConnection(path, [&](QSqlDatabase& database) {
        ok = true;
        for (const QString& statement : statements) {
            QSqlQuery query(database);
            ok = ok && query.exec(statement);
        }
    });
    return ok;
}

QByteArray HistoryFile::withRowPagesDamaged() const {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    const qsizetype pageSize = rows(QStringLiteral("PRAGMA page_size")).value(0).toLongLong();
    const QStringList pages =
        rows(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE rootpage > 1"));
    for (const QString& page : pages) {
        // SQLite numbers pages from 1: with 4096-byte pages, root page 3 starts at byte 8192.
        const qsizetype at = (page.toLongLong() - 1) * pageSize;
        if (pageSize <= 0 || at + pageSize > bytes.size())
            return {};
        bytes.replace(at, pageSize, QByteArray(pageSize, '\xA5'));
    }
    return pages.isEmpty() ? QByteArray() : bytes;
}
