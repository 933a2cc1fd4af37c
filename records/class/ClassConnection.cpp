#include "records/class/ClassConnection.h"

#include "records/class/Libpq.h"
#include "records/class/ServiceFiles.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include <optional>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace {

// Every call below is made on a connection or a result, which exist only once the constructor
// has opened the library.
const Libpq& libpq() noexcept { return Libpq::opened(); }

// libpq's messages end with a newline and may run over several lines ("DETAIL: …"); the
// first line says what happened.
QString firstLine(const char* message) {
    const QString text = QString::fromUtf8(message).trimmed();
    return text.section(u'\n', 0, 0);
}

// The settings of a connection that libpq took from the caller's string, the service or the
// environment, which the program's own leave as they are.
struct Settings {
    std::optional<int> connectTimeout;
    bool keepAlivesSet = false; // any of them: the school chose how a lost network shows
};

Settings settingsOf(PGconn* connection) {
    Settings settings;
    PQconninfoOption* options = libpq().PQconninfo(connection);
    for (const PQconninfoOption* o = options; o && o->keyword; ++o) {
        if (!o->val || !*o->val)
            continue;
        const QByteArray keyword(o->keyword);
        if (keyword == "connect_timeout") {
            // As libpq reads it: none or 0 waits for ever, and at least 2 seconds.
            const int seconds = QByteArray(o->val).toInt();
            settings.connectTimeout =
                seconds <= 0 ? std::optional<int>(24 * 3600) : std::optional(std::max(seconds, 2));
        } else if (keyword.startsWith("keepalives") || keyword == "tcp_user_timeout") {
            settings.keepAlivesSet = true;
        }
    }
    libpq().PQconninfoFree(options);
    return settings;
}

// A lost network shows within a minute: a probe after 20 s of silence, every 5 s, 4 times, and
// sent data unacknowledged for 40 s ends the connection. Only over TCP, and only when no
// setting of the caller's or the service's says otherwise.
void keepAlive(int socket, const Settings& settings) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (settings.keepAlivesSet ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        (address.ss_family != AF_INET && address.ss_family != AF_INET6))
        return;
    const struct {
        int level;
        int option;
        int value;
    } table[] = {
        {SOL_SOCKET, SO_KEEPALIVE, 1},          {IPPROTO_TCP, TCP_KEEPIDLE, 20},
        {IPPROTO_TCP, TCP_KEEPINTVL, 5},        {IPPROTO_TCP, TCP_KEEPCNT, 4},
        {IPPROTO_TCP, TCP_USER_TIMEOUT, 40000},
    };
    for (const auto& t : table)
        ::setsockopt(socket, t.level, t.option, &t.value, sizeof t.value);
}

// The password file libpq reads for this connection: none when the password is given
// otherwise. As libpq takes each setting: from the string, else from its service, else from
// the environment; the file is ~/.pgpass unless one of them names another.
QString passwordFile(const QByteArray& connection) {
    QMap<QString, QString> given;
    char* error = nullptr;
    if (PQconninfoOption* options = libpq().PQconninfoParse(connection.constData(), &error)) {
        for (const PQconninfoOption* o = options; o->keyword; ++o)
            if (o->val && *o->val)
                given.insert(QString::fromUtf8(o->keyword), QString::fromUtf8(o->val));
        libpq().PQconninfoFree(options);
    }
    libpq().PQfreemem(error);
    const QString service =
        given.value(QStringLiteral("service"), qEnvironmentVariable("PGSERVICE"));
    if (!service.isEmpty())
        if (const auto settings = ServiceFiles::service(service))
            for (auto s = settings->cbegin(); s != settings->cend(); ++s)
                given.insert(s.key(), given.value(s.key(), s.value()));
    if (given.contains(QStringLiteral("password")) || qEnvironmentVariableIsSet("PGPASSWORD"))
        return {};
    QString path = given.value(QStringLiteral("passfile"), qEnvironmentVariable("PGPASSFILE"));
    if (path.isEmpty() && !qEnvironmentVariable("HOME").isEmpty())
        path = qEnvironmentVariable("HOME") + QStringLiteral("/.pgpass");
    return path;
}

