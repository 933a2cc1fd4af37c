#include "records/class/ClassSender.h"

#include "host/UserNotice.h"
#include "records/class/ClassConnection.h"
#include "records/class/ClassSchema.h"
#include "records/history/HistoryConnection.h"
#include "records/history/HistoryRecords.h"
#include "records/history/HistorySchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// A batch's columns as PostgreSQL arrays in text form, one bound value per column: a batch
// is one statement, whatever its size.
class ColumnArrays {
public:
    explicit ColumnArrays(int columns) : columns_(static_cast<std::size_t>(columns)) {}

    void add(int column, const QVariant& value) {
        QString& text = columns_[static_cast<std::size_t>(column)];
        if (!text.isEmpty())
            text += u',';
        if (value.isNull()) {
            text += QStringLiteral("NULL");
            return;
        }
        QString element = value.toString();
        element.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
        text += u'"' + element + u'"';
    }

    QVariantList values() const {
        QVariantList list;
        for (const QString& column : columns_)
            list += u'{' + column + u'}';
        return list;
    }

private:
    std::vector<QString> columns_;
};

// One table's rows as they travel: what is read here, and how the server takes them.
struct Shipment {
    const char* read;   // the rows waiting, the local id first, then the server's columns
    const char* insert; // the server's statement, one array per column
    int columns;        // the server's columns
};

const Shipment questions{
    "SELECT q.id, q.uuid, s.uuid, q.asked_at, q.mode, q.tonic, q.major, q.expected, "
    "q.wrong_answers, q.outcome, q.reflection_s, q.replays FROM questions q "
    "JOIN series s ON s.id = q.series_id WHERE q.sent = 0 ORDER BY q.id LIMIT ?",
    "INSERT INTO orbelune.questions(uuid, series_uuid, asked_at, mode, tonic, major, expected, "
    "wrong_answers, outcome, reflection_s, replays) SELECT * FROM unnest($1::uuid[], "
    "$2::uuid[], $3::timestamptz[], $4::smallint[], $5::smallint[], $6::boolean[], "
    "$7::smallint[], $8::text[], $9::text[], $10::integer[], $11::integer[]) "
    "ON CONFLICT DO NOTHING",
    11,
};

// A series goes once ended; one that never ended (its program died) after a week.
const Shipment series{
    "SELECT id, uuid, started_at, ended_at, mode, questions, \"right\", wrong, abandons, "
    "reflection_s, grade FROM series WHERE sent = 0 AND (ended_at IS NOT NULL OR "
    "julianday(started_at) < julianday('now') - 7) ORDER BY id LIMIT ?",
    "INSERT INTO orbelune.series(uuid, started_at, ended_at, mode, questions, \"right\", wrong, "
    "abandons, reflection_s, grade) SELECT * FROM unnest($1::uuid[], $2::timestamptz[], "
    "$3::timestamptz[], $4::smallint[], $5::integer[], $6::integer[], $7::integer[], "
    "$8::integer[], $9::integer[], $10::real[]) ON CONFLICT DO NOTHING",
    10,
};

struct Row {
    qint64 id;
    QVariantList values;
};

// A refusal that belongs to the rows sent (a value out of range, a constraint), not to the
// role or the server: the rows are then tried one at a time.
bool refusesTheRows(const ServerFailure& failure) {
    const QByteArray& state = failure.sqlState();
    return failure.kind() == ServerFailure::Kind::Refused &&
           (state.startsWith("22") || state.startsWith("23"));
}

void insert(ClassConnection& server, const Shipment& shipment, const std::vector<Row>& rows) {
    ColumnArrays arrays(shipment.columns);
    for (const Row& row : rows)
        for (int column = 0; column < shipment.columns; ++column)
            arrays.add(column, row.values.at(column));
    server.run(shipment.insert, arrays.values());
}

