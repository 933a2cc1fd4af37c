// The assignments and the students' last contact on a real PostgreSQL server, as two students
// of two classes and two teachers logged in as themselves: who may give, read and remove an
// assignment, and whose contact each may write.
#include "records/class/ClassConnection.h"
#include "records/class/ClassSchema.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/QtPrinting.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

// Each test starts from two classes: 3A with alice and bob under durand, 4B with carol under
// martin. The roles, class names and expected lists in the tests below rest on exactly this
// roster, so a student added here can change what they should find.
struct AssignmentServer : ::testing::Test {
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so a machine without a usable
        // server reports these tests as skipped rather than failed.
        if (!PostgresServer::unavailable().isEmpty())
            GTEST_SKIP() << PostgresServer::unavailable().toStdString();
        // The call answers with a text, empty on success; comparing it with an empty QString
        // prints the reason when the start fails, and the fatal assertion then stops the test
        // before its body.
        ASSERT_EQ(
            server.startWithClasses(
                {{QStringLiteral("3A"),
                  {QStringLiteral("alice"), QStringLiteral("bob")},
                  {QStringLiteral("durand")}},
                 {QStringLiteral("4B"), {QStringLiteral("carol")}, {QStringLiteral("martin")}}}),
            QString());
    }

    // Every call opens a new connection under the role's own login, so the server itself decides
    // what that role may do. The caller owns it: used as a temporary, it lasts for one statement
    // only.
    std::unique_ptr<ClassConnection> as(const char* role) {
        return std::make_unique<ClassConnection>(server.login(QString::fromUtf8(role)));
    }

    // An assignment as a teacher's own connection gives it.
    static ServerRows give(ClassConnection& teacher, const char* className, const QVariant& student,
                           const char* title) {
        // The author is left out of the columns, so the table has to fill it in. A null student
        // gives the work to the whole class. RETURNING yields one row per insert, which is why
        // callers expect a count of 1.
        return teacher.run("INSERT INTO orbelune.assignments(class, student, title, drill_name, "
                           "drill_file, series, pass_share, due_at) VALUES ($1, $2, $3, "
                           "'Tons voisins directs', '{}', 3, 0.8, now() + interval '4 days') "
                           "RETURNING id",
                           {QString::fromUtf8(className), student, QString::fromUtf8(title)});
    }

    // Sorting makes the text independent of row order, and coalesce turns the NULL that string_agg
    // gives over no rows into an empty text. Titles are joined by spaces, so those used with this
    // query hold none.
    static constexpr const char* titles =
        "SELECT coalesce(string_agg(title, ' ' ORDER BY title), '') FROM orbelune.assignments";

    PostgresServer& server = PostgresServer::shared();
};

} // namespace

