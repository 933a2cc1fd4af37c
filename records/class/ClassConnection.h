#pragma once

#include "host/Error.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <chrono>
#include <memory>

struct pg_conn;
struct pg_result;

// A failure on the class server, in French, with the server's SQLSTATE when it gave one.
class ServerFailure : public Error {
public:
    enum class Kind {
        Unreachable, // no connection could be made: no server, no answer, no such service
        // The server answered and will not take this connection as it is set up: a refused
        // password, an unknown role, a missing database, no password to give (or a password
        // file libpq ignores). Trying again changes nothing until someone changes the setup.
        Denied,
        Lost,    // the connection broke during a statement
        Refused, // the server answered with an error (SQLSTATE)
    };
    ServerFailure(Kind kind, const QString& message, const QByteArray& sqlState = {},
                  bool duringTls = false)
        : Error(message), kind_(kind), sqlState_(sqlState), duringTls_(duringTls) {}
    Kind kind() const { return kind_; }
    // Unreachable while TLS was being set up with a server that answered: its certificate not
    // verified, TLS refused, the authority's file missing. The message says it is the
    // encryption; tried again as an outage, since a network cut in the handshake looks the
    // same.
    bool duringTls() const { return duringTls_; }
    const QByteArray& sqlState() const { return sqlState_; }
    // The role lacks a right: SQLSTATE class 42501, or a row-level security policy.
    bool forbidden() const;

private:
    Kind kind_;
    QByteArray sqlState_;
    bool duringTls_ = false;
};

// The rows of one statement, read as text.
class ServerRows {
public:
    explicit ServerRows(pg_result* result);
    ~ServerRows();
    ServerRows(ServerRows&& other) noexcept;
    ServerRows& operator=(ServerRows&&) = delete;
    ServerRows(const ServerRows&) = delete;
    ServerRows& operator=(const ServerRows&) = delete;

    int count() const;
    QString text(int row, int column) const;
    bool isNull(int row, int column) const;
    // The number of rows the statement changed (INSERT, UPDATE…).
    int changed() const;

private:
    pg_result* result_;
};

// One libpq connection to the class server, used by one thread at a time and closed with the
// object. Every statement goes with its values bound, never spliced into its text. Every wait
// (connecting, a statement's answer) also watches a descriptor given by the caller: once it
// becomes readable the wait ends at once with a failure, so a thread that must stop is never
// held by a server that does not answer.
class ClassConnection {
public:
    // The connection libpq's conventions name: the service "orbelune" of pg_service.conf
    // ($PGSERVICEFILE, ~/.pg_service.conf, then the system's), the password from ~/.pgpass or
    // the service, TLS as the service says.
    static QByteArray serviceConnection();

    // Connects, for at most the connect_timeout of the string or the service, else
    // connectTimeoutSeconds. A lost network shows within a minute through TCP's keepalives,
    // unless the string or the service set keepalives of their own. Throws ServerFailure:
    // Denied, its message naming the cause, when the server turns the connection away;
    // Unreachable otherwise.
    //
    // Every statement has a deadline: the session's statement_timeout (`statementTimeout`,
    // unless the string, the service or the role set one of their own) ends it on the server,
    // and a wait for its answer longer than half as much again ends it here with a failure
    // (Lost), so that a server that stops answering while its TCP connection stays up is
    // given up within a minute.
    explicit ClassConnection(const QByteArray& connection = serviceConnection(),
                             int stopDescriptor = -1,
                             std::chrono::milliseconds statementTimeout = defaultStatementTimeout);
    ~ClassConnection();
    ClassConnection(const ClassConnection&) = delete;
    ClassConnection& operator=(const ClassConnection&) = delete;

    static constexpr int connectTimeoutSeconds = 10;
    static constexpr std::chrono::milliseconds defaultStatementTimeout{30000};

    // Runs one statement with its values bound in order as text: a null QVariant is NULL, a
    // bool "true" or "false", anything else its text. Throws ServerFailure.
    ServerRows run(const char* sql, const QVariantList& values = {});
    // The first column of the first row; a null QString for none.
    QString value(const char* sql, const QVariantList& values = {});

    // The role the server knows this connection by.
    QString role() const;

    // The password's verifier as the server keeps it (SCRAM-SHA-256), computed here, so that
    // the password itself never crosses the wire nor reaches the server's logs.
    QByteArray passwordVerifier(const QByteArray& password, const QString& role);

    // The steps in one transaction, committed when they return, rolled back when they throw.
    template <typename Steps> void transaction(Steps&& steps) {
        run("BEGIN");
        try {
            steps();
        } catch (...) {
            rollBack();
            throw;
        }
        run("COMMIT");
    }

private:
    void rollBack() noexcept;
    // Waits for the server's socket (readable, or writable too), or the stop descriptor; throws
    // when stopped or past the deadline (milliseconds, -1 for none).
    void wait(bool writable, int timeoutMilliseconds, ServerFailure::Kind kind);
    pg_result* execute(const char* sql, int count, const char* const* values);

    pg_conn* connection_ = nullptr;
    int stop_ = -1;
    int answerTimeoutMs_ = -1; // the longest wait for a statement's answer
};
