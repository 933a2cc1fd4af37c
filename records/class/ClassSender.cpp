#include "records/class/ClassSender.h"

#include "host/UserNotice.h"
#include "records/class/ClassConnection.h"
#include "records/class/ClassSchema.h"
#include "records/class/ServerAssignments.h"
#include "records/class/ServiceFiles.h"
#include "records/history/HistoryConnection.h"
#include "records/history/HistoryRecords.h"
#include "records/history/HistorySchema.h"
#include "records/history/KeptAssignments.h"
#include "records/log/ResultsLogFormat.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string_view>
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
    const char* insert; // the server's statement, one array per column, returning the rows taken
    const char* own;    // which of these identifiers ($1) the server holds as the student's
    int columns;        // the server's columns, the identifier first
};

const Shipment questions{
    "SELECT q.id, q.uuid, s.uuid, q.asked_at, q.mode, q.tonic, q.major, q.expected, "
    "q.wrong_answers, q.outcome, q.reflection_s, q.replays FROM questions q "
    "JOIN series s ON s.id = q.series_id WHERE q.sent = 0 ORDER BY q.id LIMIT ?",
    "INSERT INTO orbelune.questions(uuid, series_uuid, asked_at, mode, tonic, major, expected, "
    "wrong_answers, outcome, reflection_s, replays) SELECT * FROM unnest($1::uuid[], "
    "$2::uuid[], $3::timestamptz[], $4::smallint[], $5::smallint[], $6::boolean[], "
    "$7::smallint[], $8::text[], $9::text[], $10::integer[], $11::integer[]) "
    "ON CONFLICT DO NOTHING RETURNING uuid",
    "SELECT uuid FROM orbelune.questions WHERE student = current_user AND uuid = ANY($1::uuid[])",
    11,
};

// A series goes once ended; one that never ended (its program died) after a week.
const Shipment series{
    "SELECT id, uuid, started_at, ended_at, mode, questions, \"right\", wrong, abandons, "
    "reflection_s, grade, drill FROM series WHERE sent = 0 AND (ended_at IS NOT NULL OR "
    "julianday(started_at) < julianday('now') - 7) ORDER BY id LIMIT ?",
    "INSERT INTO orbelune.series(uuid, started_at, ended_at, mode, questions, \"right\", wrong, "
    "abandons, reflection_s, grade, drill) SELECT * FROM unnest($1::uuid[], $2::timestamptz[], "
    "$3::timestamptz[], $4::smallint[], $5::integer[], $6::integer[], $7::integer[], "
    "$8::integer[], $9::integer[], $10::real[], $11::text[]) ON CONFLICT DO NOTHING "
    "RETURNING uuid",
    "SELECT uuid FROM orbelune.series WHERE student = current_user AND uuid = ANY($1::uuid[])",
    11,
};

// The same rows for a server of schema 2, which keeps no drill: the drill, read last, is left
// out. Such a server takes every other column as a later one does.
const Shipment seriesWithoutDrill{
    series.read,
    "INSERT INTO orbelune.series(uuid, started_at, ended_at, mode, questions, \"right\", wrong, "
    "abandons, reflection_s, grade) SELECT * FROM unnest($1::uuid[], $2::timestamptz[], "
    "$3::timestamptz[], $4::smallint[], $5::integer[], $6::integer[], $7::integer[], "
    "$8::integer[], $9::integer[], $10::real[]) ON CONFLICT DO NOTHING RETURNING uuid",
    series.own,
    10,
};
// The oldest schema this client writes to.
constexpr int oldestServerSchema = 2;

// How the series go to a server of that schema: with their drill, unless it keeps none.
const Shipment& seriesFor(int schema) {
    return schema < ClassSchema::drillsVersion ? seriesWithoutDrill : series;
}

struct Row {
    qint64 id;
    QVariantList values;
};

// A refusal that belongs to the rows sent (their size, their content, whatever the server
// found wrong with them), not to the server or the session: the rows are then tried one at a
// time. The server's own state is told by these classes of SQLSTATE: the connection, a feature
// or a transaction state it lacks (a read-only server), rights and names (a schema not this
// program's), its resources and locks, an operator's or a deadline's cut, its own faults. Any
// other class is the rows'.
bool refusesTheRows(const ServerFailure& failure) {
    static constexpr std::string_view serverClasses[] = {"08", "0A", "25", "28", "2D", "3D",
                                                         "3F", "40", "42", "53", "55", "57",
                                                         "58", "F0", "HV", "XX"};
    const QByteArray& state = failure.sqlState();
    if (failure.kind() != ServerFailure::Kind::Refused || state.size() != 5)
        return false;
    const std::string_view category(state.constData(), 2);
    return std::find(std::begin(serverClasses), std::end(serverClasses), category) ==
           std::end(serverClasses);
}