// The permissions of a password file that others may open, which libpq ignores; none for one
// it reads, or that is not there.
std::optional<mode_t> openToOthers(const QString& path) {
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0 ||
        !S_ISREG(info.st_mode) || (info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return std::nullopt;
    return info.st_mode & 07777;
}

// Why no server was reached, in French: libpq says it in its own words, in English, naming
// the place it tried ("connection to server on socket \"/run/…\" failed: No such file or
// directory"). The causes a user meets are said as such; another keeps libpq's reason after
// the place.
const QRegularExpression& placeTried() {
    static const QRegularExpression place(
        QStringLiteral("^connection to server (?:on socket \"([^\"]*)\"|at \"([^\"]*)\""
                       "(?: \\([^)]*\\))?, port (\\d+)) failed: (.*)$"));
    return place;
}

// libpq's reason without the place it names, which the French sentence says.
QString reasonOnly(const QString& message) {
    const auto m = placeTried().match(message);
    return m.hasMatch() ? m.captured(4).trimmed() : message;
}

QString unreachable(PGconn* connection) {
    const QString message = firstLine(libpq().PQerrorMessage(connection));
    const QRegularExpression& place = placeTried();
    static const QRegularExpression service(
        QStringLiteral("^definition of service \"([^\"]*)\" not found"));
    static const QRegularExpression hostName(
        QStringLiteral("^could not translate host name \"([^\"]*)\" to address: (.*)$"));
    if (const auto m = service.match(message); m.hasMatch())
        return QStringLiteral("le service de connexion « %1 » n'est décrit dans aucun "
                              "pg_service.conf")
            .arg(m.captured(1));
    if (const auto m = hostName.match(message); m.hasMatch())
        return QStringLiteral("le nom « %1 » ne désigne aucune machine connue (%2)")
            .arg(m.captured(1), m.captured(2));
    const auto m = place.match(message);
    if (!m.hasMatch())
        return QStringLiteral("aucune connexion n'a pu s'établir (%1)").arg(message);
    const QString where = m.captured(1).isEmpty()
                              ? QStringLiteral("« %1 », port %2").arg(m.captured(2), m.captured(3))
                              : QStringLiteral("le socket « %1 »").arg(m.captured(1));
    const QString why = m.captured(4).trimmed();
    if (why == u"No such file or directory" || why == u"Connection refused")
        return QStringLiteral("aucun serveur n'écoute sur %1").arg(where);
    if (why.startsWith(u"timeout expired") || why == u"Connection timed out")
        return QStringLiteral("%1 ne répond pas à temps").arg(where);
    if (why == u"No route to host" || why == u"Network is unreachable")
        return QStringLiteral("le réseau ne mène pas à %1").arg(where);
    if (why == u"Permission denied")
        return QStringLiteral("%1 ne peut être ouvert : accès refusé").arg(where);
    return QStringLiteral("%1 ne peut être joint (%2)").arg(where, why);
}

// Why a connection failed, as the user can act on it. libpq says a server's refusal in its
// message only; in its verbose form, the refusal's SQLSTATE follows the severity
// ("FATAL:  28P01: password authentication failed…"), whatever the server's language.
// `duringTls`: the connection failed while TLS was being set up with the server, whose cause
// (its certificate not verified, no TLS on the server, an authority file missing) libpq says
// only in its message, translated in the user's language.
ServerFailure connectionFailure(PGconn* connection, const QString& ignoredPasswordFile,
                                mode_t ignoredMode, bool duringTls) {
    using Kind = ServerFailure::Kind;
    const QString user = QString::fromUtf8(libpq().PQuser(connection));
    if (libpq().PQconnectionNeedsPassword(connection)) {
        if (!ignoredPasswordFile.isEmpty())
            return {Kind::Denied,
                    QStringLiteral("le fichier de mots de passe « %1 » est ignoré : d'autres que "
                                   "son propriétaire peuvent l'ouvrir (droits %2) ; « chmod 600 "
                                   "%1 » le rend de nouveau lisible")
                        .arg(ignoredPasswordFile)
                        .arg(ignoredMode, 4, 8, QLatin1Char('0'))};
        return {Kind::Denied, QStringLiteral("aucun mot de passe n'est donné pour l'utilisateur "
                                             "« %1 » : ni le service ni le fichier de mots de "
                                             "passe n'en ont")
                                  .arg(user)};
    }
    static const QRegularExpression serverError(QStringLiteral("\\S+:  ([0-9A-Z]{5}): ([^\\n]*)"));
    const QString message = QString::fromUtf8(libpq().PQerrorMessage(connection));
    const QRegularExpressionMatch refusal = serverError.match(message);
    if (!refusal.hasMatch()) {
        // Also a cut in the middle of the handshake: tried again, as an outage.
        if (duringTls)
            return {Kind::Unreachable,
                    QStringLiteral("la connexion chiffrée (TLS) avec le serveur « %1 » n'a pu "
                                   "s'établir : %2")
                        .arg(QString::fromUtf8(libpq().PQhost(connection)),
                             reasonOnly(firstLine(libpq().PQerrorMessage(connection)))),
                    {},
                    true};
        return {Kind::Unreachable, unreachable(connection)};
    }
    const QString state = refusal.captured(1);
    const QString why = refusal.captured(2).trimmed();
    // The server answers an unknown user as a wrong password, so as not to tell who exists.
    if (state == QLatin1String("28P01"))
        return {Kind::Denied,
                QStringLiteral("le serveur refuse le mot de passe de l'utilisateur « %1 », ou ne "
                               "connaît pas cet utilisateur (%2)")
                    .arg(user, why),
                state.toLatin1()};
    if (state.startsWith(QLatin1String("28")))
        return {Kind::Denied,
                QStringLiteral("le serveur n'accepte pas l'utilisateur « %1 » (%2)").arg(user, why),
                state.toLatin1()};
    if (state == QLatin1String("3D000"))
        return {Kind::Denied,
                QStringLiteral("la base de données « %1 » n'existe pas sur le serveur (%2)")
                    .arg(QString::fromUtf8(libpq().PQdb(connection)), why),
                state.toLatin1()};
    if (state == QLatin1String("42501"))
        return {Kind::Denied,
                QStringLiteral("l'utilisateur « %1 » n'a pas le droit de se connecter à la base "
                               "« %2 » (%3)")
                    .arg(user, QString::fromUtf8(libpq().PQdb(connection)), why),
                state.toLatin1()};
    // Too many connections, a server starting or stopping: it may take this one later.
    return {Kind::Unreachable, why, state.toLatin1()};
}

} // namespace

