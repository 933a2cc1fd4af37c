#include "records/class/StudentRows.h"

#include "records/class/ClassConnection.h"
#include "records/history/HistoryConnection.h"

#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>

#include <QTimeZone>

StudentRows StudentRows::read(ClassConnection& connection) {
    StudentRows rows;
    // Both read on the student's own indexes, (student, time).
    const ServerRows series = connection.run(
        "SELECT uuid, (extract(epoch FROM ended_at) * 1000)::bigint, mode, questions, \"right\", "
        "wrong, abandons, reflection_s::float8 / nullif(questions, 0), grade, uuid NOT IN "
        "(SELECT series_uuid FROM orbelune.questions WHERE student = current_user) FROM "
        "orbelune.series WHERE student = current_user AND ended_at IS NOT NULL");
    for (int row = 0; row < series.count(); ++row) {
        SeriesSummary s;
        s.uuid = series.text(row, 0);
        s.endedAt =
            QDateTime::fromMSecsSinceEpoch(series.text(row, 1).toLongLong(), QTimeZone::utc());
        s.mode = series.text(row, 2).toInt();
        s.questions = series.text(row, 3).toInt();
        s.right = series.text(row, 4).toInt();
        s.wrong = series.text(row, 5).toInt();
        s.abandons = series.text(row, 6).toInt();
        s.reflectionSeconds = series.text(row, 7).toDouble();
        if (!series.isNull(row, 8))
            s.grade = series.text(row, 8).toDouble();
        s.fromLog = series.text(row, 9) == u"t";
        rows.series.append(s);
    }
    const ServerRows questions = connection.run(
        "SELECT uuid, (extract(epoch FROM asked_at) * 1000)::bigint, expected, wrong_answers, "
        "outcome FROM orbelune.questions WHERE student = current_user");
    rows.questions.reserve(questions.count());
    for (int row = 0; row < questions.count(); ++row)
        rows.questions.append({questions.text(row, 0), questions.text(row, 1).toLongLong(),
                               questions.text(row, 2).toInt(), questions.text(row, 3),
                               questions.text(row, 4)});
    return rows;
}

namespace {

QSet<QString> identifiers(HistoryConnection& history, const QString& table) {
    QSet<QString> known;
    QSqlQuery rows = history.run(QStringLiteral("SELECT uuid FROM %1").arg(table));
    while (rows.next())
        known.insert(rows.value(0).toString());
    return known;
}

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
    try {
        // Past the deadline, as once stopped, the connection's waits end at once.
        thread.setDeadline(longestConnect);
        ClassConnection server(connection, thread.stopDescriptor());
        if (thread.setDeadline(longestRead)) {
            rows = StudentRows::read(server);
            rows->leaveOutHistory(historyPath);
        } else {
            failure = QStringLiteral("la lecture est interrompue");
        }
    } catch (const ServerFailure& e) {
        // A wait cut by the deadline is a server too slow to answer.
        failure = thread.pastDeadline() ? QStringLiteral("le serveur ne répond pas à temps")
                                        : e.message();
    } catch (...) {
        rows.reset();
        failure = BackgroundThread::failureText(std::current_exception());
    }
    {
        const std::lock_guard lock(mutex_);
        rows_ = std::move(rows);
        failure_ = failure;
        finished_ = true;
    }
    done();
}

bool StudentRowsReading::finished() const {
    const std::lock_guard lock(mutex_);
    return finished_;
}

std::optional<StudentRows> StudentRowsReading::take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(rows_, std::nullopt);
}

QString StudentRowsReading::failure() const {
    const std::lock_guard lock(mutex_);
    return failure_;
}
