#pragma once

#include <QString>

#include <functional>

class ResultsLog;
struct SeriesRecord;

// The series that programs which ended without saving them (a crash, a kill, a lost display, a
// save that failed at the close) left in their journals: each reaches the results log as the
// line it would have had, stamped with its last change, exactly once, even when several
// programs start together or this one dies half-way.
//
// A journal's line is written into the journal before it is added to the log, and the journal
// is removed only after: a journal found with its line names a save that may or may not have
// reached the log, and the line is added only when the log does not hold it yet. The series
// then goes to whoever else keeps it (the history), which must also take it only once
// however often it is handed over, before its journal is removed.
namespace SeriesRecovery {

// Logs and removes every journal in the folder that no running program holds, each series
// also handed to `alsoKeep` once in the log. A journal whose line cannot be added, or that
// `alsoKeep` refuses with an Error, stays for a later start; the Error of the first such
// failure is thrown once all have been tried.
void recover(const QString& journalFolder, ResultsLog& log, const QString& decimalSeparator,
             const std::function<void(const SeriesRecord&)>& alsoKeep = {});

} // namespace SeriesRecovery
