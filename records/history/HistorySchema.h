#pragma once

class HistoryConnection;

// The history file's tables. PRAGMA user_version holds the version of the file's schema; each
// version's statements bring a file of the version before up to it, so a file of any version
// this program knows opens in it.
namespace HistorySchema {

// The version this program writes.
int latestVersion();

// The version a file holds: 0 for a new, empty file.
int versionOf(HistoryConnection& connection);

// Brings the file to the latest version in one write transaction, which another program's
// write waits for and which is rolled back whole on a failure. Does nothing to a file of the
// latest version, and returns false without touching a file of a later version than this
// program knows. Throws SqlFailure.
bool migrate(HistoryConnection& connection);

} // namespace HistorySchema
