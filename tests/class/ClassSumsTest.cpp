// The class's figures over a period read from the per-day sums the server keeps, against a real
// PostgreSQL server: the same as counting every question, whatever the period's edges and
// whatever was inserted, changed or removed, and each role reads only the sums it may.
#include "class/ClassReader.h"
#include "records/RowLimits.h"
#include "records/class/ClassConnection.h"
#include "records/class/ClassSchema.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/QtPrinting.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Checks figures read through ClassReader against the same figures counted directly from the
// question and series rows, on a real server holding two classes with a teacher each. Students
// send rows over their own connections, the administrator then changes or removes some, and after
// each change both readings are compared over periods whose starts sit on or beside day edges. Two
// tests migrate a schema holding rows already, and two check what each role may read or write in
// the tables of sums. The server is shared by the process, so SetUp lays out the classes afresh
// and the migration tests replace them with an empty server.
struct ClassSums : ::testing::Test {
    void SetUp() override {
        if (!PostgresServer::unavailable().isEmpty())
            GTEST_SKIP() << PostgresServer::unavailable().toStdString();
        // Two classes, so that a sum reaching across classes shows up: carol's rows belong in none
        // of the 3A figures. The ASSERT ends the setup when the server does not start, with its
        // error text as the message.
        ASSERT_EQ(server.startWithClasses(
                      {{"3A", {"alice", "bob"}, {"durand"}}, {"4B", {"carol"}, {"martin"}}}),
                  QString());
    }

    // Each call opens a separate connection logged in as the role. The login matters beyond
    // access: the student inserts below name no student, and the row falls to the role that sends
    // it.
    std::unique_ptr<ClassConnection> as(const QString& role) {
        return std::make_unique<ClassConnection>(server.login(role));
    }

    PostgresServer& server = PostgresServer::shared();
};

// Takes the moment, the right answer, the wrong answers as text and the outcome. The wrong answers
// are a comma-separated list, empty when there were none.
const char* const insertQuestion =
    "INSERT INTO orbelune.questions(uuid, series_uuid, asked_at, mode, tonic, major, expected, "
    "wrong_answers, outcome, replays) VALUES (gen_random_uuid(), gen_random_uuid(), $1, 1, 47, "
    "true, $2, $3, $4, 0)";

// The class's answers over the period counted question by question, as the figures were read
// before the server kept sums.
// `who`: a class, or with `student` one student.
ProgressionFigures countedOneByOne(ClassConnection& connection, const QString& who,
                                   const QDateTime& from, bool student = false,
                                   qint64* questions = nullptr) {
    // Both bounds are inclusive, and the start is raised to the earliest moment a row may hold, so
    // a period from 1990 reads the same rows as one from that moment. Milliseconds are kept in the
    // text sent: without them, a start at 00:00:00.001 would take in a question asked at midnight
    // exactly. Equal answers come back as one row with their count.
    const ServerRows rows = connection.run(
        student ? "SELECT expected, wrong_answers, outcome, count(*) FROM orbelune.questions "
                  "WHERE student = $1 AND asked_at >= greatest($2::timestamptz, $3::timestamptz) "
                  "AND asked_at <= $4 GROUP BY 1, 2, 3"
                : "SELECT q.expected, q.wrong_answers, q.outcome, count(*) FROM "
                  "orbelune.students s JOIN orbelune.questions q ON q.student = s.role AND "
                  "q.asked_at >= greatest($2::timestamptz, $3::timestamptz) AND q.asked_at <= $4 "
                  "WHERE s.class = $1 GROUP BY 1, 2, 3",
        {who, from.toUTC().toString(Qt::ISODateWithMs),
         QString::fromUtf8(RowLimits::earliestMoment), QString::fromUtf8(RowLimits::latestMoment)});
    ProgressionFigures figures;
    // The total is optional. It is zeroed before the loop, so a period without questions gives 0
    // and not what the caller's variable held.
    if (questions)
        *questions = 0;
    for (int row = 0; row < rows.count(); ++row) {
        // Column 3 is the size of the group: three questions answered alike are one row here and
        // add 3.
        if (questions)
            *questions += rows.text(row, 3).toLongLong();
        // A refused row would leave the reference figures short and make the comparison
        // meaningless, so it fails the test here, where the cause is plain.
        EXPECT_TRUE(figures.countAnswers(rows.text(row, 0).toInt(), rows.text(row, 1),
                                         rows.text(row, 2), rows.text(row, 3).toLongLong()));
    }
    return figures;
}

// The first answers by right answer, as (asked, right) pairs that the test can compare.
std::vector<std::pair<qint64, qint64>> firstAnswers(const ProgressionFigures& figures) {
    // The pairs keep the order of the figures' own list, so comparing two vectors compares the
    // counts right answer by right answer, and a failure prints the numbers.
    std::vector<std::pair<qint64, qint64>> pairs;
    for (const FirstAnswers& answers : figures.firstAnswers)
        pairs.emplace_back(answers.asked, answers.right);
    return pairs;
}

// The text may carry an offset: 2026-12-10T14:00:00+01:00 becomes 13:00 universal time. The
// periods \"from within a day\" and \"in another zone\" are therefore the same moment written in
// two ways.
QDateTime utc(const char* moment) {
    return QDateTime::fromString(QString::fromLatin1(moment), Qt::ISODateWithMs).toUTC();
}

// Takes the end, the questions, the right answers, the reflection and the grade. The start is the
// same for all rows, even those ending in 1999, because the figures compared here place a series
// by its end.
const char* const insertSeries =
    "INSERT INTO orbelune.series(uuid, started_at, ended_at, mode, questions, \"right\", wrong, "
    "abandons, reflection_s, grade) VALUES (gen_random_uuid(), '2026-12-01T00:00:00Z', $1, 1, $2, "
    "$3, 1, 0, $4, $5)";