void mark(HistoryConnection& history, const char* table, const std::vector<Row>& rows, int sent) {
    QJsonArray ids;
    for (const Row& row : rows)
        ids.append(row.id);
    history.run(QStringLiteral("UPDATE %1 SET sent = ? WHERE id IN (SELECT value FROM "
                               "json_each(?))")
                    .arg(QString::fromUtf8(table)),
                {sent, QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact))});
}

} // namespace

ClassSender::ClassSender(const QString& historyPath, const QByteArray& connection,
                         const Timing& timing, const QString& resultsLogPath, Damaged damaged)
    : historyPath_(historyPath), connection_(connection), timing_(timing),
      resultsLogPath_(resultsLogPath), damaged_(std::move(damaged)) {
    thread_.emplace("classe-envoi", [this](BackgroundThread& thread) { run(thread); });
}

// The stop ends a wait for the server at once, mid-batch included.
ClassSender::~ClassSender() { thread_.reset(); }

bool ClassSender::serviceConfigured() {
    static const QRegularExpression section(QStringLiteral("^\\s*\\[orbelune\\]\\s*$"),
                                            QRegularExpression::MultilineOption);
    const auto holdsService = [](const QString& path) {
        QFile file(path);
        return !path.isEmpty() && file.open(QIODevice::ReadOnly) &&
               section.match(QString::fromUtf8(file.readAll())).hasMatch();
    };
    const QString user = qEnvironmentVariableIsSet("PGSERVICEFILE")
                             ? qEnvironmentVariable("PGSERVICEFILE")
                             : qEnvironmentVariable("HOME") + QStringLiteral("/.pg_service.conf");
    const QString system =
        (qEnvironmentVariableIsSet("PGSYSCONFDIR") ? qEnvironmentVariable("PGSYSCONFDIR")
                                                   : QStringLiteral(ORBELUNE_PG_SYSCONFDIR)) +
        QStringLiteral("/pg_service.conf");
    return holdsService(user) || holdsService(system);
}

void ClassSender::wake() {
    {
        const std::lock_guard lock(mutex_);
        ++wakes_;
    }
    thread_->ring();
}

bool ClassSender::waitUntilIdle(std::chrono::milliseconds longest) {
    quint64 wake = 0;
    {
        const std::lock_guard lock(mutex_);
        wake = ++wakes_;
    }
    thread_->ring();
    std::unique_lock lock(mutex_);
    return followedChanged_.wait_for(lock, longest, [&] { return followed_ >= wake; });
}

namespace {

// The rows of the table still to send, a batch at most, oldest first.
std::vector<Row> waitingRows(HistoryConnection& history, const Shipment& shipment, int batch) {
    std::vector<Row> rows;
    QSqlQuery query = history.run(QString::fromUtf8(shipment.read), {batch});
    while (query.next()) {
        Row row{query.value(0).toLongLong(), {}};
        for (int column = 1; column <= shipment.columns; ++column)
            row.values += query.value(column);
        rows.push_back(std::move(row));
    }
    history.finish(query);
    return rows;
}

// Sends the rows one at a time: the ones the server takes are marked sent, the ones it refuses
// stay here, marked refused. Returns how many it refused, and the last reason in `refusal`.
int sendAlone(ClassConnection& server, HistoryConnection& history, const Shipment& shipment,
              const char* table, const std::vector<Row>& rows, QString& refusal) {
    int refused = 0;
    for (const Row& row : rows) {
        try {
            insert(server, shipment, {row});
            mark(history, table, {row}, 1);
        } catch (const ServerFailure& alone) {
            if (!refusesTheRows(alone))
                throw;
            mark(history, table, {row}, -1);
            ++refused;
            refusal = alone.message();
        }
    }
    return refused;
}

} // namespace