QString uuidsArray(const std::vector<Row>& rows) {
    ColumnArrays uuids(1);
    for (const Row& row : rows)
        uuids.add(0, row.values.at(0));
    return uuids.values().at(0).toString();
}

// Sends the rows in one statement. Returns those the server keeps under the same identifier
// for another student: not the student's, so not sent. Those it had already as the student's
// own are sent (a batch sent again).
std::vector<Row> insert(ClassConnection& server, const Shipment& shipment,
                        const std::vector<Row>& rows) {
    ColumnArrays arrays(shipment.columns);
    for (const Row& row : rows)
        for (int column = 0; column < shipment.columns; ++column)
            arrays.add(column, row.values.at(column));
    const ServerRows taken = server.run(shipment.insert, arrays.values());
    if (taken.count() == static_cast<int>(rows.size()))
        return {};
    QSet<QString> held;
    for (int row = 0; row < taken.count(); ++row)
        held.insert(taken.text(row, 0));
    std::vector<Row> before;
    for (const Row& row : rows)
        if (!held.contains(row.values.at(0).toString().toLower()))
            before.push_back(row);
    const ServerRows own = server.run(shipment.own, {uuidsArray(before)});
    for (int row = 0; row < own.count(); ++row)
        held.insert(own.text(row, 0));
    std::vector<Row> others;
    for (const Row& row : before)
        if (!held.contains(row.values.at(0).toString().toLower()))
            others.push_back(row);
    return others;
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
    return ServiceFiles::service(QStringLiteral("orbelune")).has_value();
}

void ClassSender::wake() {
    {
        const std::lock_guard lock(mutex_);
        ++wakes_;
    }
    thread_->ring();
}

void ClassSender::finish(std::chrono::milliseconds longest) {
    {
        const std::lock_guard lock(mutex_);
        finishing_ = true;
        ++wakes_;
    }
    thread_->ring();
    {
        std::unique_lock lock(mutex_);
        followedChanged_.wait_for(lock, longest, [this] { return ended_; });
    }
    // Past the bound, the stop ends the server's waits at once, mid-batch included.
    thread_.reset();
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

// What one look at the history did not send: rows the server refused, and rows it keeps as
// another student's, with the last refusal's reason.
struct Kept {
    int refused = 0;
    int others = 0;
    QString refusal;
};

// Sends the rows, the ones the server takes marked sent; the batch's rows are tried one at a
// time when the server refuses the batch for what it holds, and those it refuses alone stay
// here, marked refused, as do those the server keeps for another student.
void sendRows(ClassConnection& server, HistoryConnection& history, const Shipment& shipment,
              const char* table, const std::vector<Row>& rows, Kept& kept) {
    const auto sendAll = [&](const std::vector<Row>& some) {
        const std::vector<Row> others = insert(server, shipment, some);
        // Only now that the server has committed them.
        if (others.empty()) {
            mark(history, table, some, 1);
            return;
        }
        QSet<qint64> otherIds;
        for (const Row& row : others)
            otherIds.insert(row.id);
        std::vector<Row> sent;
        for (const Row& row : some)
            if (!otherIds.contains(row.id))
                sent.push_back(row);
        mark(history, table, sent, 1);
        mark(history, table, others, -1);
        kept.others += static_cast<int>(others.size());
    };
    try {
        sendAll(rows);
        return;
    } catch (const ServerFailure& failure) {
        if (!refusesTheRows(failure))
            throw;
    }
    for (const Row& row : rows) {
        try {
            sendAll({row});
        } catch (const ServerFailure& alone) {
            if (!refusesTheRows(alone))
                throw;
            mark(history, table, {row}, -1);
            ++kept.refused;
            kept.refusal = alone.message();
        }
    }
}

} // namespace

int ClassSender::sendWaitingRows(ClassConnection& server, HistoryConnection& history) {
    Kept kept;
    for (const auto& [shipment, table] :
         {std::pair{&questions, "questions"}, std::pair{&seriesFor(serverSchema_), "series"}}) {
        for (;;) {
            const std::vector<Row> rows = waitingRows(history, *shipment, timing_.batch);
            if (rows.empty())
                break;
            sendRows(server, history, *shipment, table, rows, kept);
            tellBack();
            if (static_cast<int>(rows.size()) < timing_.batch)
                break;
        }
    }
    if (kept.refused > 0)
        tellUser(QStringLiteral("le serveur de la classe refuse %1 résultat(s) de l'historique "
                                "(%2) : ils restent sur cette machine")
                     .arg(kept.refused)
                     .arg(kept.refusal));
    return kept.others;
}