// What the teacher's view shows of a class over a period, as text the test can compare: each
// student's line, the series' totals and the rows set aside.
std::string shown(const QList<StudentSummary>& students, const ProgressionTotals& totals,
                  qint64 setAside) {
    // Seventeen significant digits tell any two different doubles apart, so equal text means equal
    // averages, with no tolerance. An absent value reads \"none\", which cannot be taken for an
    // average of 0.
    const auto number = [](const std::optional<double>& value) {
        return value ? QString::number(*value, 'g', 17) : QStringLiteral("none");
    };
    QString out;
    // Lines follow the order of the list, so the two sides agree only if they also sort the
    // students alike; the row-by-row query sorts by role.
    for (const StudentSummary& s : students)
        out += QStringLiteral("%1: %2 series, %3 questions, %4%% right first, grade %5, %6 s, "
                              "last %7\n")
                   .arg(s.name)
                   .arg(s.series)
                   .arg(s.questions)
                   .arg(number(s.firstRightPercent), number(s.averageGrade),
                        number(s.averageReflection),
                        s.lastPractice ? s.lastPractice->toString(Qt::ISODateWithMs)
                                       : QStringLiteral("never"));
    // These totals are the class's own and are not added up from the lines above. They may differ
    // from them: a series of no questions counts in the totals but not in its student's line.
    out += QStringLiteral("totals: %1 series, %2 questions, %3 right, %4 wrong, %5 abandons; %6 "
                          "set aside")
               .arg(totals.series)
               .arg(totals.questions)
               .arg(totals.right)
               .arg(totals.wrong)
               .arg(totals.abandons)
               .arg(setAside);
    return out.toStdString();
}

// Null, text that is no number, NaN and the infinities all become none. A NaN grade among a
// student's series makes the server's average NaN, and the line then shows no grade.
std::optional<double> numberOrNone(const ServerRows& rows, int row, int column) {
    bool number = false;
    const double value = rows.text(row, column).toDouble(&number);
    return !rows.isNull(row, column) && number && std::isfinite(value) ? std::optional(value)
                                                                       : std::nullopt;
}

// The same counted row by row, as the view read it before the server kept the series' sums:
// every series of the period, each student's last question, the rows outside the moments rows
// may hold, and over all of time every question.
std::string shownRowByRow(ClassConnection& connection, const QString& className,
                          const std::optional<QDateTime>& from) {
    // In order: the class, the period's start, the last moment, and whether there is no period.
    // The start is never below the earliest moment, which also serves as the start when no period
    // is given.
    const QVariantList values = {
        className,
        from ? std::max(*from, QDateTime::fromMSecsSinceEpoch(RowLimits::earliestMsSinceEpoch,
                                                              QTimeZone::utc()))
                   .toUTC()
                   .toString(Qt::ISODateWithMs)
             : QString::fromUtf8(RowLimits::earliestMoment),
        QString::fromUtf8(RowLimits::latestMoment), !from};
    // Each lateral subquery gives one line per student, so a student without rows still appears
    // with zeros, and questions are not multiplied by series as one join would do. A question left
    // open without any answer is not in the percentage: of one right at once, one right after an
    // error and one untouched, 1 of 2 is right first, 50%. Reflection is seconds per question: 40
    // s and 35 s over two series of 10 questions give 3.75. The last question has no lower bound,
    // so it may be older than the period.
    const ServerRows lines = connection.run(
        "SELECT s.role, g.series, q.questions, 100.0 * q.first_right / nullif(q.answered, 0), "
        "g.grade, g.reflection, (extract(epoch FROM l.last) * 1000)::bigint FROM "
        "orbelune.students s CROSS JOIN LATERAL (SELECT count(*) AS questions, count(*) FILTER "
        "(WHERE outcome = 'right' AND wrong_answers = '') AS first_right, count(*) FILTER (WHERE "
        "outcome <> 'open' OR wrong_answers <> '') AS answered FROM orbelune.questions WHERE "
        "student = s.role AND ($4 OR asked_at BETWEEN $2 AND $3)) q CROSS JOIN LATERAL (SELECT "
        "count(*) AS series, avg(grade) AS grade, sum(reflection_s)::float8 / "
        "nullif(sum(questions), 0) AS reflection FROM orbelune.series WHERE student = s.role AND "
        "ended_at >= $2 AND ended_at <= $3 AND questions > 0) g CROSS JOIN LATERAL (SELECT "
        "max(asked_at) AS last FROM orbelune.questions WHERE student = s.role AND asked_at <= $3) "
        "l WHERE s.class = $1 ORDER BY s.role",
        values);
    QList<StudentSummary> students;
    for (int row = 0; row < lines.count(); ++row) {
        StudentSummary s;
        s.name = lines.text(row, 0);
        s.series = lines.text(row, 1).toLongLong();
        s.questions = lines.text(row, 2).toLongLong();
        s.firstRightPercent = numberOrNone(lines, row, 3);
        s.averageGrade = numberOrNone(lines, row, 4);
        s.averageReflection = numberOrNone(lines, row, 5);
        // A null here means the student has no question up to the last moment, and leaves
        // lastPractice empty, shown as \"never\". Converting it regardless would give 1970.
        if (!lines.isNull(row, 6))
            s.lastPractice =
                QDateTime::fromMSecsSinceEpoch(lines.text(row, 6).toLongLong(), QTimeZone::utc());
        students.append(s);
    }
    // Series of no questions are kept here, unlike in the students' lines. The last column counts
    // rows set aside: series outside the moments whatever the period, questions outside them only
    // when a period is given, since over all of time they count by their answers. A series with no
    // end satisfies none of these comparisons, so it is neither summed nor set aside. The
    // aggregate gives one row even for a class with no series.
    const ServerRows sums = connection.run(
        "SELECT count(*), coalesce(sum(x.questions), 0), coalesce(sum(x.\"right\"), 0), "
        "coalesce(sum(x.wrong), 0), coalesce(sum(x.abandons), 0), (SELECT count(*) FROM "
        "orbelune.series y JOIN orbelune.students t ON t.role = y.student AND t.class = $1 WHERE "
        "y.ended_at < $5 OR y.ended_at > $3) + (SELECT count(*) FROM orbelune.questions y JOIN "
        "orbelune.students t ON t.role = y.student AND t.class = $1 WHERE NOT $4 AND (y.asked_at "
        "< $5 OR y.asked_at > $3)) FROM orbelune.students s JOIN orbelune.series x ON x.student "
        "= s.role AND x.ended_at >= $2 AND x.ended_at <= $3 WHERE s.class = $1",
        values + QVariantList{QString::fromUtf8(RowLimits::earliestMoment)});
    ProgressionTotals totals;
    // The pointers follow the order of the query's first five columns; a change to one must be
    // made to the other.
    qint64* const fields[] = {&totals.series, &totals.questions, &totals.right, &totals.wrong,
                              &totals.abandons};
    for (int column = 0; column < 5; ++column)
        *fields[column] = sums.text(0, column).toLongLong();
    return shown(students, totals, sums.text(0, 5).toLongLong());
}

