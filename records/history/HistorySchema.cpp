#include "records/history/HistorySchema.h"

#include "records/history/HistoryConnection.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>
#include <span>

namespace {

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

// The progression window's figures, kept as the questions are written, so that a million
// questions read as fast as a hundred thousand:
//   - each series' end in milliseconds since the epoch (UTC), on an index, so that the series
//     are found and sorted by an integer rather than by a Julian day computed for each row, and
//     the ended series by their drill;
//   - by UTC day (its Julian day number) and right answer, the sums that the first answers, the
//     confusion table and the totals count of the day's questions, whatever their series. A
//     question that the window cannot count (a right answer that is no button, a wrong answer
//     that is none) is in no sum, as it is in no count. The sums follow every insert, change and
//     deletion of a question, whoever makes it.
const QString endInMilliseconds =
    QStringLiteral("CAST(round((julianday(%1.ended_at) - 2440587.5) * 86400000.0) AS INTEGER)");

// The sums' figures after the day and the right answer, as answer_days names them.
const QString dayFigures = QStringLiteral(
    "questions, first_right, right_answers, abandons, wrong, given1, given2, given3, given4, "
    "given5, given6, given7, given8, given9, given10");

// A question's share in its day's sums, added (sign 1) or taken away (-1), from the row `row`
// (NEW or OLD in a trigger; the table itself, each of its rows, when `from` names it). A
// button's wrong answers are counted in the list with its commas doubled, so that ",3," found
// once does not hide a ",3," right after it.
QString addShare(const QString& row, const QString& sign, const QString& from = QString()) {
    QStringList given, figures, sums;
    for (int b = 1; b <= 10; ++b)
        given += QStringLiteral("(length(l) - length(replace(l, ',%1,', ''))) / %2 AS g%1")
                     .arg(b)
                     .arg(QString::number(b).size() + 2);
    figures << QStringLiteral("(outcome <> 'open' OR wrong_answers <> '')")
            << QStringLiteral("(outcome = 'right' AND wrong_answers = '')")
            << QStringLiteral("(outcome = 'right')") << QStringLiteral("(outcome = 'abandoned')")
            << QStringLiteral("listed");
    for (int b = 1; b <= 10; ++b)
        figures << QStringLiteral("g%1").arg(b);
    for (QString& figure : figures)
        figure = sign + QStringLiteral(" * ") + figure;
    for (const QString& column : dayFigures.split(QStringLiteral(", ")))
        sums += QStringLiteral("%1 = %1 + excluded.%1").arg(column);
    return QStringLiteral(
               "INSERT INTO answer_days(day, expected, %1) SELECT day, expected, %2 FROM "
               "(SELECT *, %3 FROM (SELECT CAST(julianday(%4.asked_at) + 0.5 AS INTEGER) AS day, "
               "%4.expected AS expected, %4.outcome AS outcome, %4.wrong_answers AS "
               "wrong_answers, ',' || replace(%4.wrong_answers, ',', ',,') || ',' AS l, CASE "
               "WHEN %4.wrong_answers = '' THEN 0 ELSE length(%4.wrong_answers) - "
               "length(replace(%4.wrong_answers, ',', '')) + 1 END AS listed%5)) WHERE expected "
               "BETWEEN 1 AND 10 AND day IS NOT NULL AND %6 = listed ON CONFLICT(day, expected) "
               "DO UPDATE SET %7;")
        .arg(dayFigures, figures.join(QStringLiteral(", ")), given.join(QStringLiteral(", ")), row,
             from.isEmpty() ? QString() : QStringLiteral(" FROM ") + from,
             QStringLiteral("g1 + g2 + g3 + g4 + g5 + g6 + g7 + g8 + g9 + g10"),
             sums.join(QStringLiteral(", ")));
}

QStringList version7() {
    return {
        QStringLiteral("ALTER TABLE series ADD COLUMN ended_ms INTEGER"),
        QStringLiteral("UPDATE series SET ended_ms = ") +
            endInMilliseconds.arg(QStringLiteral("series")),
        QStringLiteral("CREATE INDEX series_by_end_ms ON series(ended_ms) "
                       "WHERE ended_ms IS NOT NULL"),
        // The drills the ended series name, each with its first series, read from the index
        // alone, one entry of each drill: the list of drills does not read every series.
        QStringLiteral("CREATE INDEX series_by_drill ON series(drill, mode, id) "
                       "WHERE ended_at IS NOT NULL"),
        QStringLiteral("CREATE TRIGGER series_end_written AFTER INSERT ON series WHEN "
                       "NEW.ended_at IS NOT NULL BEGIN UPDATE series SET ended_ms = %1 WHERE "
                       "id = NEW.id; END")
            .arg(endInMilliseconds.arg(QStringLiteral("NEW"))),
        QStringLiteral("CREATE TRIGGER series_end_changed AFTER UPDATE OF ended_at ON series "
                       "BEGIN UPDATE series SET ended_ms = %1 WHERE id = NEW.id; END")
            .arg(endInMilliseconds.arg(QStringLiteral("NEW"))),
        QStringLiteral("CREATE TABLE answer_days(day INTEGER NOT NULL, expected INTEGER NOT NULL, "
                       "%1, PRIMARY KEY (day, expected)) WITHOUT ROWID")
            .arg(dayFigures.split(QStringLiteral(", "))
                     .replaceInStrings(QRegularExpression(QStringLiteral("$")),
                                       QStringLiteral(" INTEGER NOT NULL"))
                     .join(QStringLiteral(", "))),
        addShare(QStringLiteral("questions"), QStringLiteral("1"), QStringLiteral("questions")),
        QStringLiteral("CREATE TRIGGER answer_days_inserted AFTER INSERT ON questions BEGIN %1 "
                       "END")
            .arg(addShare(QStringLiteral("NEW"), QStringLiteral("1"))),
        QStringLiteral("CREATE TRIGGER answer_days_changed AFTER UPDATE OF asked_at, expected, "
                       "wrong_answers, outcome ON questions BEGIN %1 %2 END")
            .arg(addShare(QStringLiteral("OLD"), QStringLiteral("-1")),
                 addShare(QStringLiteral("NEW"), QStringLiteral("1"))),
        QStringLiteral("CREATE TRIGGER answer_days_deleted AFTER DELETE ON questions BEGIN %1 END")
            .arg(addShare(QStringLiteral("OLD"), QStringLiteral("-1"))),
    };
}

// The drills played that were not installed (a teacher's file), each as its file's text, by its
// name and a SHA-256 of that text, so that their questions are heard again as they were asked
// where the file is not; a series names the one it was played in. A series of an installed drill,
// and those written before, name none.
constexpr const char* version8[] = {
    R"(CREATE TABLE drills(
        name TEXT NOT NULL,
        hash TEXT NOT NULL,
        definition TEXT NOT NULL,
        PRIMARY KEY (name, hash)))",
    "ALTER TABLE series ADD COLUMN drill_hash TEXT",
};

