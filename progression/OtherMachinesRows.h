#pragma once

#include "progression/AskedQuestion.h"
#include "progression/ProgressionFigures.h"
#include "records/class/StudentRows.h"
#include "records/history/Assignment.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The student's rows on the class server that this machine does not hold: those played on the
// student's other machines. The rows of the history were left out as they were read
// (StudentRows::leaveOutHistory); those of the results log are left out here, by their
// identifiers. A series sent from a results log counts as a series of the log.
class OtherMachinesRows {
public:
    OtherMachinesRows(const StudentRows& server, const QSet<QString>& loggedHere);

    // Adds the series ended and the questions asked from that moment on, or all, to the
    // figures; the series stay in the order of their ends. With a drill's name, only those of
    // its series, a row that names no drill being the exercise as it always was in its mode.
    void addTo(const std::optional<QDateTime>& from, const std::optional<QString>& drill,
               ProgressionFigures& figures) const;

    // The names of the drills of these series, each once, in the order of the server's rows;
    // a series that names none under its mode's name.
    QStringList drills() const;

    // These series as an assignment counts them, with the drill their row names (none: the
    // exercise as it always was), their questions and right first answers counted from the
    // questions the server holds of each, as the teacher's view counts them.
    std::vector<AssignmentSeries> assignmentSeries() const;

    // The questions asked from that moment on, or all, that the filter keeps, newest first,
    // as the review lists them, each with its series' drill; those the figures set aside are
    // left out.
    QList<AskedQuestion> questions(const std::optional<QDateTime>& from,
                                   QuestionFilter filter) const;

private:
    QList<SeriesSummary> series_;
    QList<StudentQuestionRow> questions_;
    qint64 setAside_ = 0;
};