// The view's figures as the reader reads them now.
std::string shownFromSums(ClassReader& reader, const QString& className,
                          const std::optional<QDateTime>& from) {
    // Joins two calls of the reader in one text: the totals and the rows set aside come from
    // classFigures, the lines from students. A change followed by only one of the two tables
    // behind them thus shows as a difference.
    const ProgressionFigures figures = reader.classFigures(className, from);
    return shown(reader.students(className, from), figures.totals, figures.setAside);
}

} // namespace

// The changes build on one another, and after each one the class, its list of students and alice
// alone are compared over each period. Counting a day's sums whole when the period starts inside
// that day, or missing a change, makes the two sides differ.
TEST_F(ClassSums, APeriodsFiguresAreTheQuestionsCountedOneByOne) {
    // Questions on either side of midnights (universal time) and of the periods' starts, and at
    // the last moment a row may hold.
    const auto alice = as("alice");
    const auto bob = as("bob");
    const auto carol = as("carol");
    // The connections are borrowed from the three owners above, which outlive the array. Moments
    // written with an offset fall on their day in universal time: bob's 2026-12-31T23:00:00-02:00
    // is 01:00 on 1 January 2027.
    const struct Question {
        ClassConnection* who;
        const char* at;
        int expected;
        const char* wrong;
        const char* outcome;
    } questions[] = {
        {alice.get(), "2026-12-09T23:59:59.999Z", 3, "", "right"},
        {alice.get(), "2026-12-10T00:00:00.000Z", 3, "5", "right"},
        {alice.get(), "2026-12-10T12:59:59.999Z", 4, "", "abandoned"},
        {alice.get(), "2026-12-10T13:00:00.000Z", 4, "", "right"},
        {alice.get(), "2026-12-10T23:59:59.999Z", 5, "1,2", "open"},
        {alice.get(), "2026-12-11T00:00:00.000Z", 5, "", "open"},
        {alice.get(), "2026-12-20T08:00:00+01:00", 6, "", "right"},
        {bob.get(), "2026-12-10T06:00:00Z", 3, "", "right"},
        {bob.get(), "2026-12-31T23:00:00-02:00", 7, "2", "abandoned"},
        {bob.get(), "2099-12-31T23:59:59.999Z", 8, "", "right"},
        {bob.get(), "2100-01-01T00:00:00Z", 9, "", "right"},
        {carol.get(), "2026-12-15T00:00:00Z", 3, "", "right"},
    };
    for (const Question& q : questions)
        q.who->run(insertQuestion, {q.at, q.expected, q.wrong, q.outcome});

    // The changes need the administrator, as students may not remove their questions. The reading
    // goes through durand, a teacher, so it passes by the same rights as the real view.
    ClassConnection admin(server.connection());
    const auto durand = as("durand");
    ClassReader reader(*durand);
    // Order matters: each statement finds its rows by the moments the previous ones left. Between
    // them they alter what a sum is keyed by: the outcome, the day and the student, and the
    // removal of several goes over several days and both students in one statement.
    const struct Change {
        const char* what;
        const char* sql; // as the administrator; none: the rows as sent
    } changes[] = {
        {"as sent", nullptr},
        {"an outcome changed", "UPDATE orbelune.questions SET outcome = 'abandoned' WHERE "
                               "asked_at = '2026-12-10T13:00:00Z'"},
        {"a question moved past midnight", "UPDATE orbelune.questions SET asked_at = "
                                           "'2026-12-11T00:00:01Z' WHERE asked_at = "
                                           "'2026-12-10T23:59:59.999Z'"},
        {"a question given to another student", "UPDATE orbelune.questions SET student = 'bob' "
                                                "WHERE asked_at = '2026-12-10T00:00:00Z'"},
        {"a student's question removed", "DELETE FROM orbelune.questions WHERE asked_at = "
                                         "'2026-12-10T06:00:00Z'"},
        {"several removed at once", "DELETE FROM orbelune.questions WHERE asked_at >= "
                                    "'2026-12-20T00:00:00Z' AND asked_at < '2100-01-01'"},
    };
    // The starts at 13:00 and 23:59:59.999 cut a day in two, so part of it must be left out: from
    // 13:00, alice's question at 12:59:59.999 is out and the one at 13:00:00.000 is in. The start
    // after the last moment leaves an empty range, where the figures must be zero.
    const struct Period {
        const char* what;
        const char* from;
    } periods[] = {
        {"from a midnight", "2026-12-10T00:00:00Z"},
        {"from just after a midnight", "2026-12-10T00:00:00.001Z"},
        {"from within a day", "2026-12-10T13:00:00Z"},
        {"from within a day, in another zone", "2026-12-10T14:00:00+01:00"},
        {"from just before a midnight", "2026-12-10T23:59:59.999Z"},
        {"from before the first moment rows hold", "1990-06-01T12:00:00Z"},
        {"from the last day rows hold", "2099-12-31T23:59:59.999Z"},
        {"from after the last moment", "2100-01-01T00:00:00.001Z"},
    };
    // One reader serves all the changes, so a figure it kept from before a change would show as a
    // difference.
    for (const Change& change : changes) {
        if (change.sql)
            admin.run(change.sql);
        for (const Period& p : periods) {
            const QDateTime from = utc(p.from);
            SCOPED_TRACE(std::string(change.what) + ", " + p.what);
            qint64 questionsCounted = 0;
            const ProgressionFigures expected =
                countedOneByOne(*durand, "3A", from, false, &questionsCounted);
            const ProgressionFigures figures = reader.classFigures("3A", from);
            EXPECT_EQ(firstAnswers(figures), firstAnswers(expected));
            EXPECT_EQ(figures.confusion, expected.confusion);

            const QList<StudentSummary> students = reader.students("3A", from);
            // Both students are listed even in periods where neither asked anything, and carol
            // never is. The ASSERT stops the test if not.
            ASSERT_EQ(students.size(), 2);
            qint64 questionsRead = 0;
            for (const StudentSummary& s : students)
                questionsRead += s.questions;
            // Compares the number of questions, which includes those still open with no answer.
            EXPECT_EQ(questionsRead, questionsCounted);

            // The class's figures stay the same when a question passes from alice to bob. Reading
            // alice alone shows whether the sums moved with it.
            const ProgressionFigures alices = reader.studentFigures("alice", from);
            const ProgressionFigures alicesOneByOne = countedOneByOne(*durand, "alice", from, true);
            EXPECT_EQ(firstAnswers(alices), firstAnswers(alicesOneByOne));
            EXPECT_EQ(alices.confusion, alicesOneByOne.confusion);
        }
        // Over all of time, the counts kept by answer follow the changes too.
        const ProgressionFigures everything = reader.classFigures("3A", std::nullopt);
        // The start of 1990 is raised to the earliest moment, so this counts all of the class's
        // questions. That holds because the server's checks are on in this test and no question
        // lies outside the moments.
        const ProgressionFigures expected =
            countedOneByOne(*durand, "3A", utc("1990-01-01T00:00:00Z"));
        EXPECT_EQ(firstAnswers(everything), firstAnswers(expected)) << change.what;
        EXPECT_EQ(everything.confusion, expected.confusion) << change.what;
    }
}