void ClassSender::sendWaitingRows(ClassConnection& server, HistoryConnection& history) {
    int refused = 0;
    QString refusal;
    for (const auto& [shipment, table] :
         {std::pair{&questions, "questions"}, std::pair{&series, "series"}}) {
        for (;;) {
            const std::vector<Row> rows = waitingRows(history, *shipment, timing_.batch);
            if (rows.empty())
                break;
            try {
                insert(server, *shipment, rows);
                // Only now that the server has committed them.
                mark(history, table, rows, 1);
            } catch (const ServerFailure& failure) {
                if (!refusesTheRows(failure))
                    throw;
                refused += sendAlone(server, history, *shipment, table, rows, refusal);
            }
            if (static_cast<int>(rows.size()) < timing_.batch)
                break;
        }
    }
    if (refused > 0)
        tellUser(QStringLiteral("le serveur de la classe refuse %1 résultat(s) de l'historique "
                                "(%2) : ils restent sur cette machine")
                     .arg(refused)
                     .arg(refusal));
}

namespace {

// Whether the history holds the logged series: a series of its own of the same mode and length
// that ended as close as a log line's writing is to the row's completion.
bool heldByHistory(HistoryConnection& history, const SeriesSummary& logged) {
    constexpr double sameSeriesDays = sameSeriesMilliseconds / 86400000.0;
    const QString end = HistoryText::time(logged.endedAt);
    return history
        .run(QStringLiteral("SELECT 1 FROM series WHERE julianday(ended_at) BETWEEN "
                            "julianday(?) - ? AND julianday(?) + ? AND mode = ? AND questions = ? "
                            "LIMIT 1"),
             {end, sameSeriesDays, end, sameSeriesDays, logged.mode, logged.questions})
        .next();
}

// A logged series as the server's series take it. The log knows only its end, which stands for
// its start too, and its average reflection, cut: the total is made again from it.
Row serverRow(const SeriesSummary& logged) {
    const QString end = HistoryText::time(logged.endedAt);
    return Row{0,
               {logged.uuid, end, end, logged.mode, logged.questions, logged.right, logged.wrong,
                logged.abandons, qRound(logged.reflectionSeconds * logged.questions),
                logged.grade ? QVariant(*logged.grade) : QVariant()}};
}

} // namespace

void ClassSender::sendLoggedSeries(ClassConnection& server, HistoryConnection& history) {
    if (resultsLogPath_.isEmpty())
        return;
    LoggedSeries logged;
    try {
        logged = logReader_.read(resultsLogPath_);
    } catch (const Error&) {
        // The progression window says why the log cannot be read; its series wait for a
        // later start.
        return;
    }
    std::vector<Row> rows;
    for (const SeriesSummary& s : logged.series)
        if (!heldByHistory(history, s))
            rows.push_back(serverRow(s));
    for (std::size_t first = 0; first < rows.size();
         first += static_cast<std::size_t>(timing_.batch)) {
        const std::vector<Row> batch(
            rows.begin() + static_cast<std::ptrdiff_t>(first),
            rows.begin() + static_cast<std::ptrdiff_t>(std::min(
                               rows.size(), first + static_cast<std::size_t>(timing_.batch))));
        try {
            insert(server, series, batch);
        } catch (const ServerFailure& failure) {
            if (!refusesTheRows(failure))
                throw;
            // A line the server refuses stays in the log alone; the others go.
            for (const Row& row : batch) {
                try {
                    insert(server, series, {row});
                } catch (const ServerFailure& alone) {
                    if (!refusesTheRows(alone))
                        throw;
                }
            }
        }
    }
}

std::unique_ptr<HistoryConnection> ClassSender::openHistory() const {
    // Nothing is made here: without a history there is nothing to send yet.
    if (!QFileInfo::exists(historyPath_))
        return nullptr;
    auto opened =
        std::make_unique<HistoryConnection>(historyPath_, HistoryConnection::Access::Writing);
    if (damaged_)
        opened->whenDamaged([this, file = HistoryConnection::identityOf(historyPath_)](
                                const SqlFailure& damage) { damaged_(damage.message(), file); });
    HistoryConnection::retryWhileBusy([&] {
        if (!HistorySchema::migrate(*opened))
            throw Error(QString()); // a later program's history: not touched
    });
    return opened;
}

