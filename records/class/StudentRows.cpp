/*
 * Fetches a student's ended series and questions from the class server and drops those the local
 * history file already holds. StudentRowsReading does this on its own thread: connect, read, leave
 * out, then publish the outcome under the mutex and call the listener. Server values arrive as
 * text, and small parsers turn an unusable one into none, so that its row is counted as set aside
 * while the others are kept.
 */
#include "records/class/StudentRows.h"

#include "records/RowLimits.h"
#include "records/class/ClassConnection.h"
#include "records/class/ClassSchema.h"
#include "records/history/HistoryConnection.h"

#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>

#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// A moment of the server, as milliseconds since the epoch in text; none outside the limits
// the program writes within (an infinite or forged one).
std::optional<qint64> moment(const QString& milliseconds) {
    bool number = false;
    const double ms = milliseconds.toDouble(&number);
    // The comparisons are negated so that a NaN, which compares false with everything, is refused
    // too. The range has to be checked before the cast below, which is undefined for a double that
    // qint64 cannot hold; the cast then drops any fraction of a millisecond.
    if (!number || !(ms >= double(RowLimits::earliestMsSinceEpoch)) ||
        !(ms <= double(RowLimits::latestMsSinceEpoch)))
        return std::nullopt;
    return static_cast<qint64>(ms);
}

std::optional<int> count(const QString& text) {
    bool number = false;
    const int value = text.toInt(&number);
    return number && value >= 0 ? std::optional(value) : std::nullopt;
}

std::optional<double> finite(const QString& text) {
    bool number = false;
    const double value = text.toDouble(&number);
    return number && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

} // namespace

StudentRows StudentRows::read(ClassConnection& connection) {
    StudentRows rows;
    // A server not yet brought to the schema that keeps drills has no column for them: its
    // series name none.
    const bool keepsDrills = ClassSchema::versionOf(connection) >= ClassSchema::drillsVersion;
    // A typed null takes the column's place, so the column numbers read below are the same under
    // either schema.
    const QByteArray noDrill = QByteArrayLiteral("NULL::text");
    // Both read on the student's own indexes, (student, time). The moments come as numbers in
    // text, which an infinite one is too: read here, it is one row set aside, not a failure of
    // the whole reading.
    const ServerRows series = connection.run(
        QByteArray("SELECT uuid, extract(epoch FROM ended_at) * 1000, mode, questions, "
                   "\"right\", wrong, abandons, reflection_s::float8 / nullif(questions, 0), "
                   "grade, uuid NOT IN (SELECT series_uuid FROM orbelune.questions WHERE "
                   "student = current_user), " +
                   (keepsDrills ? QByteArrayLiteral("drill") : noDrill) +
                   " FROM orbelune.series WHERE student = current_user AND ended_at IS NOT NULL")
            .constData());
    for (int row = 0; row < series.count(); ++row) {
        SeriesSummary s;
        s.uuid = series.text(row, 0);
        const std::optional<qint64> end = moment(series.text(row, 1));
        const std::optional<int> figures[] = {
            count(series.text(row, 2)), count(series.text(row, 3)), count(series.text(row, 4)),
            count(series.text(row, 5)), count(series.text(row, 6))};
        // The query divides by nullif(questions, 0), so a series with no question gives a null
        // rather than failing the whole statement, and counts here as 0 seconds. 45 seconds over
        // 10 questions arrive as 4.5.
        const std::optional<double> reflection =
            series.isNull(row, 7) ? std::optional(0.0) : finite(series.text(row, 7));
        const std::optional<double> grade =
            series.isNull(row, 8) ? std::nullopt : finite(series.text(row, 8));
        // A null grade is a series without one and is kept; a grade that is present but unreadable
        // sets the row aside.
        if (!end || !reflection || (!series.isNull(row, 8) && !grade) ||
            std::any_of(std::begin(figures), std::end(figures),
                        [](const std::optional<int>& f) { return !f; })) {
            ++rows.setAside;
            continue;
        }
        s.endedAt = QDateTime::fromMSecsSinceEpoch(*end, QTimeZone::utc());
        s.mode = *figures[0];
        s.questions = *figures[1];
        s.right = *figures[2];
        s.wrong = *figures[3];
        s.abandons = *figures[4];
        s.reflectionSeconds = *reflection;
        s.grade = grade;
        s.fromLog = series.text(row, 9) == u"t";
        if (!series.isNull(row, 10))
            s.drill = series.text(row, 10);
        rows.series.append(s);
    }
    // Each question with its series' drill, from the series' row of the same student.
    const ServerRows questions = connection.run(
        QByteArray("SELECT q.uuid, extract(epoch FROM q.asked_at) * 1000, q.expected, "
                   "q.wrong_answers, q.outcome, q.mode, q.series_uuid, " +
                   (keepsDrills ? QByteArrayLiteral("s.drill") : noDrill) +
                   ", q.tonic, q.major::int FROM orbelune.questions q LEFT JOIN orbelune.series "
                   "s ON s.student = q.student AND s.uuid = q.series_uuid WHERE q.student = "
                   "current_user")
            .constData());
    rows.questions.reserve(questions.count());
    // The LEFT JOIN keeps a question whose series has no row on the server; its drill is then null
    // and becomes an empty string.
    for (int row = 0; row < questions.count(); ++row) {
        const std::optional<qint64> asked = moment(questions.text(row, 1));
        const std::optional<int> mode = count(questions.text(row, 5));
        const std::optional<int> tonic = count(questions.text(row, 8));
        if (!asked || !mode || !tonic || *tonic > 127) {
            ++rows.setAside;
            continue;
        }
        // The answers are checked as they are counted.
        rows.questions.append({questions.text(row, 0), *asked, questions.text(row, 2).toInt(),
                               questions.text(row, 3), questions.text(row, 4), *mode,
                               questions.isNull(row, 7) ? QString() : questions.text(row, 7),
                               questions.text(row, 6), *tonic, questions.text(row, 9) == u"1"});
    }
    return rows;
}

