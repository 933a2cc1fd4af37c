#pragma once

#include <QByteArray>

class ClassConnection;

// The class server's tables, in the schema "orbelune" of the service's database, and who may
// see what there. The table orbelune.schema_version holds the version; each version's
// statements bring a server of the version before up to it.
//
// Each student logs in as a role of their own, member of no group, whose row in
// orbelune.students makes it a student: they insert and read their own series and questions
// only (row-level security), never update nor delete. A teacher logs in as a member of
// orbelune_professeurs and reads the students of the classes orbelune.teachers gives to their
// own role, and nothing else. The administrator who creates the schema owns the tables.
namespace ClassSchema {

// The version this program writes and reads.
int latestVersion();
// The first version that keeps the drill a series was played in.
constexpr int drillsVersion = 3;

// A student's rows summed as the server keeps them per day and over all of time (from the
// seventh version), the series' sums and the questions' side by side: the aggregates over the
// rows of orbelune.series or orbelune.questions that `condition` keeps, each named as its
// column (those of the other table none), and those columns' names, in the same order.
enum class Rows { Series, Questions };
QByteArray studentSums(Rows rows, const char* condition);
QByteArray studentSumColumns();

// The server's version: 0 without the schema.
int versionOf(ClassConnection& connection);

// Whether a client of this version may write to and read a server of `version` (its
// versionOf): its own, or a later one whose changes leave this version's statements working.
// Throws ServerFailure.
bool servesThisClient(ClassConnection& connection, int version);

// Brings the server to `version` (the latest unless a test asks for an earlier one) in one
// transaction, which another administrator's run waits for. Returns the version found before;
// a server of that version or a later one is left as it is. Throws ServerFailure.
int migrate(ClassConnection& connection, int version = latestVersion());

} // namespace ClassSchema
