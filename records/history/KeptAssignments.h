#pragma once

#include "records/history/Assignment.h"

#include <QStringList>

#include <vector>

class HistoryConnection;

// The assignments kept in the history, and the history's series that count for them. Each
// throws SqlFailure (an Error) when the history cannot be read or written.
namespace KeptAssignments {

// Replaces the kept assignments with these, in one transaction: one removed on the server
// goes here too.
void keep(HistoryConnection& history, const std::vector<Assignment>& assignments);

// The kept assignments, the earliest due first.
std::vector<Assignment> read(HistoryConnection& history);

// The history's ended series played in one of these drills, with their right first answers.
std::vector<AssignmentSeries> seriesIn(HistoryConnection& history, const QStringList& drills);

} // namespace KeptAssignments