TEST_F(AssignmentServer, TeachersGiveTheirClassesWorkAndStudentsReadTheirsOnly) {
    const auto durand = as("durand");
    const auto martin = as("martin");
    ASSERT_EQ(give(*durand, "3A", QVariant(), "classe3A").count(), 1);
    ASSERT_EQ(give(*durand, "3A", QStringLiteral("bob"), "bobseul").count(), 1);
    ASSERT_EQ(give(*martin, "4B", QVariant(), "classe4B").count(), 1);
    // give() never names an author, so durand can only come from the table's own default or rule.
    EXPECT_EQ(durand->value("SELECT created_by FROM orbelune.assignments WHERE title = 'classe3A'"),
              QStringLiteral("durand"));

    // The same query is run under each login, and only the rows the server lets through differ:
    // alice misses bobseul, given to bob alone, while durand reads both titles of 3A.
    const struct Reader {
        const char* role;
        const char* sees;
    } readers[] = {
        {"alice", "classe3A"},          {"bob", "bobseul classe3A"}, {"carol", "classe4B"},
        {"durand", "bobseul classe3A"}, {"martin", "classe4B"},
    };
    for (const Reader& r : readers)
        EXPECT_EQ(as(r.role)->value(titles), QString::fromUtf8(r.sees)) << r.role;

    // What nobody may do: refused by the server, or finding no row to change.
    const struct Refused {
        const char* what;
        const char* role;
        const char* sql;
    } refused[] = {
        {"a teacher giving another class work", "martin",
         "INSERT INTO orbelune.assignments(class, title, drill_name, drill_file, series, "
         "pass_share, due_at) VALUES ('3A', 'x', 'd', '{}', 1, 0.5, now() + interval '1 day')"},
        {"a teacher giving work under another's name", "durand",
         "INSERT INTO orbelune.assignments(class, title, drill_name, drill_file, series, "
         "pass_share, due_at, created_by) VALUES ('3A', 'x', 'd', '{}', 1, 0.5, now() + "
         "interval '1 day', 'martin')"},
        {"a student giving work", "alice",
         "INSERT INTO orbelune.assignments(class, title, drill_name, drill_file, series, "
         "pass_share, due_at) VALUES ('3A', 'x', 'd', '{}', 1, 0.5, now() + interval '1 day')"},
        {"a student removing work", "alice", "DELETE FROM orbelune.assignments"},
        {"a student changing work", "bob", "UPDATE orbelune.assignments SET series = 1"},
        {"a teacher changing work", "durand", "UPDATE orbelune.assignments SET series = 1"},
    };
    for (const Refused& r : refused) {
        try {
            as(r.role)->run(r.sql);
            // Reached only when the statement raised nothing. The failure is not fatal, so the
            // remaining rows are still tried.
            ADD_FAILURE() << r.what << " was let through";
        } catch (const ServerFailure& failure) {
            // An exception alone is not enough: the failure must count as forbidden, and the SQL
            // state and message are printed when it does not.
            EXPECT_TRUE(failure.forbidden()) << r.what << ": " << failure.sqlState().constData()
                                             << " " << failure.message().toStdString();
        }
    }
    // A teacher removes only their classes' work.
    EXPECT_EQ(martin->run("DELETE FROM orbelune.assignments WHERE title = 'classe3A'").changed(),
              0);
    EXPECT_EQ(durand->run("DELETE FROM orbelune.assignments WHERE title = 'classe4B'").changed(),
              0);
    EXPECT_EQ(durand->run("DELETE FROM orbelune.assignments WHERE title = 'bobseul'").changed(), 1);
    // Read outside the teachers' and students' logins, the table shows both classes at once. Only
    // bobseul has gone, so the refused inserts left no 'x' and the refused deletions took nothing.
    ClassConnection admin(server.connection());
    EXPECT_EQ(admin.value(titles), QStringLiteral("classe3A classe4B"));
}

TEST_F(AssignmentServer, AnAssignmentHoldsOnePassMarkADueDateAheadAndOneTitlePerClass) {
    const auto durand = as("durand");
    const struct Case {
        const char* what;
        // Each row breaks one rule and keeps the others, with a title of its own so that no
        // duplicate can be the cause. Any ServerFailure passes below, so a new row must be valid
        // in everything but the point it tests.
        const char* values; // class, student, title, series, grade, share, due
    } cases[] = {
        {"no pass mark", "'3A', NULL, 'a', 3, NULL, NULL, now() + interval '1 day'"},
        {"two pass marks", "'3A', NULL, 'b', 3, 12, 0.8, now() + interval '1 day'"},
        {"a grade above 20", "'3A', NULL, 'c', 3, 21, NULL, now() + interval '1 day'"},
        {"a share above all", "'3A', NULL, 'd', 3, NULL, 1.5, now() + interval '1 day'"},
        {"no series", "'3A', NULL, 'e', 0, 12, NULL, now() + interval '1 day'"},
        {"a due date past", "'3A', NULL, 'f', 3, 12, NULL, now() - interval '1 day'"},
        {"an empty title", "'3A', NULL, '', 3, 12, NULL, now() + interval '1 day'"},
    };
    for (const Case& c : cases) {
        // The values are joined into the SQL as text because they hold expressions such as now()
        // and NULL; their order must follow the column list.
        const QByteArray sql = QByteArray("INSERT INTO orbelune.assignments(class, student, title, "
                                          "series, pass_grade, pass_share, due_at, drill_name, "
                                          "drill_file) VALUES (") +
                               c.values + ", 'd', '{}')";
        EXPECT_THROW(durand->run(sql.constData()), ServerFailure) << c.what;
    }
    ASSERT_EQ(give(*durand, "3A", QVariant(), "same").count(), 1);
    // Both rows have a NULL student, which a plain UNIQUE constraint in PostgreSQL would treat as
    // distinct; the refusal shows that the schema counts two whole-class assignments of one title
    // as the same.
    EXPECT_THROW(give(*durand, "3A", QVariant(), "same"), ServerFailure);
    // The same title for one student is another assignment.
    EXPECT_EQ(give(*durand, "3A", QStringLiteral("alice"), "same").count(), 1);
}