namespace {

// The table name goes into the SQL text because a name cannot be bound as a parameter, so it has
// to stay one of the fixed names passed below.
QSet<QString> identifiers(HistoryConnection& history, const QString& table) {
    QSet<QString> known;
    QSqlQuery rows = history.run(QStringLiteral("SELECT uuid FROM %1").arg(table));
    while (rows.next())
        known.insert(rows.value(0).toString());
    return known;
}

// Serves both row types through their uuid member. The match is on the exact text, so both sides
// have to spell an identifier alike.
template <typename Row> void leaveOut(QList<Row>& rows, const QSet<QString>& known) {
    rows.removeIf([&known](const Row& row) { return known.contains(row.uuid); });
}

} // namespace

void StudentRows::leaveOutHistory(const QString& path) {
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    try {
        HistoryConnection history(path, HistoryConnection::Access::Reading);
        leaveOut(series, identifiers(history, QStringLiteral("series")));
        leaveOut(questions, identifiers(history, QStringLiteral("questions")));
    } catch (const Error& e) {
        throw Error(QStringLiteral("l'historique %1 ne peut être lu (%2)").arg(path, e.message()));
    }
}

StudentRowsReading::StudentRowsReading(const QByteArray& connection, const QString& historyPath,
                                       std::function<void()> done,
                                       std::chrono::milliseconds longestConnect,
                                       std::chrono::milliseconds longestRead) {
    // The lambda copies the connection text, the path and the durations, since the constructor's
    // references may be gone when the thread reads them. It holds this as a pointer, so the thread
    // has to end before the members it writes do: the destructor resets it first.
    thread_.emplace("classe-lecture", [=, this, done = std::move(done)](BackgroundThread& thread) {
        run(thread, connection, historyPath, done, longestConnect, longestRead);
    });
}

// The stop ends every wait of the connection at once.
StudentRowsReading::~StudentRowsReading() { thread_.reset(); }

void StudentRowsReading::run(BackgroundThread& thread, const QByteArray& connection,
                             const QString& historyPath, const std::function<void()>& done,
                             std::chrono::milliseconds longestConnect,
                             std::chrono::milliseconds longestRead) {
    std::optional<StudentRows> rows;
    QString failure;
    bool denied = false;
    bool encryptionFailed = false;
    try {
        // Past the deadline, as once stopped, the connection's waits end at once.
        thread.setDeadline(longestConnect);
        ClassConnection server(connection, thread.stopDescriptor());
        // Connecting and reading have separate limits, 3 and 30 seconds by default. If the second
        // deadline is refused, nothing is read and the outcome is an interruption.
        if (thread.setDeadline(longestRead)) {
            rows = StudentRows::read(server);
            rows->leaveOutHistory(historyPath);
        } else {
            failure = QStringLiteral("la lecture est interrompue");
        }
    } catch (const ServerFailure& e) {
        // A wait cut by the deadline is a server too slow to answer.
        const bool late = thread.pastDeadline();
        // Lateness outranks the other causes: denied and encryptionFailed stay false for a wait
        // that was cut, so a slow server is not reported as a refusal.
        failure = late ? QStringLiteral("le serveur ne répond pas à temps") : e.message();
        denied = !late && e.kind() == ServerFailure::Kind::Denied;
        encryptionFailed = !late && e.duringTls();
    } catch (...) {
        // read() may have filled the rows before leaveOutHistory() threw; they are dropped, as
        // they could still hold rows that the history has too.
        rows.reset();
        failure = BackgroundThread::failureText(std::current_exception());
    }
    {
        // The outcome changes under one lock, so whoever sees finished_ true also finds the rest
        // in place.
        const std::lock_guard lock(mutex_);
        rows_ = std::move(rows);
        failure_ = failure;
        denied_ = denied;
        encryptionFailed_ = encryptionFailed;
        finished_ = true;
    }
    // Called on success and failure alike, and with the mutex released: std::mutex is not
    // recursive, so a listener that called finished() or take() under it would deadlock.
    done();
}

bool StudentRowsReading::finished() const {
    const std::lock_guard lock(mutex_);
    return finished_;
}

std::optional<StudentRows> StudentRowsReading::take() {
    const std::lock_guard lock(mutex_);
    // The exchange leaves rows_ empty, which a plain move would not: a moved-from optional still
    // holds a value. A second call therefore returns none even after a successful reading.
    return std::exchange(rows_, std::nullopt);
}

QString StudentRowsReading::failure() const {
    const std::lock_guard lock(mutex_);
    return failure_;
}

bool StudentRowsReading::denied() const {
    const std::lock_guard lock(mutex_);
    return denied_;
}

bool StudentRowsReading::encryptionFailed() const {
    const std::lock_guard lock(mutex_);
    return encryptionFailed_;
}
