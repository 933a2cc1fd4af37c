// What counts for an assignment: the series of its drill ended between its creation and its
// due date, each once, the best of them against the pass mark.
#include "records/history/Assignment.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Noon UTC by default, in a zone fixed so that the dates compare alike on every machine.
QDateTime day(int d, int hour = 12) {
    return QDateTime(QDate(2027, 1, d), QTime(hour, 0), QTimeZone::utc());
}

// Ten questions each time, so rightFirst 8 is a share of 0.8. The grade is given apart and need
// not agree with it: 2 right with a grade of 15 shows which of the two decides.
AssignmentSeries played(const char* uuid, int d, int rightFirst, double grade,
                        const char* drill = "Directs") {
    return {QString::fromUtf8(uuid), QString::fromUtf8(drill), day(d), 10, rightFirst, grade};
}

} // namespace

TEST(AssignmentProgress, CountsTheSeriesOfItsDrillWithinItsDatesOnceEach) {
    Assignment share;
    share.drillName = QStringLiteral("Directs");
    share.series = 2;
    share.passShare = 0.8;
    share.createdAt = day(4);
    share.dueAt = day(8, 23);
    // Copied once the dates and the two series asked for are set; only the pass mark differs, a
    // grade in place of a share.
    Assignment grade = share;
    grade.passShare.reset();
    grade.passGrade = 15;

    const struct Case {
        const char* what;
        const Assignment& assignment;
        std::vector<AssignmentSeries> series;
        int done;
        // In the unit of the pass mark, a share up to 1 or a grade out of 20; empty when no series
        // counts.
        std::optional<double> best;
        // Needs both the number of series and the mark, which is enough when just reached: 0.9
        // with one series of two fails, 0.8 with two passes.
        bool passed;
        bool late; // on the 10th
    } cases[] = {
        {"nothing played", share, {}, 0, std::nullopt, false, true},
        {"two series, the best passes",
         share,
         {played("a", 5, 6, 12), played("b", 6, 8, 16)},
         2,
         0.8,
         true,
         false},
        {"the best passes but one series is missing",
         share,
         {played("a", 5, 9, 18)},
         1,
         0.9,
         false,
         true},
        {"one series sent twice counts once",
         share,
         {played("a", 5, 9, 18), played("a", 5, 9, 18)},
         1,
         0.9,
         false,
         true},
        {"before the assignment and after its due date",
         share,
         {played("a", 3, 9, 18), played("b", 9, 9, 18), played("c", 6, 5, 10)},
         1,
         0.5,
         false,
         true},
        {"another drill",
         share,
         {played("a", 5, 9, 18, "Mineurs"), played("b", 6, 9, 18, "")},
         0,
         std::nullopt,
         false,
         true},
        {"graded: the grade decides",
         grade,
         {played("a", 5, 10, 14), played("b", 6, 2, 15)},
         2,
         15.0,
         true,
         false},
        {"graded: just below",
         grade,
         {played("a", 5, 10, 14.9), played("b", 6, 10, 14)},
         2,
         14.9,
         false,
         true},
    };
    // The 10th is past the due date, so whatever is not passed is late.
    for (const Case& c : cases) {
        const AssignmentProgress p = AssignmentProgress::of(c.assignment, c.series, day(10));
        EXPECT_EQ(p.done, c.done) << c.what;
        EXPECT_EQ(p.passed, c.passed) << c.what;
        EXPECT_EQ(p.late, c.late) << c.what;
        // Stops the test here, since reading an empty best below would be undefined.
        ASSERT_EQ(p.best.has_value(), c.best.has_value()) << c.what;
        if (c.best) {
            EXPECT_NEAR(*p.best, *c.best, 1e-9) << c.what;
        }
    }
    // Before its due date nothing is late yet.
    EXPECT_FALSE(AssignmentProgress::of(share, {}, day(7)).late);
    // The assignment's kind of mark chooses the form: 0.8 becomes a percentage, 12.5 a grade with
    // a decimal comma.
    EXPECT_EQ(assignmentResultText(share, 0.8), QStringLiteral("80 %"));
    EXPECT_EQ(assignmentResultText(grade, 12.5), QStringLiteral("12,5/20"));
}