// One question per student on different days, so the list of students a role sees in the sums
// tells exactly whose rows it may read.
TEST_F(ClassSums, EachRoleReadsOnlyTheSumsItMay) {
    const auto alice = as("alice");
    const auto bob = as("bob");
    const auto carol = as("carol");
    alice->run(insertQuestion, {"2026-12-10T08:00:00Z", 3, "", "right"});
    bob->run(insertQuestion, {"2026-12-11T08:00:00Z", 4, "", "right"});
    carol->run(insertQuestion, {"2026-12-12T08:00:00Z", 5, "", "right"});
    // DISTINCT with an order makes the text the same whatever order the server returns rows in.
    const char* const who = "SELECT string_agg(DISTINCT student, ',' ORDER BY student) FROM "
                            "orbelune.daily_counts";
    const struct Reader {
        const char* role;
        const char* sees;
    } readers[] = {
        {"alice", "alice"},      {"bob", "bob"},      {"carol", "carol"},
        {"durand", "alice,bob"}, {"martin", "carol"},
    };
    for (const Reader& r : readers)
        EXPECT_EQ(as(r.role)->value(who), r.sees) << r.role;
    // Nobody writes there but the server's triggers.
    for (const char* role : {"alice", "durand"}) {
        // The row names alice, and alice herself is refused: having the right to read a sum gives
        // none to write it.
        EXPECT_THROW(as(role)->run("INSERT INTO orbelune.daily_counts VALUES ('alice', "
                                   "'2026-12-10', 3, '', 'right', 1000)"),
                     ServerFailure)
            << role;
        // Row-level security by itself would let an UPDATE pass while touching no row. A failure
        // is expected instead, so the role must lack the right to the statement altogether.
        EXPECT_THROW(as(role)->run("UPDATE orbelune.daily_counts SET questions = 1000"),
                     ServerFailure)
            << role;
    }
    // A student may still not change or remove their questions, so cannot move the sums so.
    EXPECT_THROW(alice->run("DELETE FROM orbelune.questions"), ServerFailure);
    // Read as the administrator, who sees all three students: one question each, and nothing left
    // by the refused writes.
    EXPECT_EQ(ClassConnection(server.connection())
                  .value("SELECT sum(questions) FROM orbelune.daily_counts"),
              "3");
}

