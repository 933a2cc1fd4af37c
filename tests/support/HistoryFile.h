#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QVariantList>

// A history file in a temporary folder, which the tests also read and write behind the
// program's back through a connection of their own.
struct HistoryFile {
    HistoryFile();
    ~HistoryFile();

    // The rows of a statement, each as its columns joined by "|", NULL written "NULL".
    QStringList rows(const QString& sql, const QVariantList& values = {}) const;
    // Runs statements one after the other; false when one fails.
    bool exec(const QStringList& statements) const;
    // The file's bytes with the pages of every table and index damaged (each table small enough
    // to fit its first page), the schema's left whole, as it may outgrow the first page: a
    // reading of the rows finds the damage, the opening of the file does not. Empty when the
    // file has no such page.
    QByteArray withRowPagesDamaged() const;

    QTemporaryDir folder;
    // The data folder that XDG_DATA_HOME names for the life of the object.
    QString dataHome = folder.path() + QStringLiteral("/data");
    QString path = dataHome + QStringLiteral("/orbelune/progression.sqlite");

private:
    QByteArray formerDataHome_;
    bool hadDataHome_;
};

// A time of the tests' day, 14 December 2024, in Paris (UTC+1).
inline QDateTime at(int hour, int minute, int second = 0) {
    return QDateTime(QDate(2024, 12, 14), QTime(hour, minute, second), QTimeZone(3600));
}