std::unique_ptr<ClassConnection> ClassSender::connectServer() {
    auto connected = std::make_unique<ClassConnection>(connection_, stop_);
    const int version = ClassSchema::versionOf(*connected);
    if (version > ClassSchema::latestVersion()) {
        tellUser(QStringLiteral("le serveur de la classe a un schéma plus récent (version %1, "
                                "celle-ci connaît la %2) : rien n'y est envoyé")
                     .arg(version)
                     .arg(ClassSchema::latestVersion()));
        return nullptr;
    }
    if (version < ClassSchema::latestVersion()) {
        if (!std::exchange(told_.oldSchema, true))
            tellUser(QStringLiteral("le serveur de la classe n'a pas le schéma d'Orbelune à jour "
                                    "(version %1) : les résultats attendent ici")
                         .arg(version));
        throw ServerFailure(ServerFailure::Kind::Refused, QString());
    }
    if (std::exchange(told_.lost, false))
        tellUser(QStringLiteral("le serveur de la classe répond de nouveau : les résultats en "
                                "attente partent"));
    return connected;
}

void ClassSender::tell(const ServerFailure& failure) {
    if (failure.kind() != ServerFailure::Kind::Refused) {
        if (!std::exchange(told_.lost, true))
            tellUser(QStringLiteral("le serveur de la classe ne répond pas (%1) : les résultats "
                                    "attendent sur cette machine et partiront à son retour")
                         .arg(failure.message()));
    } else if (!failure.message().isEmpty() && !std::exchange(told_.refused, true)) {
        tellUser(QStringLiteral("le serveur de la classe refuse les résultats (%1) : ils restent "
                                "sur cette machine")
                     .arg(failure.message()));
    }
}

void ClassSender::followed(quint64 wakes) {
    {
        const std::lock_guard lock(mutex_);
        followed_ = wakes;
    }
    followedChanged_.notify_all();
}

void ClassSender::run(BackgroundThread& thread) {
    stop_ = thread.stopDescriptor();
    std::unique_ptr<ClassConnection> server;
    std::unique_ptr<HistoryConnection> history;
    std::chrono::milliseconds retry = timing_.firstRetry;
    bool laterSchema = false;
    for (;;) {
        if (thread.stopping())
            break;
        quint64 wakes = 0; // the wakes asked before this look
        {
            const std::lock_guard lock(mutex_);
            wakes = wakes_;
        }
        std::chrono::milliseconds next = timing_.lookAgain;
        try {
            if (!history)
                history = openHistory();
            if (history && !server) {
                server = connectServer();
                laterSchema = !server;
            }
            if (laterSchema)
                break;
            if (server) {
                sendWaitingRows(*server, *history);
                if (!logSent_) {
                    sendLoggedSeries(*server, *history);
                    logSent_ = true;
                }
            }
            retry = timing_.firstRetry;
            followed(wakes);
        } catch (const ServerFailure& failure) {
            server.reset();
            // A wait cut short by the program's end is no loss of the server.
            if (thread.stopping())
                break;
            tell(failure);
            next = std::exchange(retry, std::min(retry * 2, timing_.longestRetry));
        } catch (const Error&) {
            // The history cannot be read now (busy, damaged, of a later program): its own
            // writer tells why, and moves a damaged one aside; the sender tries again later.
            history.reset();
            next = std::exchange(retry, std::min(retry * 2, timing_.longestRetry));
        }
        if (!thread.waitForRing(next))
            break;
    }
    // Both connections are closed on this thread, which opened them.
    history.reset();
    server.reset();
    // Nothing more to do until the program ends.
    if (laterSchema)
        followed(~quint64(0));
}