// The figures of each ended series that the progression window draws, in the order of their
// ends, read from the index alone: a long history's series no longer look each of their rows up
// in the table. Its first column serves what the index of the ends alone served.
constexpr const char* version9[] = {
    "CREATE INDEX series_figures_by_end ON series(ended_ms, questions, mode, \"right\", wrong, "
    "abandons, reflection_s, grade, drill) WHERE ended_ms IS NOT NULL",
    "DROP INDEX series_by_end_ms",
};

QStringList statementsOf(std::span<const char* const> statements) {
    QStringList out;
    for (const char* statement : statements)
        out += QString::fromUtf8(statement);
    return out;
}

struct Migration {
    int version;
    QStringList statements;
};

const std::array<Migration, 9>& migrations() {
    static const std::array<Migration, 9> all{{
        {1, statementsOf(version1)},
        {2, statementsOf(version2)},
        {3, statementsOf(version3)},
        {4, statementsOf(version4)},
        {5, statementsOf(version5)},
        {6, statementsOf(version6)},
        {7, version7()},
        {8, statementsOf(version8)},
        {9, statementsOf(version9)},
    }};
    return all;
}

} // namespace

namespace HistorySchema {

int latestVersion() { return migrations().back().version; }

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
        for (const Migration& migration : migrations()) {
            if (migration.version <= current)
                continue;
            for (const QString& statement : migration.statements)
                connection.run(statement);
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
