#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <vector>

// A PostgreSQL server of the test's own: a cluster made by initdb in a temporary folder,
// listening on a Unix socket in that folder only, with a database "orbelune". The server runs
// as an ordinary user: as root, the tests run it as "nobody", since PostgreSQL refuses root.
// The superuser "postgres" connects without a password; every other role with its password
// (SCRAM), so that a client's password file is really read.
class PostgresServer {
public:
    // The server of the test program, started at its first use and stopped at the program's
    // end; a test that stops it starts it again.
    static PostgresServer& shared();

    // Why no server can be run here (no initdb), or empty.
    static QString unavailable();

    // Also listening on 127.0.0.1, at a port free when it is made, with TLS from these PEM
    // files: for the tests of the network between the program and the server. Roles other
    // than the superuser log in there with their password too.
    struct Tcp {
        QString certificate;
        QString key;
    };

    explicit PostgresServer(const std::optional<Tcp>& tcp = std::nullopt);
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Starts the server; false when it does not answer (its log then goes to standard error).
    bool start();
    // Ends the server at once, as a crash or a power cut of the server's machine would: open
    // transactions are lost, committed ones kept.
    void kill();
    bool running() const;

    // The folder of its socket, libpq's "host".
    QString socketFolder() const;
    // Its port, on 127.0.0.1 when it listens there, and in its socket's name.
    int port() const { return port_; }
    // A libpq connection string to the database "orbelune" as that role; the password, if any,
    // comes from elsewhere (the password file, the service).
    QByteArray connection(const QString& role = QStringLiteral("postgres"),
                          const QString& database = QStringLiteral("orbelune")) const;

    // Runs statements as the superuser, each alone; the first failure's message, or empty.
    QString superuser(const QStringList& statements) const;
    // Drops and makes again the database "orbelune", and drops any other database and every
    // role but the superuser, for a test that starts from an empty server.
    void reset();

    // A class of a test's server: its students and teachers, each a role that logs in with the
    // password "<role>-secret".
    struct Class {
        QString name;
        QStringList students;
        QStringList teachers = {};
    };
    // The start of a test: the server started when it does not run, and made anew, empty. The
    // failure's text, or empty.
    QString startEmpty();
    // The same, then the class schema made and these classes set up in it.
    QString startWithClasses(const std::vector<Class>& classes);
    // A libpq connection string as one of those roles, its password given in the string.
    QByteArray login(const QString& role) const {
        return connection(role) + " password=" + role.toUtf8() + "-secret";
    }

private:
    bool run(const QString& program, const QStringList& arguments) const;

    QTemporaryDir folder_;
    QString binaries_;
    bool tcp_ = false;
    int port_ = 5432;
    bool running_ = false;
};
