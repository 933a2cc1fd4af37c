#pragma once

#include "records/history/Assignment.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

class ClassConnection;

// The assignments on the class server that the connection's role may read: a student's, those
// of their class and those addressed to them; a teacher's, those of the classes they teach
// (row-level security says which). The earliest due first. Throws ServerFailure.
namespace ServerAssignments {

std::vector<Assignment> read(ClassConnection& connection);

// Those of one class, for its teacher's view.
std::vector<Assignment> ofClass(ClassConnection& connection, const QString& className);

// A class's students as its teacher's view of assignments reads them: each student's series
// played in one of `drills` that ended from `from` on, and when the student's program last
// reached the server (none: never).
struct ClassStudentWork {
    std::vector<AssignmentSeries> series;
    std::optional<QDateTime> lastContact; // UTC
};
std::map<QString, ClassStudentWork> classWork(ClassConnection& connection, const QString& className,
                                              const QStringList& drills, const QDateTime& from);

} // namespace ServerAssignments
