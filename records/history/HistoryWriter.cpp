#include "records/history/HistoryWriter.h"

#include "records/RowLimits.h"
#include "records/history/HistoryConnection.h"
#include "records/history/HistorySchema.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace {

// The writes of one call, all or nothing. IMMEDIATE takes the write lock at once: a deferred
// transaction that reads first could find, in write-ahead logging, that another program wrote
// meanwhile, and fail without waiting.
class WriteTransaction {
public:
    explicit WriteTransaction(HistoryConnection& connection) : connection_(connection) {
        connection_.run(QStringLiteral("BEGIN IMMEDIATE"));
    }
    ~WriteTransaction() {
        if (done_)
            return;
        try {
            connection_.run(QStringLiteral("ROLLBACK"));
        } catch (const SqlFailure&) {
            // SQLite has already rolled back after the failure that brought us here.
        }
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    void commit() {
        connection_.run(QStringLiteral("COMMIT"));
        done_ = true;
    }

private:
    HistoryConnection& connection_;
    bool done_ = false;
};

QString newerSchema(const QString& path, int version) {
    return QStringLiteral("l'historique %1 vient d'une version plus récente d'Orbelune (schéma %2, "
                          "celle-ci connaît le %3) : il n'est pas écrit")
        .arg(path)
        .arg(version)
        .arg(HistorySchema::latestVersion());
}

// A row's identifier on every machine and server it reaches; a new one for a null UUID.
QString uuidText(const QUuid& uuid) {
    return (uuid.isNull() ? QUuid::createUuid() : uuid).toString(QUuid::WithoutBraces);
}
QString newUuid() { return uuidText(QUuid()); }

QVariant orNull(const std::optional<int>& value) { return value ? QVariant(*value) : QVariant(); }

// The series' figures as its row keeps them: the reflection in whole seconds, no grade (the
// results log's 21) as NULL.
QVariant wholeSeconds(double seconds) { return static_cast<int>(std::lround(seconds)); }
QVariant gradeOf(const SeriesFigures& figures) {
    return figures.notesur20 == 21 ? QVariant() : QVariant(figures.notesur20);
}

} // namespace

HistoryWriter::HistoryWriter(const QString& path, std::function<void(const QString&)> tell)
    : path_(path), tell_(std::move(tell)) {}

HistoryWriter::~HistoryWriter() = default;

void HistoryWriter::open() {
    if (connection_)
        return;
    QDir().mkpath(QFileInfo(path_).absolutePath());
    try {
        connect();
    } catch (const SqlFailure& failure) {
        if (!failure.unreadableFile())
            throw Error(
                QStringLiteral("l'historique %1 ne peut être ouvert (%2) : il n'est pas écrit")
                    .arg(path_, failure.message()));
        opened_ = HistoryConnection::identityOf(path_);
        startAfresh(failure.message());
    }
}

void HistoryWriter::close() { connection_.reset(); }

void HistoryWriter::connect() {
    HistoryConnection::retryWhileBusy([this] {
        connection_.reset();
        connection_ =
            std::make_unique<HistoryConnection>(path_, HistoryConnection::Access::Writing);
        prepare();
    });
    opened_ = HistoryConnection::identityOf(path_);
}

void HistoryWriter::startAfresh(const QString& damage) {
    connection_.reset();
    // The rows of the series are in the damaged file: the new one gets them whole.
    for (auto& [key, series] : series_)
        series.row.reset();
    // Another program that found the same damage may have moved the file aside already and
    // started the one now under that name, which is left alone.
    if (opened_ && HistoryConnection::identityOf(path_) == opened_) {
        const QString aside = moveAside();
        if (aside.isEmpty())
            throw Error(QStringLiteral("l'historique %1 est illisible (%2) et ne peut être mis de "
                                       "côté : il n'est pas écrit")
                            .arg(path_, damage));
        tell_(QStringLiteral("l'historique %1 était illisible (%2) : il est mis de côté sous %3 "
                             "et un nouveau commence")
                  .arg(path_, damage, aside));
    }
    opened_.reset();
    try {
        connect();
    } catch (const SqlFailure& again) {
        connection_.reset();
        throw Error(QStringLiteral("l'historique %1 ne peut être ouvert (%2) : il n'est pas écrit")
                        .arg(path_, again.message()));
    }
}

