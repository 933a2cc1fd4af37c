#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// Work a teacher gave on the class server, as every reader keeps it: the student's program in
// its history (so that it shows without the server), the teacher's view from the server.
struct Assignment {
    qint64 id = 0;   // the server's number
    QString student; // empty: the whole class
    QString title;
    QString drillName;               // the drill's `nom`, which each series played in it records
    QByteArray drillFile;            // the drill file, whole
    int series = 1;                  // asked
    std::optional<double> passGrade; // out of 20
    std::optional<double> passShare; // of right first answers, 0 to 1
    QDateTime createdAt;             // UTC
    QDateTime dueAt;                 // UTC
};

// A series as an assignment counts it.
struct AssignmentSeries {
    QString uuid;
    QString drill; // its drill's name; empty for the exercise as it always was
    QDateTime endedAt;
    int questions = 0;
    int rightFirst = 0; // questions answered right at the first try
    std::optional<double> grade;
};

// How far a student is with an assignment. A series counts when it was played in the
// assignment's drill and ended between the assignment's creation and its due date, each once
// by its identifier, whenever it reached the reader (one played offline and sent days later
// counts as one played then). The result of a series is its grade, or its share of right first
// answers, as the pass mark is given; the assignment is passed once the series asked are done
// and the best of them reaches the pass mark.
struct AssignmentProgress {
    int done = 0;
    std::optional<double> best;    // a grade out of 20, or a share from 0 to 1
    std::optional<QDateTime> last; // the last series counted, UTC
    bool passed = false;
    bool late = false; // the due date has passed and the assignment is not

    static AssignmentProgress of(const Assignment& assignment,
                                 const std::vector<AssignmentSeries>& series, const QDateTime& now);
};

// "80 %" or "12,5/20": a pass mark or a result as the student and the teacher read it.
QString assignmentResultText(const Assignment& assignment, double result);