namespace {

// Whether the history holds the logged series: a series of its own of the same name (its
// drill's, or for a row that names none its mode's) and length that ended as close as a log
// line's writing is to the row's completion.
bool heldByHistory(HistoryConnection& history, const SeriesSummary& logged) {
    constexpr double sameSeriesDays = sameSeriesMilliseconds / 86400000.0;
    const QString end = HistoryText::time(logged.endedAt);
    const QString name = ResultsLogFormat::seriesName(logged.mode, logged.drill);
    return history
        .run(QStringLiteral("SELECT 1 FROM series WHERE julianday(ended_at) BETWEEN "
                            "julianday(?) - ? AND julianday(?) + ? AND questions = ? AND "
                            "(drill = ? OR (drill IS NULL AND mode = ?)) LIMIT 1"),
             {end, sameSeriesDays, end, sameSeriesDays, logged.questions, name,
              ResultsLogFormat::modeNamed(name).value_or(0)})
        .next();
}

// A logged series as the server's series take it. The log knows only its end, which stands for
// its start too, and its average reflection, cut: the total is made again from it. A line that
// names a mode is the exercise as it always was, sent without a drill; one that names a drill
// sends it.
Row serverRow(const SeriesSummary& logged) {
    const QString end = HistoryText::time(logged.endedAt);
    // A line edited by hand can hold figures no series had: a total that no column holds is
    // sent as unknown rather than wrapped into another number.
    const double reflection = std::round(logged.reflectionSeconds * logged.questions);
    const QVariant reflectionTotal = std::isfinite(reflection) && reflection >= 0 &&
                                             reflection <= std::numeric_limits<int>::max()
                                         ? QVariant(static_cast<int>(reflection))
                                         : QVariant();
    return Row{0,
               {logged.uuid, end, end, logged.mode, logged.questions, logged.right, logged.wrong,
                logged.abandons, reflectionTotal,
                logged.grade ? QVariant(*logged.grade) : QVariant(),
                logged.drill.isEmpty() ? QVariant() : QVariant(logged.drill)}};
}

} // namespace

int ClassSender::sendLoggedSeries(ClassConnection& server, HistoryConnection& history) {
    if (resultsLogPath_.isEmpty())
        return 0;
    LoggedSeries logged;
    try {
        logged = logReader_.read(resultsLogPath_);
    } catch (const Error&) {
        // The progression window says why the log cannot be read; its series wait for a
        // later start.
        return 0;
    }
    std::vector<Row> rows;
    int others = 0;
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
            others += static_cast<int>(insert(server, seriesFor(serverSchema_), batch).size());
        } catch (const ServerFailure& failure) {
            if (!refusesTheRows(failure))
                throw;
            // A line the server refuses stays in the log alone; the others go.
            for (const Row& row : batch) {
                try {
                    others +=
                        static_cast<int>(insert(server, seriesFor(serverSchema_), {row}).size());
                } catch (const ServerFailure& alone) {
                    if (!refusesTheRows(alone))
                        throw;
                }
            }
        }
    }
    return others;
}

void ClassSender::tellBack() {
    // Told once the server has taken a batch, not when it merely lets the connection in: one
    // that connects but does not answer a statement is still lost.
    if (std::exchange(told_.lost, false))
        tellUser(QStringLiteral("le serveur de la classe répond de nouveau : les résultats en "
                                "attente partent"));
}

void ClassSender::tellTaken(int others) {
    if (others > 0 && !std::exchange(told_.taken, true))
        tellUser(QStringLiteral("le serveur de la classe garde %1 résultat(s) sous le même "
                                "identifiant pour un autre élève : ils restent sur cette machine")
                     .arg(others));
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
    auto connected =
        std::make_unique<ClassConnection>(connection_, stop_, timing_.statementTimeout);
    const int version = ClassSchema::versionOf(*connected);
    if (version > ClassSchema::latestVersion() &&
        !ClassSchema::servesThisClient(*connected, version)) {
        tellUser(QStringLiteral("le serveur de la classe a un schéma plus récent (version %1, "
                                "celle-ci connaît la %2) : rien n'y est envoyé")
                     .arg(version)
                     .arg(ClassSchema::latestVersion()));
        return nullptr;
    }
    if (version < oldestServerSchema) {
        if (!std::exchange(told_.oldSchema, true))
            tellUser(QStringLiteral("le serveur de la classe n'a pas le schéma d'Orbelune à jour "
                                    "(version %1) : les résultats attendent ici")
                         .arg(version));
        throw ServerFailure(ServerFailure::Kind::Refused, QString());
    }
    serverSchema_ = version;
    return connected;
}