// A server of the version before, with questions already there: the step to the sums adds them
// up once, and the counts over all of time are brought to the questions as they are.
TEST_F(ClassSums, TheQuestionsAlreadyThereAreSummedOnceByTheMigration) {
    // The classes laid out by SetUp come with the current schema, so the test starts again from an
    // empty server to build the older one.
    ASSERT_EQ(server.startEmpty(), QString());
    ClassConnection admin(server.connection());
    // The call returns the version it found: 0 on an empty server here, then 5 when the remaining
    // steps are run below.
    ASSERT_EQ(ClassSchema::migrate(admin, 5), 0);
    // The student is a parameter here, because the administrator sends the rows and they would not
    // otherwise fall to alice or bob.
    const char* const insertFor =
        "INSERT INTO orbelune.questions(uuid, series_uuid, student, asked_at, mode, tonic, "
        "major, expected, wrong_answers, outcome, replays) VALUES (gen_random_uuid(), "
        "gen_random_uuid(), $1, $2, 1, 47, true, $3, '', 'right', 0)";
    admin.run(insertFor, {"alice", "2026-12-09T23:59:59Z", 3});
    admin.run(insertFor, {"alice", "2026-12-10T00:00:00Z", 3});
    // 18:00 at eight hours behind is 02:00 on the 11th in universal time. The expected text has
    // this question on 2026-12-11, so a migration using local days would fail.
    admin.run(insertFor, {"alice", "2026-12-10T18:00:00-08:00", 3});
    admin.run(insertFor, {"bob", "2026-12-10T12:00:00Z", 4});
    // Removed before the step: the counts of version 5 kept it.
    admin.run("DELETE FROM orbelune.questions WHERE student = 'bob'");
    ASSERT_EQ(ClassSchema::migrate(admin), 5);
    EXPECT_EQ(admin.value("SELECT string_agg(student || ' ' || day || ' ' || expected || ' ' || "
                          "questions, '; ' ORDER BY student, day) FROM orbelune.daily_counts"),
              "alice 2026-12-09 3 1; alice 2026-12-10 3 1; alice 2026-12-11 3 1");
    // Alice's three questions have the same answer and make one line of 3. Bob's line must be
    // gone: his only question was removed while the counts still held it.
    EXPECT_EQ(admin.value("SELECT string_agg(student || ' ' || questions, '; ') FROM "
                          "orbelune.answer_counts"),
              "alice 3");
}

