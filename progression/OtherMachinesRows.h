#pragma once

#include "progression/ProgressionFigures.h"
#include "records/class/StudentRows.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <optional>

// The student's rows on the class server that this machine does not hold: those played on the
// student's other machines. The rows of the history were left out as they were read
// (StudentRows::leaveOutHistory); those of the results log are left out here, by their
// identifiers. A series sent from a results log counts as a series of the log.
class OtherMachinesRows {
public:
    OtherMachinesRows(const StudentRows& server, const QSet<QString>& loggedHere);

    // Adds the series ended and the questions asked from that moment on, or all, to the
    // figures; the series stay in the order of their ends.
    void addTo(const std::optional<QDateTime>& from, ProgressionFigures& figures) const;

private:
    QList<SeriesSummary> series_;
    QList<StudentQuestionRow> questions_;
    qint64 setAside_ = 0;
};