void ClassSender::tell(const ServerFailure& failure) {
    if (failure.kind() == ServerFailure::Kind::Denied) {
        tellUser(QStringLiteral("connexion au serveur de la classe : %1 ; les résultats restent "
                                "sur cette machine, et le serveur n'est de nouveau essayé qu'au "
                                "prochain démarrage")
                     .arg(failure.message()));
    } else if (failure.kind() != ServerFailure::Kind::Refused) {
        // A server that answered but whose encryption failed is not said silent.
        if (!std::exchange(told_.lost, true))
            tellUser(failure.duringTls()
                         ? QStringLiteral("serveur de la classe : %1 ; les résultats attendent "
                                          "sur cette machine et partiront quand elle "
                                          "s'établira")
                               .arg(failure.message())
                         : QStringLiteral("le serveur de la classe ne répond pas (%1) : les "
                                          "résultats attendent sur cette machine et partiront à "
                                          "son retour")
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

void ClassSender::keepInTouch(ClassConnection& server, HistoryConnection& history) {
    // Often enough for a teacher's "pas de contact depuis", seldom enough for a class's server.
    constexpr auto contactEvery = std::chrono::minutes(5);
    constexpr int contactSchema = 4;
    const auto now = std::chrono::steady_clock::now();
    if (serverSchema_ < contactSchema || (contactWritten_ && now - contactSaid_ < contactEvery))
        return;
    try {
        server.run("INSERT INTO orbelune.contacts VALUES (DEFAULT, DEFAULT) ON CONFLICT "
                   "(student) DO UPDATE SET last_at = now()");
    } catch (const ServerFailure& failure) {
        // A role that is no student here (a teacher trying the program) sends no contact.
        if (!refusesTheRows(failure) && !failure.forbidden())
            throw;
    }
    KeptAssignments::keep(history, ServerAssignments::read(server));
    contactWritten_ = true;
    contactSaid_ = now;
}

void ClassSender::sendAll(ClassConnection& server, HistoryConnection& history, bool last) {
    keepInTouch(server, history);
    int others = sendWaitingRows(server, history);
    // The log's older series would hold the program's end: they wait for the next start.
    if (!logSent_ && !last) {
        others += sendLoggedSeries(server, history);
        logSent_ = true;
    }
    tellTaken(others);
    tellBack();
}

bool ClassSender::finishing() {
    const std::lock_guard lock(mutex_);
    return finishing_;
}

bool ClassSender::pause(BackgroundThread& thread, std::chrono::milliseconds pause) {
    // New rows do not bring the next try forward: a server in trouble is not tried at every
    // question of every student.
    const auto until = std::chrono::steady_clock::now() + pause;
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0))
            return !thread.stopping();
        if (!thread.waitForRing(left))
            return false;
        if (finishing())
            return true;
    }
}

void ClassSender::run(BackgroundThread& thread) {
    stop_ = thread.stopDescriptor();
    std::unique_ptr<ClassConnection> server;
    std::unique_ptr<HistoryConnection> history;
    std::chrono::milliseconds retry = timing_.firstRetry;
    // Left alone until the next start: a server of a later schema, or one that turns the
    // connection away (a wrong password, an unknown role…), which retries would not change
    // and which must not look like an outage.
    bool givenUp = false;
    for (;;) {
        if (thread.stopping())
            break;
        quint64 wakes = 0; // the wakes asked before this look
        bool last = false; // the program ends: this look is the last
        {
            const std::lock_guard lock(mutex_);
            wakes = wakes_;
            last = finishing_;
        }
        std::chrono::milliseconds next = timing_.lookAgain;
        bool failed = false;
        try {
            if (!history)
                history = openHistory();
            if (history && !server) {
                server = connectServer();
                givenUp = !server;
            }
            if (givenUp)
                break;
            if (server)
                sendAll(*server, *history, last);
            retry = timing_.firstRetry;
            followed(wakes);
        } catch (const ServerFailure& failure) {
            server.reset();
            // A wait cut short by the program's end is no loss of the server.
            if (thread.stopping())
                break;
            tell(failure);
            if (failure.kind() == ServerFailure::Kind::Denied) {
                givenUp = true;
                break;
            }
            next = std::exchange(retry, std::min(retry * 2, timing_.longestRetry));
            failed = true;
        } catch (const Error&) {
            // The history cannot be read now (busy, damaged, of a later program): its own
            // writer tells why, and moves a damaged one aside; the sender tries again later.
            history.reset();
            next = std::exchange(retry, std::min(retry * 2, timing_.longestRetry));
            failed = true;
        }
        if (last)
            break;
        if (!(failed ? pause(thread, next) : thread.waitForRing(next)))
            break;
    }
    // Both connections are closed on this thread, which opened them.
    history.reset();
    server.reset();
    // Nothing more to do until the program ends.
    if (givenUp)
        followed(~quint64(0));
    {
        const std::lock_guard lock(mutex_);
        ended_ = true;
    }
    followedChanged_.notify_all();
}