TEST_F(AssignmentServer, EachStudentWritesTheirOwnLastContactAndTheirTeacherReadsIt) {
    // Both columns take their defaults, so the statement names no student: the row goes to whoever
    // is logged in, as the reads below confirm.
    const char* touch = "INSERT INTO orbelune.contacts VALUES (DEFAULT, DEFAULT) ON CONFLICT "
                        "(student) DO UPDATE SET last_at = now()";
    const auto alice = as("alice");
    const auto carol = as("carol");
    EXPECT_EQ(alice->run(touch).changed(), 1);
    // The row now exists, so this run takes the DO UPDATE branch; it too reports one row changed.
    EXPECT_EQ(alice->run(touch).changed(), 1);
    EXPECT_EQ(carol->run(touch).changed(), 1);
    const char* contacts =
        "SELECT coalesce(string_agg(student, ' ' ORDER BY student), '') FROM orbelune.contacts";
    EXPECT_EQ(alice->value(contacts), QStringLiteral("alice"));
    EXPECT_EQ(as("durand")->value(contacts), QStringLiteral("alice"));
    EXPECT_EQ(as("martin")->value(contacts), QStringLiteral("carol"));

    // The rows cover a student with no contact yet (bob), one whose row exists and so meets the
    // conflict branch (carol), and alice's own row, which she may touch but not rename.
    const struct Refused {
        const char* what;
        const char* role;
        const char* sql;
    } refused[] = {
        {"a contact under another's name", "alice",
         "INSERT INTO orbelune.contacts VALUES ('bob', now())"},
        {"a teacher's contact", "durand", "INSERT INTO orbelune.contacts VALUES (DEFAULT, now())"},
        {"another's contact moved", "alice",
         "INSERT INTO orbelune.contacts VALUES ('carol', now()) ON CONFLICT (student) DO UPDATE "
         "SET last_at = now()"},
        {"one's contact given away", "alice", "UPDATE orbelune.contacts SET student = 'bob'"},
    };
    for (const Refused& r : refused) {
        try {
            as(r.role)->run(r.sql);
            ADD_FAILURE() << r.what << " was let through";
        } catch (const ServerFailure& failure) {
            EXPECT_TRUE(failure.forbidden()) << r.what << ": " << failure.sqlState().constData()
                                             << " " << failure.message().toStdString();
        }
    }
    // Another's row is out of a student's reach: nothing changes.
    EXPECT_EQ(alice->run("UPDATE orbelune.contacts SET last_at = now() WHERE student = 'carol'")
                  .changed(),
              0);
}

// A client of the schema before goes on sending to this one: the oldest client it takes stays.
TEST_F(AssignmentServer, TheClientsOfTheSchemasBeforeGoOnSending) {
    ClassConnection admin(server.connection());
    // The number is pinned, so adding a schema version fails here until this test is looked at
    // again along with the oldest client below.
    EXPECT_EQ(ClassSchema::latestVersion(), 7);
    EXPECT_EQ(admin.value("SELECT min(oldest_client) FROM orbelune.schema_version"),
              QStringLiteral("2"));
}