bool ServerFailure::forbidden() const { return sqlState_ == "42501"; }

ServerRows::ServerRows(pg_result* result) : result_(result) {}

ServerRows::~ServerRows() { libpq().PQclear(result_); }

ServerRows::ServerRows(ServerRows&& other) noexcept : result_(other.result_) {
    other.result_ = nullptr;
}

int ServerRows::count() const { return libpq().PQntuples(result_); }

QString ServerRows::text(int row, int column) const {
    if (libpq().PQgetisnull(result_, row, column))
        return {};
    return QString::fromUtf8(libpq().PQgetvalue(result_, row, column),
                             libpq().PQgetlength(result_, row, column));
}

bool ServerRows::isNull(int row, int column) const {
    return libpq().PQgetisnull(result_, row, column) != 0;
}

int ServerRows::changed() const { return QByteArray(libpq().PQcmdTuples(result_)).toInt(); }

QByteArray ClassConnection::serviceConnection() { return QByteArrayLiteral("service=orbelune"); }

ClassConnection::ClassConnection(const QByteArray& connection, int stopDescriptor,
                                 std::chrono::milliseconds statementTimeout)
    : stop_(stopDescriptor) {
    Libpq::open();
    // Only the caller's string: what the service sets stays as the school wrote it, and the
    // program's own timeouts fill only what neither sets (below). A password file that others
    // may open is one libpq ignores with a warning of its own, in English and on a line of its
    // own: it is given a name that is no file instead (a file's name followed by "/"), and the
    // file is named here if a password is then missing.
    const QString passwords = passwordFile(connection);
    const std::optional<mode_t> ignoredMode = openToOthers(passwords);
    if (ignoredMode) {
        const QByteArray noFile = QFile::encodeName(passwords) + '/';
        const char* const keywords[] = {"dbname", "passfile", nullptr};
        const char* const values[] = {connection.constData(), noFile.constData(), nullptr};
        connection_ = libpq().PQconnectStartParams(keywords, values, 1);
    } else {
        connection_ = libpq().PQconnectStart(connection.constData());
    }
    if (!connection_)
        throw ServerFailure(ServerFailure::Kind::Unreachable,
                            QStringLiteral("mémoire insuffisante"));
    libpq().PQsetErrorVerbosity(connection_, PQERRORS_VERBOSE);
    // Where the connection had gone when it failed.
    ConnStatusType reached = libpq().PQstatus(connection_);
    const auto fail = [&] {
        ServerFailure failure =
            connectionFailure(connection_, ignoredMode ? passwords : QString(),
                              ignoredMode.value_or(0), reached == CONNECTION_SSL_STARTUP);
        libpq().PQfinish(connection_);
        connection_ = nullptr;
        return failure;
    };
    if (libpq().PQstatus(connection_) == CONNECTION_BAD)
        throw fail();
    // libpq applies connect_timeout only to a connection made at once; this one is polled.
    const Settings settings = settingsOf(connection_);
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() +
                            qint64{settings.connectTimeout.value_or(connectTimeoutSeconds)} * 1000;
    for (PostgresPollingStatusType state = PGRES_POLLING_WRITING;;) {
        if (state == PGRES_POLLING_OK)
            break;
        if (state == PGRES_POLLING_FAILED)
            throw fail();
        try {
            wait(state == PGRES_POLLING_WRITING,
                 static_cast<int>(
                     std::max<qint64>(0, deadline - QDateTime::currentMSecsSinceEpoch())),
                 ServerFailure::Kind::Unreachable);
        } catch (const ServerFailure&) {
            libpq().PQfinish(connection_);
            connection_ = nullptr;
            throw;
        }
        reached = libpq().PQstatus(connection_);
        state = libpq().PQconnectPoll(connection_);
    }
    keepAlive(libpq().PQsocket(connection_), settings);
    libpq().PQsetErrorVerbosity(connection_, PQERRORS_DEFAULT);
    libpq().PQsetClientEncoding(connection_, "UTF8");
    // The server's notices ("already a member…") are for a terminal's user; failures come as
    // errors.
    libpq().PQsetNoticeProcessor(
        connection_, [](void*, const char*) {}, nullptr);
    // The setting itself waits no longer than the connection did.
    answerTimeoutMs_ =
        static_cast<int>(std::clamp<qint64>(deadline - QDateTime::currentMSecsSinceEpoch(), 1000,
                                            qint64{connectTimeoutSeconds} * 1000));
    try {
        // The session's own statement_timeout, from the string's options, the service or the
        // role, stays; the program's fills only a session without one.
        run("SELECT set_config('statement_timeout', $1, false) WHERE "
            "current_setting('statement_timeout') = '0'",
            {QString::number(statementTimeout.count())});
        const qint64 sessionMs =
            value("SELECT setting FROM pg_settings WHERE name = 'statement_timeout'").toLongLong();
        answerTimeoutMs_ = static_cast<int>(std::min<qint64>(
            (sessionMs > 0 ? sessionMs : statementTimeout.count()) * 3 / 2, INT_MAX));
    } catch (const ServerFailure&) {
        libpq().PQfinish(connection_);
        connection_ = nullptr;
        throw;
    }
}