// The series of a class over every period, and what the view shows over all of time: the same
// read from the sums as counted row by row, whatever is inserted, changed or removed, hostile
// rows included (moments outside those rows may hold, grades that are not numbers).
TEST_F(ClassSums, ThePeriodsSeriesAreTheSeriesCountedRowByRow) {
    // With the checks on, the server would refuse the rows this test is about, so they are taken
    // off before any student sends one.
    ClassConnection admin(server.connection());
    admin.run("ALTER TABLE orbelune.questions DROP CONSTRAINT questions_within_limits");
    admin.run("ALTER TABLE orbelune.series DROP CONSTRAINT series_within_limits");
    const auto alice = as("alice");
    const auto bob = as("bob");
    const auto carol = as("carol");
    // Covers what a sum can get wrong: ends on either side of midnight, no end, an end at infinity
    // or in 1999, no questions, and a grade or reflection that is missing. A missing reflection is
    // not 0: it leaves a series that a student's progression cannot list.
    const struct Series {
        ClassConnection* who;
        const char* endedAt; // none: a series never ended
        int questions;
        int right;
        std::optional<int> reflection;
        const char* grade; // none: no grade
    } series[] = {
        {alice.get(), "2026-12-09T23:59:59.999Z", 10, 8, 40, "16"},
        {alice.get(), "2026-12-10T00:00:00.000Z", 10, 7, 35, "10.39"},
        {alice.get(), "2026-12-10T12:59:59.999Z", 5, 5, std::nullopt, "20"},
        {alice.get(), "2026-12-10T13:00:00.000Z", 0, 0, 0, nullptr},
        {alice.get(), "2026-12-10T23:59:59.999Z", 10, 3, 61, "6.25"},
        {alice.get(), "2026-12-11T00:00:00.000Z", 10, 9, 20, "18.5"},
        {alice.get(), "2026-12-20T08:00:00+01:00", 10, 10, 22, nullptr},
        {alice.get(), nullptr, 3, 1, 9, "6"},
        {bob.get(), "2026-12-10T06:00:00Z", 10, 6, 50, "12"},
        {bob.get(), "2026-12-31T23:00:00-02:00", 10, 4, 45, "NaN"},
        {bob.get(), "2099-12-31T23:59:59.999Z", 10, 10, 30, "20"},
        {bob.get(), "2100-01-01T00:00:00Z", 10, 10, 30, "19"},
        {bob.get(), "2100-01-01T00:00:00.001Z", 10, 10, 30, "18"},
        {bob.get(), "infinity", 10, 10, 30, "17"},
        {bob.get(), "1999-12-31T23:59:59.999Z", 10, 10, 30, "Infinity"},
        {carol.get(), "2026-12-15T00:00:00Z", 10, 9, 25, "18"},
    };
    // An absent value is sent as SQL null through an empty QVariant, not as 0 or an empty text.
    // The moments and grades go as text, which lets \"infinity\" and \"NaN\" reach the server.
    for (const Series& x : series)
        x.who->run(insertSeries, {x.endedAt ? QVariant(x.endedAt) : QVariant(), x.questions,
                                  x.right, x.reflection ? QVariant(*x.reflection) : QVariant(),
                                  x.grade ? QVariant(x.grade) : QVariant()});
    // The first element is spelled as a pair because it gives the list its type; the others
    // convert to it. The questions on 13 December at 23:59:59.999 and 14 December at midnight lie
    // on either side of the start of a week, which the weekly sums must not mix.
    for (const auto& [who, at] : {std::pair{alice.get(), "2026-12-10T09:00:00Z"},
                                  {alice.get(), "2026-12-20T07:59:00+01:00"},
                                  {alice.get(), "2026-12-13T23:59:59.999Z"},
                                  {alice.get(), "2026-12-14T00:00:00Z"},
                                  {bob.get(), "2099-12-28T00:00:00Z"},
                                  {bob.get(), "2100-01-01T00:00:00Z"},
                                  {bob.get(), "2099-12-31T23:00:00Z"},
                                  {bob.get(), "2100-01-01T00:00:00.001Z"},
                                  {bob.get(), "1999-06-01T00:00:00Z"},
                                  {carol.get(), "2026-12-15T00:00:00Z"}})
        who->run(insertQuestion, {at, 3, "", "right"});

    const auto durand = as("durand");
    const auto martin = as("martin");
    ClassReader durands(*durand);
    ClassReader martins(*martin);
    // Each teacher has their own connection for both readings, so the two sides are under the same
    // rights. None of the changes below touches carol's rows, so the 4B figures must stay as they
    // are throughout.
    const struct Teacher {
        const char* className;
        ClassConnection* connection;
        ClassReader* reader;
    } teachers[] = {{"3A", durand.get(), &durands}, {"4B", martin.get(), &martins}};
    // Each change applies to what the previous ones left. Some cannot be followed by subtraction
    // alone: taking NaN out of a sum that had absorbed it leaves NaN, though bob's average must
    // become a number again. Likewise, when alice's last question goes, her last practice must
    // fall back to the one of 14 December at midnight, which has to be looked for.
    const struct Change {
        const char* what;
        const char* sql; // as the administrator; none: the rows as sent
    } changes[] = {
        {"as sent", nullptr},
        {"a grade changed", "UPDATE orbelune.series SET grade = 7.25 WHERE ended_at = "
                            "'2026-12-10T00:00:00Z'"},
        {"a series moved past midnight", "UPDATE orbelune.series SET ended_at = "
                                         "'2026-12-11T00:00:01Z' WHERE ended_at = "
                                         "'2026-12-10T23:59:59.999Z'"},
        {"a series given to another student", "UPDATE orbelune.series SET student = 'bob' WHERE "
                                              "ended_at = '2026-12-10T12:59:59.999Z'"},
        {"a series' questions taken away", "UPDATE orbelune.series SET questions = 0 WHERE "
                                           "ended_at = '2026-12-11T00:00:00Z'"},
        {"a grade that is not a number removed", "DELETE FROM orbelune.series WHERE grade = "
                                                 "'NaN'"},
        {"a series moved past the last moment", "UPDATE orbelune.series SET ended_at = "
                                                "'2100-01-02T00:00:00Z' WHERE ended_at = "
                                                "'2099-12-31T23:59:59.999Z'"},
        {"a series moved back within the moments", "UPDATE orbelune.series SET ended_at = "
                                                   "'2026-12-12T10:00:00Z' WHERE ended_at = "
                                                   "'infinity'"},
        {"the last question removed", "DELETE FROM orbelune.questions WHERE asked_at = "
                                      "'2026-12-20T07:59:00+01:00'"},
        {"a question moved past the last moment", "UPDATE orbelune.questions SET asked_at = "
                                                  "'infinity' WHERE asked_at = "
                                                  "'2099-12-31T23:00:00Z'"},
        {"several series removed at once", "DELETE FROM orbelune.series WHERE ended_at >= "
                                           "'2026-12-10T00:00:00Z' AND ended_at < '2026-12-12'"},
        {"a student's series all removed", "DELETE FROM orbelune.series WHERE student = "
                                           "'alice'"},
        {"and her questions", "DELETE FROM orbelune.questions WHERE student = 'alice'"},
    };
    // Beyond the day edges, these starts fall on and just before a Monday, where a reading may
    // pass from days' sums to weeks' sums, and in the last week and at the last moment rows may
    // hold.
    const struct Period {
        const char* what;
        std::optional<QDateTime> from;
    } periods[] = {
        {"all of time", std::nullopt},
        {"from a midnight", utc("2026-12-10T00:00:00Z")},
        {"from just after a midnight", utc("2026-12-10T00:00:00.001Z")},
        {"from within a day", utc("2026-12-10T13:00:00Z")},
        {"from within a day, in another zone", utc("2026-12-10T14:00:00+01:00")},
        {"from just before a midnight", utc("2026-12-10T23:59:59.999Z")},
        {"from before the first moment rows hold", utc("1990-06-01T12:00:00Z")},
        {"from just before a Monday", utc("2026-12-13T23:59:59.999Z")},
        {"from a Monday's midnight", utc("2026-12-14T00:00:00Z")},
        {"from the last Monday rows hold", utc("2099-12-28T00:00:00Z")},
        {"from the last day rows hold", utc("2099-12-31T23:59:59.999Z")},
        {"from the last moment", utc("2100-01-01T00:00:00Z")},
        {"from after the last moment", utc("2100-01-01T00:00:00.001Z")},
    };
    for (const Change& change : changes) {
        if (change.sql)
            admin.run(change.sql);
        for (const Period& p : periods) {
            SCOPED_TRACE(std::string(change.what) + ", " + p.what);
            // Compares the whole view as one text, so a failure prints the lines of both sides
            // together.
            for (const Teacher& t : teachers)
                EXPECT_EQ(shownFromSums(*t.reader, QString::fromLatin1(t.className), p.from),
                          shownRowByRow(*t.connection, QString::fromLatin1(t.className), p.from))
                    << t.className;
            // The class's answers, read from the weeks' and days' sums.
            if (p.from) {
                // Only with a period: over all of time the reader also counts questions outside
                // the moments, which countedOneByOne leaves out, and the two would rightly differ.
                const ProgressionFigures answers =
                    durands.classFigures(QStringLiteral("3A"), p.from);
                const ProgressionFigures oneByOne = countedOneByOne(*durand, "3A", *p.from);
                EXPECT_EQ(firstAnswers(answers), firstAnswers(oneByOne));
                EXPECT_EQ(answers.confusion, oneByOne.confusion);
            }
            // A student's progression sets aside their rows outside the moments, as the class's
            // figures do, and the series it cannot list.
            const QString since =
                p.from
                    ? std::max(*p.from, utc(RowLimits::earliestMoment)).toString(Qt::ISODateWithMs)
                    : QString::fromUtf8(RowLimits::earliestMoment);
            // Three counts are added: series outside the moments, questions outside them when
            // there is a period, and series within the period that lack a reflection or whose
            // grade is not finite. PostgreSQL sorts NaN above Infinity, so NaN fails the upper
            // test and is counted. Once alice's series of 12:59:59.999 is given to bob, its
            // missing reflection adds one to his count from midnight of the 10th, but none from
            // 13:00.
            EXPECT_EQ(
                durands.studentFigures(QStringLiteral("bob"), p.from).setAside,
                durand
                    ->value("SELECT (SELECT count(*) FROM orbelune.series WHERE student = 'bob' "
                            "AND (ended_at < $1 OR ended_at > $2)) + (SELECT count(*) FROM "
                            "orbelune.questions WHERE student = 'bob' AND $3 AND (asked_at < $1 "
                            "OR asked_at > $2)) + (SELECT count(*) FROM orbelune.series WHERE "
                            "student = 'bob' AND ended_at >= $4 AND ended_at <= $2 AND questions "
                            "> 0 AND (reflection_s IS NULL OR NOT (grade IS NULL OR grade > "
                            "'-Infinity' AND grade < 'Infinity')))",
                            {QString::fromUtf8(RowLimits::earliestMoment),
                             QString::fromUtf8(RowLimits::latestMoment), p.from.has_value(), since})
                    .toLongLong());
        }
    }
}

