#include "records/history/HistorySchema.h"

#include "records/history/HistoryConnection.h"

#include <span>

namespace {

struct Migration {
    int version;
    std::span<const char* const> statements;
};

// The first schema: the series and their questions. A series row is written with its first
// question and completed at the series' end, so ended_at is NULL until then.
constexpr const char* version1[] = {
    R"(CREATE TABLE series(
        id INTEGER PRIMARY KEY,
        started_at TEXT NOT NULL,
        ended_at TEXT,
        mode INTEGER,
        questions INTEGER,
        "right" INTEGER,
        wrong INTEGER,
        abandons INTEGER,
        reflection_s INTEGER,
        grade REAL))",
    R"(CREATE TABLE questions(
        id INTEGER PRIMARY KEY,
        series_id INTEGER REFERENCES series(id),
        asked_at TEXT NOT NULL,
        mode INTEGER NOT NULL,
        tonic INTEGER NOT NULL,
        major INTEGER NOT NULL,
        expected INTEGER NOT NULL,
        wrong_answers TEXT NOT NULL DEFAULT '',
        outcome TEXT NOT NULL CHECK (outcome IN ('right', 'abandoned', 'open')),
        reflection_s INTEGER,
        replays INTEGER NOT NULL DEFAULT 0))",
};

// The progression window reads a period of time: series by their end, questions by when they
// were asked. The times carry their UTC offsets, so they are compared as Julian days, which
// the indexes hold ready. Over the whole history, the questions are counted by right answer,
// wrong answers and outcome straight from the last index, without reading the table.
constexpr const char* version2[] = {
    "CREATE INDEX series_by_end ON series(julianday(ended_at))",
    "CREATE INDEX questions_by_time ON questions(julianday(asked_at))",
    "CREATE INDEX questions_by_answer ON questions(expected, wrong_answers, outcome)",
};

// Every series and question gets an identifier of its own, the same on every machine and
// server it reaches, so that a row sent twice is known as one. New rows get theirs as they are
// written; the rows already there get a random one here (a version 4 UUID, in its text form).
#define ORBELUNE_RANDOM_UUID                                                                       \
    "lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || "                            \
    "substr(hex(randomblob(2)), 2) || '-' || substr('89AB', 1 + (random() & 3), 1) || "            \
    "substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6)))"
constexpr const char* version3[] = {
    "ALTER TABLE series ADD COLUMN uuid TEXT",
    "ALTER TABLE questions ADD COLUMN uuid TEXT",
    "UPDATE series SET uuid = " ORBELUNE_RANDOM_UUID,
    "UPDATE questions SET uuid = " ORBELUNE_RANDOM_UUID,
    "CREATE UNIQUE INDEX series_by_uuid ON series(uuid)",
    "CREATE UNIQUE INDEX questions_by_uuid ON questions(uuid)",
};
#undef ORBELUNE_RANDOM_UUID

// What has reached the class server: a row is marked 1 once the server has committed it, -1
// when the server refused it (it stays here, and is not offered again). The sender finds the
// rows still to send on the partial indexes, which hold only them.
constexpr const char* version4[] = {
    "ALTER TABLE series ADD COLUMN sent INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE questions ADD COLUMN sent INTEGER NOT NULL DEFAULT 0",
    "CREATE INDEX series_to_send ON series(id) WHERE sent = 0",
    "CREATE INDEX questions_to_send ON questions(id) WHERE sent = 0",
};

// The drill a series was played in, by its name, as its line in the results log names it. The
// rows written before have none: they are the exercise as it always was, in their mode.
constexpr const char* version5[] = {
    "ALTER TABLE series ADD COLUMN drill TEXT",
};

// The assignments the class server gave this student, as last fetched, so that they show
// without the server: each under the server's number, its drill file whole, its moments as the
// history writes them. The fetch replaces them all.
constexpr const char* version6[] = {
    R"(CREATE TABLE assignments(
        id INTEGER PRIMARY KEY,
        student TEXT NOT NULL DEFAULT '',
        title TEXT NOT NULL,
        drill_name TEXT NOT NULL,
        drill_file BLOB NOT NULL,
        series INTEGER NOT NULL,
        pass_grade REAL,
        pass_share REAL,
        created_at TEXT NOT NULL,
        due_at TEXT NOT NULL))",
};

constexpr Migration migrations[] = {
    {1, version1}, {2, version2}, {3, version3}, {4, version4}, {5, version5}, {6, version6},
};

} // namespace

namespace HistorySchema {

int latestVersion() { return std::end(migrations)[-1].version; }

int versionOf(HistoryConnection& connection) {
    return connection.value(QStringLiteral("PRAGMA user_version")).toInt();
}

bool migrate(HistoryConnection& connection) {
    // A quick look first, so that a file already up to date is opened without a write lock.
    const int seen = versionOf(connection);
    if (seen > latestVersion())
        return false;
    if (seen == latestVersion())
        return true;

    // Another program may be migrating the same file: the version counts once the lock is held.
    connection.run(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        const int current = versionOf(connection);
        if (current > latestVersion()) {
            connection.run(QStringLiteral("ROLLBACK"));
            return false;
        }
        for (const Migration& migration : migrations) {
            if (migration.version <= current)
                continue;
            for (const char* statement : migration.statements)
                connection.run(QString::fromUtf8(statement));
        }
        connection.run(QStringLiteral("PRAGMA user_version = %1").arg(latestVersion()));
        connection.run(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            connection.run(QStringLiteral("ROLLBACK"));
        } catch (const SqlFailure&) {
            // SQLite may have rolled back already; the first failure is the one to tell.
        }
        throw;
    }
    return true;
}

} // namespace HistorySchema