ClassConnection::~ClassConnection() { libpq().PQfinish(connection_); }

void ClassConnection::wait(bool writable, int timeoutMilliseconds, ServerFailure::Kind kind) {
    pollfd watched[2] = {
        {libpq().PQsocket(connection_), static_cast<short>(writable ? POLLOUT : POLLIN), 0},
        {stop_, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(watched, stop_ >= 0 ? 2 : 1, timeoutMilliseconds);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            throw ServerFailure(kind, QStringLiteral("le serveur ne répond pas à temps"));
        if (ready < 0 || (stop_ >= 0 && watched[1].revents != 0))
            throw ServerFailure(kind, QStringLiteral("l'attente du serveur est interrompue"));
        return;
    }
}

PGresult* ClassConnection::execute(const char* sql, int count, const char* const* values) {
    if (!libpq().PQsendQueryParams(connection_, sql, count, nullptr, values, nullptr, nullptr, 0))
        return nullptr;
    for (;;) {
        const int flushed = libpq().PQflush(connection_);
        if (flushed < 0)
            return nullptr;
        if (flushed == 0)
            break;
        wait(true, answerTimeoutMs_, ServerFailure::Kind::Lost);
        libpq().PQconsumeInput(connection_);
    }
    // The last result is the statement's; an error comes as a result of its own before the end.
    PGresult* last = nullptr;
    for (;;) {
        while (libpq().PQisBusy(connection_)) {
            wait(false, answerTimeoutMs_, ServerFailure::Kind::Lost);
            if (!libpq().PQconsumeInput(connection_)) {
                libpq().PQclear(last);
                return nullptr;
            }
        }
        PGresult* next = libpq().PQgetResult(connection_);
        if (!next)
            return last;
        libpq().PQclear(last);
        last = next;
    }
}

ServerRows ClassConnection::run(const char* sql, const QVariantList& values) {
    std::vector<QByteArray> texts;
    std::vector<const char*> pointers;
    texts.reserve(values.size());
    for (const QVariant& value : values) {
        if (value.isNull()) {
            texts.emplace_back();
            pointers.push_back(nullptr);
            continue;
        }
        texts.push_back(value.typeId() == QMetaType::Bool
                            ? QByteArray(value.toBool() ? "true" : "false")
                            : value.toString().toUtf8());
        pointers.push_back(texts.back().constData());
    }
    PGresult* result = execute(sql, static_cast<int>(pointers.size()), pointers.data());
    ServerRows rows(result);
    const ExecStatusType status = libpq().PQresultStatus(result);
    if (result && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK))
        return rows;
    if (libpq().PQstatus(connection_) != CONNECTION_OK || !result)
        throw ServerFailure(ServerFailure::Kind::Lost,
                            firstLine(libpq().PQerrorMessage(connection_)));
    const char* state = libpq().PQresultErrorField(result, PG_DIAG_SQLSTATE);
    // A statement the server ended at its deadline is a server that does not answer in time,
    // as one whose answer never comes.
    if (state && QByteArrayView(state) == "57014")
        throw ServerFailure(ServerFailure::Kind::Lost,
                            QStringLiteral("le serveur ne répond pas à temps"), state);
    const char* message = libpq().PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    throw ServerFailure(ServerFailure::Kind::Refused,
                        message ? QString::fromUtf8(message)
                                : firstLine(libpq().PQerrorMessage(connection_)),
                        state ? QByteArray(state) : QByteArray());
}

QString ClassConnection::value(const char* sql, const QVariantList& values) {
    const ServerRows rows = run(sql, values);
    return rows.count() > 0 ? rows.text(0, 0) : QString();
}

QString ClassConnection::role() const { return QString::fromUtf8(libpq().PQuser(connection_)); }

QByteArray ClassConnection::passwordVerifier(const QByteArray& password, const QString& role) {
    char* verifier = libpq().PQencryptPasswordConn(connection_, password.constData(),
                                                   role.toUtf8().constData(), "scram-sha-256");
    if (!verifier)
        throw ServerFailure(ServerFailure::Kind::Refused,
                            firstLine(libpq().PQerrorMessage(connection_)));
    QByteArray text(verifier);
    libpq().PQfreemem(verifier);
    return text;
}

void ClassConnection::rollBack() noexcept {
    // A lost connection has nothing left to roll back: the server did it.
    if (libpq().PQstatus(connection_) != CONNECTION_OK)
        return;
    try {
        run("ROLLBACK");
    } catch (const ServerFailure&) {
        // The first failure is the one to tell.
    }
}