// A server of the version before, with series and questions already there, hostile ones
// included: the step to the series' sums adds them up once, and what is sent after it is added
// to them.
TEST_F(ClassSums, TheSeriesAlreadyThereAreSummedOnceByTheMigration) {
    ASSERT_EQ(server.startEmpty(), QString());
    ClassConnection admin(server.connection());
    // Stops at version 6, before the series' sums, so that the rows below are there when the next
    // step runs. The return value is the version found.
    ASSERT_EQ(ClassSchema::migrate(admin, 6), 0);
    // The class and its students are entered by hand, as the server was started empty; the reader
    // lists students by class and would otherwise show nobody.
    admin.run("INSERT INTO orbelune.classes(name) VALUES ('3A')");
    admin.run("INSERT INTO orbelune.students(role, class) VALUES ('alice', '3A'), ('bob', '3A')");
    admin.run("ALTER TABLE orbelune.series DROP CONSTRAINT series_within_limits");
    const char* const seriesFor =
        "INSERT INTO orbelune.series(uuid, student, started_at, ended_at, mode, questions, "
        "\"right\", wrong, abandons, reflection_s, grade) VALUES (gen_random_uuid(), $1, "
        "'2026-12-01T00:00:00Z', $2, 1, 10, $3, 1, 0, 30, $4)";
    admin.run(seriesFor, {"alice", "2026-12-09T23:59:59Z", 8, "16"});
    admin.run(seriesFor, {"alice", "2026-12-10T00:00:00Z", 7, "10.39"});
    // In universal time this ends at 02:00 on the 11th, the day expected below. Its grade is NaN,
    // but its 9 right answers are still summed.
    admin.run(seriesFor, {"alice", "2026-12-10T18:00:00-08:00", 9, "NaN"});
    // A series at infinity has no line among the days expected below, yet the reader must still
    // report it as set aside, as the comparison at the end checks.
    admin.run(seriesFor, {"alice", "infinity", 9, "18"});
    admin.run(seriesFor, {"bob", "2026-12-10T12:00:00Z", 4, "8"});
    admin.run(seriesFor, {"bob", "2026-12-11T12:00:00Z", 5, "9"});
    // Bob's question falls on the 11th, where his only series is removed next. That day keeps a
    // line of no series and one question, \"bob 2026-12-11 0 0 1\".
    admin.run("INSERT INTO orbelune.questions(uuid, series_uuid, student, asked_at, mode, tonic, "
              "major, expected, wrong_answers, outcome, replays) VALUES (gen_random_uuid(), "
              "gen_random_uuid(), 'alice', '2026-12-10T08:00:00Z', 1, 47, true, 3, '', 'right', "
              "0), (gen_random_uuid(), gen_random_uuid(), 'bob', '2026-12-11T08:00:00Z', 1, 47, "
              "true, 4, '2', 'right', 0)");
    // Removed before the step: nothing of it is summed.
    admin.run("DELETE FROM orbelune.series WHERE ended_at = '2026-12-11T12:00:00Z'");
    ASSERT_EQ(ClassSchema::migrate(admin), 6);
    // Each day: its series, their right answers, its questions.
    EXPECT_EQ(admin.value("SELECT string_agg(student || ' ' || day || ' ' || series || ' ' || "
                          "\"right\" || ' ' || asked, '; ' ORDER BY student, day) FROM "
                          "orbelune.student_days"),
              "alice 2026-12-09 1 8 0; alice 2026-12-10 1 7 1; alice 2026-12-11 1 9 0; "
              "bob 2026-12-10 1 4 0; bob 2026-12-11 0 0 1");

    // Reads as the administrator on both sides: the migration is tested here, not the rights of a
    // role.
    ClassReader reader(admin);
    // All of time, a start inside a day that must be cut, and a start at midnight where the day is
    // taken whole.
    const std::optional<QDateTime> periods[] = {std::nullopt, utc("2026-12-10T06:00:00Z"),
                                                utc("2026-12-10T00:00:00Z")};
    // The second pass sends bob another series on the 10th, a day already summed by the migration.
    // It must be added to that day's line, making two series, and not replace it or be lost.
    for (const char* step : {"migrated", "a series sent after"}) {
        if (std::string(step) != "migrated")
            admin.run(seriesFor, {"bob", "2026-12-10T13:00:00Z", 6, "12.5"});
        for (const std::optional<QDateTime>& from : periods)
            EXPECT_EQ(shownFromSums(reader, QStringLiteral("3A"), from),
                      shownRowByRow(admin, QStringLiteral("3A"), from))
                << step << ", from " << (from ? from->toString(Qt::ISODate).toStdString() : "ever");
    }
}

