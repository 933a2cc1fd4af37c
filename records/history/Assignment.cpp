/*
 * Judges a student's series against an assignment in one pass: a series that matches the drill and
 * dates is counted once and may raise the best result, then the totals decide passed and late. The
 * text function shows such a result, choosing grade or share by the same passGrade test.
 */
#include "records/history/Assignment.h"

#include <QLocale>
#include <QSet>

#include <cmath>

AssignmentProgress AssignmentProgress::of(const Assignment& assignment,
                                          const std::vector<AssignmentSeries>& series,
                                          const QDateTime& now) {
    AssignmentProgress progress;
    QSet<QString> counted;
    for (const AssignmentSeries& s : series) {
        if (s.drill != assignment.drillName || !s.endedAt.isValid() ||
            s.endedAt < assignment.createdAt || s.endedAt > assignment.dueAt ||
            counted.contains(s.uuid))
            continue;
        counted.insert(s.uuid);
        ++progress.done;
        if (!progress.last || s.endedAt > *progress.last)
            progress.last = s.endedAt;
        // Stays empty for a series with no grade, or with no question: it still counts as done but
        // cannot be the best. 8 right of 10 give 0.8.
        std::optional<double> result;
        if (assignment.passGrade)
            result = s.grade;
        else if (s.questions > 0)
            result = double(s.rightFirst) / s.questions;
        if (result && (!progress.best || *result > *progress.best))
            progress.best = result;
    }
    // With neither mark set, the share asked is 1.0: every question right at the first try.
    const double mark =
        assignment.passGrade ? *assignment.passGrade : assignment.passShare.value_or(1.0);
    // A share typed as 80 % is kept as 0.8 in single precision: compare a hair below it.
    progress.passed =
        progress.done >= assignment.series && progress.best && *progress.best >= mark - 1e-6;
    progress.late = !progress.passed && now > assignment.dueAt;
    return progress;
}

QString assignmentResultText(const Assignment& assignment, double result) {
    const QLocale french(QLocale::French);
    if (assignment.passGrade)
        return french.toString(std::floor(result * 10) / 10, 'g', 4) + QStringLiteral("/20");
    return french.toString(std::floor(result * 100)) + QStringLiteral(" %");
}
