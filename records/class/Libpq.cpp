/*
 * Loads libpq at run time and gathers its functions in one table of pointers that the whole
 * program shares. open() works under a lock: it returns the table already published, or loads the
 * library, fills a new table and publishes it last. opened() only reads the published pointer, so
 * a successful open() must come before it. A failure publishes nothing, which is why a later
 * open() starts afresh.
 */
#include "records/class/Libpq.h"

#include "records/class/ClassConnection.h"

#include <dlfcn.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

// Held for the whole of open(), so that two threads connecting first at the same moment do not
// each build a table.
std::mutex openingLibpq;
// Never closed: the library's own state (its TLS, its threads' keys) lives as long as the
// program. Read without the lock by the threads that use it.
std::atomic<const Libpq*> openedLibpq{nullptr};

// Function is deduced from the table's member, so the cast gives the symbol the signature that
// libpq-fe.h declares. The name and the member passed must therefore match.
template <typename Function>
void resolveLibpq(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (!function)
        throw ServerFailure(ServerFailure::Kind::Unreachable,
                            QStringLiteral("libpq ne se charge pas : la fonction %1 y manque")
                                .arg(QString::fromLatin1(name)));
}

} // namespace

const Libpq& Libpq::open() {
    const std::lock_guard<std::mutex> lock(openingLibpq);
    if (const Libpq* ready = openedLibpq.load())
        return *ready;
    // RTLD_NOW binds the library's symbols here, so an unresolved one fails now and not in the
    // middle of a connection. RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded
    // later.
    void* library = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw ServerFailure(
            ServerFailure::Kind::Unreachable,
            QStringLiteral("libpq ne se charge pas (%1)").arg(QString::fromLocal8Bit(dlerror())));
    // Owned here until every function is found: a throw below frees the half-filled table.
    auto functions = std::make_unique<Libpq>();
    Libpq& l = *functions;
    resolveLibpq(library, "PQclear", l.PQclear);
    resolveLibpq(library, "PQcmdTuples", l.PQcmdTuples);
    resolveLibpq(library, "PQconnectPoll", l.PQconnectPoll);
    resolveLibpq(library, "PQconnectStart", l.PQconnectStart);
    resolveLibpq(library, "PQconnectStartParams", l.PQconnectStartParams);
    resolveLibpq(library, "PQconnectionNeedsPassword", l.PQconnectionNeedsPassword);
    resolveLibpq(library, "PQconninfo", l.PQconninfo);
    resolveLibpq(library, "PQconninfoFree", l.PQconninfoFree);
    resolveLibpq(library, "PQconninfoParse", l.PQconninfoParse);
    resolveLibpq(library, "PQconsumeInput", l.PQconsumeInput);
    resolveLibpq(library, "PQdb", l.PQdb);
    resolveLibpq(library, "PQencryptPasswordConn", l.PQencryptPasswordConn);
    resolveLibpq(library, "PQerrorMessage", l.PQerrorMessage);
    resolveLibpq(library, "PQfinish", l.PQfinish);
    resolveLibpq(library, "PQflush", l.PQflush);
    resolveLibpq(library, "PQfreemem", l.PQfreemem);
    resolveLibpq(library, "PQgetResult", l.PQgetResult);
    resolveLibpq(library, "PQgetisnull", l.PQgetisnull);
    resolveLibpq(library, "PQgetlength", l.PQgetlength);
    resolveLibpq(library, "PQgetvalue", l.PQgetvalue);
    resolveLibpq(library, "PQhost", l.PQhost);
    resolveLibpq(library, "PQisBusy", l.PQisBusy);
    resolveLibpq(library, "PQntuples", l.PQntuples);
    resolveLibpq(library, "PQresultErrorField", l.PQresultErrorField);
    resolveLibpq(library, "PQresultStatus", l.PQresultStatus);
    resolveLibpq(library, "PQsendQueryParams", l.PQsendQueryParams);
    resolveLibpq(library, "PQsetClientEncoding", l.PQsetClientEncoding);
    resolveLibpq(library, "PQsetErrorVerbosity", l.PQsetErrorVerbosity);
    resolveLibpq(library, "PQsetNoticeProcessor", l.PQsetNoticeProcessor);
    resolveLibpq(library, "PQsocket", l.PQsocket);
    resolveLibpq(library, "PQstatus", l.PQstatus);
    resolveLibpq(library, "PQuser", l.PQuser);
    // Stored only once the table is full: a thread that loads the pointer without the lock then
    // sees every function set. The table is never freed, as references to it stay in use.
    openedLibpq.store(functions.get());
    return *functions.release();
}

const Libpq& Libpq::opened() noexcept { return *openedLibpq.load(); }