// The series' sums and each student's totals under row-level security: a student reads their
// own, a teacher their classes' students', whatever rows another student sends, and nobody
// writes there but the server's triggers.
TEST_F(ClassSums, EachRoleReadsOnlyTheSeriesSumsItMay) {
    const auto alice = as("alice");
    const auto bob = as("bob");
    const auto carol = as("carol");
    alice->run(insertSeries, {"2026-12-10T08:00:00Z", 10, 8, 30, "16"});
    bob->run(insertSeries, {"2026-12-11T08:00:00Z", 10, 6, 30, "12"});
    carol->run(insertSeries, {"2026-12-12T08:00:00Z", 10, 9, 30, "18"});
    alice->run(insertQuestion, {"2026-12-10T08:00:00Z", 3, "", "right"});
    bob->run(insertQuestion, {"2026-12-11T08:00:00Z", 4, "", "right"});
    carol->run(insertQuestion, {"2026-12-12T08:00:00Z", 5, "", "right"});
    // Another student's rows: bob sends a series under the identifier of alice's, and tries to
    // write one under her name.
    ClassConnection admin(server.connection());
    // Read as the administrator, since the identifier is needed to send bob's row under it.
    const QString alicesSeries =
        admin.value("SELECT uuid FROM orbelune.series WHERE student = 'alice'");
    // The server takes this row as bob's own: an identifier may be shared by two students. It has
    // 0 right answers, so had it reached alice's sums, her line would no longer read 1 series and
    // 8 right.
    bob->run("INSERT INTO orbelune.series(uuid, started_at, ended_at, mode, questions, \"right\", "
             "wrong, abandons, reflection_s, grade) VALUES ($1, '2026-12-10T07:00:00Z', "
             "'2026-12-10T08:00:00Z', 1, 10, 0, 10, 0, 30, 0)",
             {alicesSeries});
    // Naming another student in the row is refused, so it must add nothing to the sums read below.
    EXPECT_THROW(bob->run("INSERT INTO orbelune.series(uuid, student, started_at, ended_at, mode, "
                          "questions, \"right\", wrong, abandons, reflection_s, grade) VALUES "
                          "(gen_random_uuid(), 'alice', '2026-12-10T07:00:00Z', "
                          "'2026-12-10T08:00:00Z', 1, 10, 0, 10, 0, 30, 0)"),
                 ServerFailure);
    // Bob's two series show the difference between the tables: two lines by day, 0 and 6 right,
    // but one line of totals, 2 series and 6 right, with his single question. A teacher's text is
    // that of their students joined together.
    const struct Reader {
        const char* role;
        const char* days;   // student, series, right answers
        const char* totals; // the same, and the questions
        const char* weeks;  // student, right answer
    } readers[] = {
        {"alice", "alice 1 8", "alice 1 8 1", "alice 3"},
        {"bob", "bob 1 0,bob 1 6", "bob 2 6 1", "bob 4"},
        {"carol", "carol 1 9", "carol 1 9 1", "carol 5"},
        {"durand", "alice 1 8,bob 1 0,bob 1 6", "alice 1 8 1,bob 2 6 1", "alice 3,bob 4"},
        {"martin", "carol 1 9", "carol 1 9 1", "carol 5"},
    };
    for (const Reader& r : readers) {
        const auto reader = as(r.role);
        // Ordering by day as well as student puts bob's series of the 10th, with 0 right, before
        // the one of the 11th, with 6.
        EXPECT_EQ(reader->value("SELECT string_agg(student || ' ' || series || ' ' || \"right\", "
                                "',' ORDER BY student, day) FROM orbelune.student_days"),
                  r.days)
            << r.role;
        EXPECT_EQ(reader->value("SELECT string_agg(student || ' ' || series || ' ' || \"right\" "
                                "|| ' ' || asked, ',' ORDER BY student) FROM "
                                "orbelune.student_totals"),
                  r.totals)
            << r.role;
        // The answers' weeks: whose the role sees.
        EXPECT_EQ(reader->value("SELECT string_agg(student || ' ' || expected, ',' ORDER BY "
                                "student) FROM orbelune.weekly_counts"),
                  r.weeks)
            << r.role;
    }
    // A student and a teacher are both tried, and each of the three tables of sums, because the
    // right to read rows must not bring a right to change them.
    for (const char* role : {"alice", "durand"}) {
        // Each statement runs on a new connection, so one refusal cannot be the cause of the next.
        for (const char* write : {
                 "INSERT INTO orbelune.student_days(student, day, series, questions, \"right\", "
                 "wrong, abandons, counted, counted_questions, reflected, reflection, graded, "
                 "grades, odd_grades) VALUES ('alice', '2026-12-10', 9, 90, 90, 0, 0, 9, 90, 9, "
                 "90, 9, 180, 0)",
                 "UPDATE orbelune.student_days SET \"right\" = questions",
                 "DELETE FROM orbelune.student_days",
                 "INSERT INTO orbelune.student_totals(student, series) VALUES ('dave', 9)",
                 "UPDATE orbelune.student_totals SET \"right\" = questions",
                 "DELETE FROM orbelune.student_totals",
                 "INSERT INTO orbelune.weekly_counts VALUES ('alice', '2026-12-07', 3, '', "
                 "'right', 1000)",
                 "UPDATE orbelune.weekly_counts SET questions = 1000",
             })
            EXPECT_THROW(as(role)->run(write), ServerFailure) << role << ": " << write;
    }
    // 8 for alice, 6 and 0 for bob, and 9 for carol: the refused writes changed none of the
    // totals.
    EXPECT_EQ(admin.value("SELECT sum(\"right\") FROM orbelune.student_totals"), "23");
}