void HistoryWriter::damagedElsewhere(const QString& damage,
                                     const std::optional<HistoryConnection::FileIdentity>& file) {
    if (!file || HistoryConnection::identityOf(path_) != file)
        return;
    opened_ = file;
    startAfresh(damage);
}

void HistoryWriter::prepare() {
    // The version is read before anything is written: a file of a later schema stays as it is.
    const int version = HistorySchema::versionOf(*connection_);
    if (version > HistorySchema::latestVersion())
        throw Error(newerSchema(path_, version));
    connection_->run(QStringLiteral("PRAGMA journal_mode = WAL"));
    // In write-ahead logging this still survives a crash of the program; only a power cut may
    // lose the last questions, never the file.
    connection_->run(QStringLiteral("PRAGMA synchronous = NORMAL"));
    if (!HistorySchema::migrate(*connection_))
        throw Error(newerSchema(path_, HistorySchema::versionOf(*connection_)));
}

// The damaged file's new name, or empty when it cannot be renamed. Its write-ahead log goes
// with it, so that the new file cannot take the old one's pages.
QString HistoryWriter::moveAside() {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path_ + QStringLiteral(".corrupt-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path_ + QStringLiteral(".corrupt-") + stamp + u'-' + QString::number(n);
    if (!QFile::rename(path_, aside))
        return {};
    const QString wal = path_ + QStringLiteral("-wal");
    if (QFileInfo::exists(wal))
        QFile::rename(wal, aside + QStringLiteral("-wal"));
    QFile::remove(path_ + QStringLiteral("-shm"));
    return aside;
}

void HistoryWriter::beginSeries(quint64 key, const QDateTime& startedAt, const QUuid& uuid,
                                const QString& drill, const QByteArray& definition) {
    series_[key] = Series{startedAt, uuid, std::nullopt, drill, definition};
}

HistoryWriter::Series& HistoryWriter::series(quint64 key, const QDateTime& fallbackStart) {
    return series_.try_emplace(key, Series{fallbackStart, QUuid(), std::nullopt}).first->second;
}

// The series' row id, its row inserted first when it has none; `inserted` keeps the new id
// until the transaction is committed.
qint64 HistoryWriter::rowOf(Series& series, int mode, std::optional<qint64>& inserted) {
    if (series.row)
        return *series.row;
    // A drill is kept by its name and content: a teacher who changes the file keeps both.
    QVariant hash;
    if (!series.drill.isEmpty() && !series.definition.isEmpty()) {
        hash = QString::fromLatin1(
            QCryptographicHash::hash(series.definition, QCryptographicHash::Sha256).toHex());
        connection_->run(QStringLiteral("INSERT OR IGNORE INTO drills(name, hash, definition) "
                                        "VALUES (?, ?, ?)"),
                         {series.drill, hash, QString::fromUtf8(series.definition)});
    }
    QSqlQuery query = connection_->run(
        QStringLiteral("INSERT INTO series(started_at, mode, uuid, drill, drill_hash) "
                       "VALUES (?, ?, ?, ?, ?)"),
        {HistoryText::time(series.startedAt), mode, uuidText(series.uuid),
         series.drill.isEmpty() ? QVariant() : QVariant(series.drill), hash});
    inserted = query.lastInsertId().toLongLong();
    return *inserted;
}

void HistoryWriter::insertQuestion(qint64 row, const QuestionRecord& question) {
    connection_->run(
        QStringLiteral("INSERT INTO questions(series_id, asked_at, mode, tonic, major, "
                       "expected, wrong_answers, outcome, reflection_s, replays, uuid) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {row, HistoryText::time(question.askedAt), question.mode, question.tonic,
         question.major ? 1 : 0, question.expected,
         // A question keeps its first wrong answers only, wherever they were gathered.
         HistoryText::buttons(question.wrongAnswers.first(
             std::min<qsizetype>(question.wrongAnswers.size(), RowLimits::wrongAnswers))),
         HistoryText::outcome(question.outcome), orNull(question.reflectionSeconds),
         question.replays, newUuid()});
}

void HistoryWriter::addQuestion(quint64 key, const QuestionRecord& question) {
    open();
    Series& s = series(key, question.askedAt);
    WriteTransaction transaction(*connection_);
    std::optional<qint64> inserted;
    const qint64 row = rowOf(s, question.mode, inserted);
    insertQuestion(row, question);
    transaction.commit();
    if (inserted)
        s.row = inserted;
}

void HistoryWriter::endSeries(quint64 key, const QDateTime& endedAt, const SeriesFigures& figures) {
    Series& s = series(key, endedAt);
    if (!s.row && figures.questions <= 0) {
        series_.erase(key);
        return;
    }
    open();
    WriteTransaction transaction(*connection_);
    std::optional<qint64> inserted;
    const qint64 row = rowOf(s, figures.mode, inserted);
    completeRow(row, endedAt, figures);
    transaction.commit();
    series_.erase(key);
}

void HistoryWriter::completeRow(qint64 row, const QDateTime& endedAt,
                                const SeriesFigures& figures) {
    connection_->run(QStringLiteral("UPDATE series SET ended_at = ?, mode = ?, questions = ?, "
                                    "\"right\" = ?, wrong = ?, abandons = ?, reflection_s = ?, "
                                    "grade = ?, drill = ? WHERE id = ?"),
                     {HistoryText::time(endedAt), figures.mode, figures.questions, figures.justes,
                      figures.fausses, figures.abandons, wholeSeconds(figures.reflexion),
                      gradeOf(figures),
                      figures.drill.isEmpty() ? QVariant() : QVariant(figures.drill), row});
}

void HistoryWriter::completeInterrupted(const InterruptedSeries& interrupted) {
    open();
    // Under the write lock: two programs recovering at once, or a recovery tried again after
    // one that died half-way, find what the other wrote.
    WriteTransaction transaction(*connection_);
    // The series' own row is the one of its UUID; a row with its end is this series completed
    // before. A journal of a former version names no UUID: its row is the one of its start
    // and mode still without an end, which another series started in the same second may
    // share.
    QSqlQuery found =
        interrupted.uuid.isNull()
            ? connection_->run(QStringLiteral("SELECT id, ended_at IS NOT NULL FROM series WHERE "
                                              "started_at = ? AND mode = ? ORDER BY ended_at IS "
                                              "NULL DESC, id DESC LIMIT 1"),
                               {HistoryText::time(interrupted.startedAt), interrupted.figures.mode})
            : connection_->run(
                  QStringLiteral("SELECT id, ended_at IS NOT NULL FROM series WHERE uuid = ?"),
                  {uuidText(interrupted.uuid)});
    std::optional<qint64> row;
    if (found.next()) {
        if (found.value(1).toBool())
            return;
        row = found.value(0).toLongLong();
    }
    found.finish();
    if (!row) {
        Series whole{interrupted.startedAt, interrupted.uuid, std::nullopt,
                     interrupted.figures.drill};
        std::optional<qint64> inserted;
        row = rowOf(whole, interrupted.figures.mode, inserted);
    }
    if (interrupted.open) {
        const QVariant written = connection_->value(
            QStringLiteral("SELECT 1 FROM questions WHERE series_id = ? AND asked_at = ?"),
            {*row, HistoryText::time(interrupted.open->askedAt)});
        if (!written.isValid()) {
            QuestionRecord open = *interrupted.open;
            open.outcome = Outcome::Open;
            open.reflectionSeconds.reset();
            insertQuestion(*row, open);
        }
    }
    completeRow(*row, interrupted.endedAt, interrupted.figures);
    transaction.commit();
}
