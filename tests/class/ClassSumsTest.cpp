// The class's figures over a period read from the per-day sums the server keeps, against a real
// PostgreSQL server: the same as counting every question, whatever the period's edges and
// whatever was inserted, changed or removed, and each role reads only the sums it may.
#include "class/ClassReader.h"
#include "records/RowLimits.h"
#include "records/class/ClassConnection.h"
#include "records/class/ClassSchema.h"
#include "tests/support/PostgresServer.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

struct ClassSums : ::testing::Test {
    void SetUp() override {
        if (!PostgresServer::unavailable().isEmpty())
            GTEST_SKIP() << PostgresServer::unavailable().toStdString();
        ASSERT_EQ(server.startWithClasses(
                      {{"3A", {"alice", "bob"}, {"durand"}}, {"4B", {"carol"}, {"martin"}}}),
                  QString());
    }

    std::unique_ptr<ClassConnection> as(const QString& role) {
        return std::make_unique<ClassConnection>(server.connection(role) +
                                                 " password=" + role.toUtf8() + "-secret");
    }

    PostgresServer& server = PostgresServer::shared();
};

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
    if (questions)
        *questions = 0;
    for (int row = 0; row < rows.count(); ++row) {
        if (questions)
            *questions += rows.text(row, 3).toLongLong();
        EXPECT_TRUE(figures.countAnswers(rows.text(row, 0).toInt(), rows.text(row, 1),
                                         rows.text(row, 2), rows.text(row, 3).toLongLong()));
    }
    return figures;
}

// The first answers by right answer, as (asked, right) pairs that the test can compare.
std::vector<std::pair<qint64, qint64>> firstAnswers(const ProgressionFigures& figures) {
    std::vector<std::pair<qint64, qint64>> pairs;
    for (const FirstAnswers& answers : figures.firstAnswers)
        pairs.emplace_back(answers.asked, answers.right);
    return pairs;
}

QDateTime utc(const char* moment) {
    return QDateTime::fromString(QString::fromLatin1(moment), Qt::ISODateWithMs).toUTC();
}

} // namespace

TEST_F(ClassSums, APeriodsFiguresAreTheQuestionsCountedOneByOne) {
    // Questions on either side of midnights (universal time) and of the periods' starts, and at
    // the last moment a row may hold.
    const auto alice = as("alice");
    const auto bob = as("bob");
    const auto carol = as("carol");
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

    ClassConnection admin(server.connection());
    const auto durand = as("durand");
    ClassReader reader(*durand);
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
            ASSERT_EQ(students.size(), 2);
            qint64 questionsRead = 0;
            for (const StudentSummary& s : students)
                questionsRead += s.questions;
            EXPECT_EQ(questionsRead, questionsCounted);

            const ProgressionFigures alices = reader.studentFigures("alice", from);
            const ProgressionFigures alicesOneByOne = countedOneByOne(*durand, "alice", from, true);
            EXPECT_EQ(firstAnswers(alices), firstAnswers(alicesOneByOne));
            EXPECT_EQ(alices.confusion, alicesOneByOne.confusion);
        }
        // Over all of time, the counts kept by answer follow the changes too.
        const ProgressionFigures everything = reader.classFigures("3A", std::nullopt);
        const ProgressionFigures expected =
            countedOneByOne(*durand, "3A", utc("1990-01-01T00:00:00Z"));
        EXPECT_EQ(firstAnswers(everything), firstAnswers(expected)) << change.what;
        EXPECT_EQ(everything.confusion, expected.confusion) << change.what;
    }
}

TEST_F(ClassSums, EachRoleReadsOnlyTheSumsItMay) {
    const auto alice = as("alice");
    const auto bob = as("bob");
    const auto carol = as("carol");
    alice->run(insertQuestion, {"2026-12-10T08:00:00Z", 3, "", "right"});
    bob->run(insertQuestion, {"2026-12-11T08:00:00Z", 4, "", "right"});
    carol->run(insertQuestion, {"2026-12-12T08:00:00Z", 5, "", "right"});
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
        EXPECT_THROW(as(role)->run("INSERT INTO orbelune.daily_counts VALUES ('alice', "
                                   "'2026-12-10', 3, '', 'right', 1000)"),
                     ServerFailure)
            << role;
        EXPECT_THROW(as(role)->run("UPDATE orbelune.daily_counts SET questions = 1000"),
                     ServerFailure)
            << role;
    }
    // A student may still not change or remove their questions, so cannot move the sums so.
    EXPECT_THROW(alice->run("DELETE FROM orbelune.questions"), ServerFailure);
    EXPECT_EQ(ClassConnection(server.connection())
                  .value("SELECT sum(questions) FROM orbelune.daily_counts"),
              "3");
}

// A server of the version before, with questions already there: the step to the sums adds them
// up once, and the counts over all of time are brought to the questions as they are.
TEST_F(ClassSums, TheQuestionsAlreadyThereAreSummedOnceByTheMigration) {
    ASSERT_EQ(server.startEmpty(), QString());
    ClassConnection admin(server.connection());
    ASSERT_EQ(ClassSchema::migrate(admin, 5), 0);
    const char* const insertFor =
        "INSERT INTO orbelune.questions(uuid, series_uuid, student, asked_at, mode, tonic, "
        "major, expected, wrong_answers, outcome, replays) VALUES (gen_random_uuid(), "
        "gen_random_uuid(), $1, $2, 1, 47, true, $3, '', 'right', 0)";
    admin.run(insertFor, {"alice", "2026-12-09T23:59:59Z", 3});
    admin.run(insertFor, {"alice", "2026-12-10T00:00:00Z", 3});
    admin.run(insertFor, {"alice", "2026-12-10T18:00:00-08:00", 3});
    admin.run(insertFor, {"bob", "2026-12-10T12:00:00Z", 4});
    // Removed before the step: the counts of version 5 kept it.
    admin.run("DELETE FROM orbelune.questions WHERE student = 'bob'");
    ASSERT_EQ(ClassSchema::migrate(admin), 5);
    EXPECT_EQ(admin.value("SELECT string_agg(student || ' ' || day || ' ' || expected || ' ' || "
                          "questions, '; ' ORDER BY student, day) FROM orbelune.daily_counts"),
              "alice 2026-12-09 3 1; alice 2026-12-10 3 1; alice 2026-12-11 3 1");
    EXPECT_EQ(admin.value("SELECT string_agg(student || ' ' || questions, '; ') FROM "
                          "orbelune.answer_counts"),
              "alice 3");
}
