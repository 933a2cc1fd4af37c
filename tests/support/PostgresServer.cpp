/*
 * Runs a private PostgreSQL cluster for tests by driving the server's own programs, initdb and
 * pg_ctl, as child processes. Construction goes from the folder's ownership to initdb, the access
 * rules, the start and the database; any step that fails returns early and leaves running_ false,
 * which start() and kill() keep up to date afterwards. Statements go through superuser(), on a
 * connection separate from the test's own. startWithClasses() builds on startEmpty(), which starts
 * the server if needed and calls reset(), so a test can follow any other on the shared server.
 */
#include "tests/support/PostgresServer.h"

#include "records/class/ClassConnection.h"
#include "records/class/ClassSchema.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Debian keeps each version's programs in a folder of its own; the newest is used.
QString binariesFolder() {
    const QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers, since as text "10" would sort before "9". A folder whose name is no
    // number counts as 0 and is tried last.
    std::sort(found.begin(), found.end(),
              [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    // Goes from the newest down, passing over a version that lacks initdb, such as one with client
    // programs only.
    for (auto v = found.crbegin(); v != found.crend(); ++v) {
        const QString bin = versions.filePath(*v + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    return {};
}

bool asRoot() { return ::geteuid() == 0; }

// A port of 127.0.0.1 that nothing listens on now.
int freePort() {
    // The address keeps port 0, which makes bind() pick a free port; getsockname() then tells
    // which. If a call fails, the result stays 0, which the constructor takes as failure.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(probe);
    return port;
}

// A copy of the file the server reads, its own and for it alone (it refuses a key others may
// read).
bool copyForServer(const QString& from, const QString& to) {
    // QFile::copy does not overwrite, so an existing target is a failure too.
    if (!QFile::copy(from, to) || !QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner))
        return false;
    // Without root, the server runs as the test's own user, who already owns the copy.
    if (!asRoot())
        return true;
    const passwd* nobody = ::getpwnam("nobody");
    return nobody && ::chown(qPrintable(to), nobody->pw_uid, nobody->pw_gid) == 0;
}

} // namespace

PostgresServer& PostgresServer::shared() {
    // Made at the first call and destroyed at the program's normal end, where the destructor stops
    // the server.
    static PostgresServer server;
    return server;
}

QString PostgresServer::unavailable() {
    if (binariesFolder().isEmpty())
        return QStringLiteral("PostgreSQL's server programs are not installed "
                              "(Debian package postgresql)");
    return {};
}

PostgresServer::PostgresServer(const std::optional<Tcp>& tcp)
    : binaries_(binariesFolder()), tcp_(tcp.has_value()) {
    if (binaries_.isEmpty() || !folder_.isValid())
        return;
    if (asRoot()) {
        // The server's owner must be able to enter its folder and own its data.
        const passwd* nobody = ::getpwnam("nobody");
        // Must come before initdb: the temporary folder is open to its owner only, and initdb, run
        // as nobody, creates the data folder inside it.
        if (!nobody || ::chown(qPrintable(folder_.path()), nobody->pw_uid, nobody->pw_gid) != 0)
            return;
    }
    const QString data = folder_.filePath(QStringLiteral("data"));
    if (!run(binaries_ + QStringLiteral("/initdb"),
             {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("postgres"),
              QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-locale"),
              QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("--no-sync")}))
        return;
    // Written by the test process: as root it may write into nobody's folder.
    QFile hba(data + QStringLiteral("/pg_hba.conf"));
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // The server takes the first line that matches, so the order counts: postgres stops at the
    // first and needs no password, while any other role falls through to the second and must give
    // one.
    hba.write("local all postgres trust\n"
              "local all all scram-sha-256\n");
    if (tcp) {
        hba.write("host all all 127.0.0.1/32 scram-sha-256\n");
        // Without Tcp the port stays 5432 and only names the socket file, so servers in different
        // folders do not collide.
        port_ = freePort();
        if (port_ == 0 ||
            !copyForServer(tcp->certificate, folder_.filePath(QStringLiteral("server.crt"))) ||
            !copyForServer(tcp->key, folder_.filePath(QStringLiteral("server.key"))))
            return;
    }
    // Closing writes out what is still buffered; the server reads these rules as it starts.
    hba.close();
    if (start())
        superuser({QStringLiteral("CREATE DATABASE orbelune")});
}

PostgresServer::~PostgresServer() {
    // "fast" disconnects clients instead of waiting for them. The stop is waited for here because
    // folder_, destroyed after this body, removes the data files.
    if (running_)
        run(binaries_ + QStringLiteral("/pg_ctl"),
            {QStringLiteral("-D"), folder_.filePath(QStringLiteral("data")), QStringLiteral("-m"),
             QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")});
}

bool PostgresServer::run(const QString& program, const QStringList& arguments) const {
    QProcess process;
    if (asRoot()) {
        // runuser switches to nobody without asking for a password; "--" keeps the program's own
        // options from being read as runuser's.
        process.setProgram(QStringLiteral("runuser"));
        process.setArguments(QStringList{QStringLiteral("-u"), QStringLiteral("nobody"),
                                         QStringLiteral("--"), program} +
                             arguments);
    } else {
        process.setProgram(program);
        process.setArguments(arguments);
    }
    // The server's children must not take the test's locale or its client settings.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A folder that nobody can enter, which the test's own current folder may not be.
    process.setWorkingDirectory(folder_.path());
    process.start();
    // Longer than the 60 seconds that start() allows pg_ctl, so that pg_ctl gives up first and its
    // message can be printed.
    const bool ok = process.waitForFinished(120000) &&
                    process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok)
        std::fprintf(stderr, "%s failed:\n%s\n", qPrintable(program),
                     process.readAll().constData());
    return ok;
}

bool PostgresServer::start() {
    // fsync=off saves waiting for the disk. Committed data still survive kill(), since the
    // operating system keeps what the ended processes had written.
    QString options = QStringLiteral("-c unix_socket_directories='%1' -c fsync=off "
                                     "-c max_connections=40 -c port=%2")
                          .arg(folder_.path())
                          .arg(port_);
    // An empty listen_addresses turns TCP off, leaving the socket alone.
    options += tcp_ ? QStringLiteral(" -c listen_addresses=127.0.0.1 -c ssl=on "
                                     "-c ssl_cert_file='%1/server.crt' "
                                     "-c ssl_key_file='%1/server.key'")
                          .arg(folder_.path())
                    : QStringLiteral(" -c listen_addresses=''");
    // With -w, pg_ctl returns only once the server is ready or the 60 seconds are over, so a true
    // running_ means that clients can connect.
    running_ = run(binaries_ + QStringLiteral("/pg_ctl"),
                   {QStringLiteral("-D"), folder_.filePath(QStringLiteral("data")),
                    QStringLiteral("-l"), folder_.filePath(QStringLiteral("server.log")),
                    QStringLiteral("-o"), options, QStringLiteral("-w"), QStringLiteral("-t"),
                    QStringLiteral("60"), QStringLiteral("start")});
    if (!running_) {
        QFile log(folder_.filePath(QStringLiteral("server.log")));
        if (log.open(QIODevice::ReadOnly))
            std::fprintf(stderr, "%s\n", log.readAll().constData());
    }
    return running_;
}

// The data folder and port_ are kept, so a later start() brings the same cluster back, recovering
// from its write-ahead log.
void PostgresServer::kill() {
    // "immediate" ends every server process at once without a checkpoint, as a crash would.
    run(binaries_ + QStringLiteral("/pg_ctl"),
        {QStringLiteral("-D"), folder_.filePath(QStringLiteral("data")), QStringLiteral("-m"),
         QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
    running_ = false;
}

bool PostgresServer::running() const { return running_; }

QString PostgresServer::socketFolder() const { return folder_.path(); }

QByteArray PostgresServer::connection(const QString& role, const QString& database) const {
    // The three-argument arg() fills %1 to %3 in one go; the next arg() takes the lowest marker
    // left, %4.
    return QStringLiteral("host='%1' port=%4 dbname='%2' user='%3'")
        .arg(folder_.path(), database, role)
        .arg(port_)
        .toUtf8();
}

QString PostgresServer::superuser(const QStringList& statements) const {
    try {
        // Connects to the database "postgres", because a server refuses to drop the database a
        // session is connected to. Statements before a failing one keep their effect; those after
        // it are not run.
        ClassConnection connection(
            this->connection(QStringLiteral("postgres"), QStringLiteral("postgres")));
        for (const QString& statement : statements)
            connection.run(statement.toUtf8().constData());
    } catch (const ServerFailure& failure) {
        return failure.message();
    }
    return {};
}

void PostgresServer::reset() {
    // Databases go before roles, since a role that owns objects or holds rights in one cannot be
    // dropped. FORCE ends sessions a test left open, which would otherwise block the drop.
    QStringList statements{QStringLiteral("DROP DATABASE IF EXISTS orbelune WITH (FORCE)")};
    try {
        ClassConnection connection(
            this->connection(QStringLiteral("postgres"), QStringLiteral("postgres")));
        // A test's other databases too: the roles they name could not go.
        const ServerRows databases =
            connection.run("SELECT quote_ident(datname) FROM pg_database WHERE datname NOT IN "
                           "('postgres', 'orbelune') AND NOT datistemplate");
        for (int row = 0; row < databases.count(); ++row)
            statements +=
                QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(databases.text(row, 0));
        const ServerRows roles =
            connection.run("SELECT quote_ident(rolname) FROM pg_roles WHERE rolname !~ '^pg_' "
                           "AND rolname <> 'postgres'");
        for (int row = 0; row < roles.count(); ++row)
            statements += QStringLiteral("DROP ROLE ") + roles.text(row, 0);
    } catch (const ServerFailure&) {
        // A server that does not answer is told below, by the statements' failure.
    }
    // With an extra database x and a role alice, the list reads: drop orbelune, drop x, drop role
    // alice, create orbelune.
    statements += QStringLiteral("CREATE DATABASE orbelune");
    const QString failed = superuser(statements);
    if (!failed.isEmpty())
        std::fprintf(stderr, "reset of the test server: %s\n", qPrintable(failed));
}

QString PostgresServer::startEmpty() {
    // After kill(), running_ is false, so the server is started again before it is emptied.
    if (!running_ && !start())
        return QStringLiteral("the test's PostgreSQL server does not start");
    reset();
    return {};
}

QString PostgresServer::startWithClasses(const std::vector<Class>& classes) {
    if (const QString failed = startEmpty(); !failed.isEmpty())
        return failed;
    QStringList roles;
    for (const Class& c : classes) {
        // Both %1 take the name: alice gets the password "alice-secret", the one login() sends.
        // The name stands unquoted, so it must be a plain lower-case identifier, and one listed
        // twice fails at its second CREATE ROLE.
        for (const QString& student : c.students)
            roles += QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%1-secret'").arg(student);
        for (const QString& teacher : c.teachers)
            roles += QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%1-secret' IN ROLE "
                                    "orbelune_professeurs")
                         .arg(teacher);
    }
    try {
        ClassConnection admin(connection());
        // Must precede the roles: reset() has dropped orbelune_professeurs, and IN ROLE needs it
        // to exist again.
        ClassSchema::migrate(admin);
        // Roles belong to the whole cluster, so creating them from the database "postgres" serves
        // orbelune as well.
        if (const QString failed = superuser(roles); !failed.isEmpty())
            return failed;
        for (const Class& c : classes) {
            // Here names travel as parameters, so a class name may contain spaces or quotes.
            admin.run("INSERT INTO orbelune.classes(name) VALUES ($1)", {c.name});
            for (const QString& student : c.students)
                admin.run("INSERT INTO orbelune.students(role, class) VALUES ($1, $2)",
                          {student, c.name});
            for (const QString& teacher : c.teachers)
                admin.run("INSERT INTO orbelune.teachers(class, role) VALUES ($1, $2)",
                          {c.name, teacher});
        }
    } catch (const ServerFailure& failure) {
        return failure.message();
    }
    return {};
}
