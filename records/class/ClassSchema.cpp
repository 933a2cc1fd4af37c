#include "records/class/ClassSchema.h"

#include "records/class/ClassConnection.h"

#include "records/RowLimits.h"

#include <QByteArray>

#include <span>
#include <vector>

namespace {

using Statements = std::vector<QByteArray>;

struct Migration {
    int version;
    Statements (*statements)();
};

// The first schema: classes, their teachers and students, and the series and questions as the
// local history holds them, each under its identifier. A student's rows carry the student's
// role, which the server fills in and checks: nobody writes under another name. Questions are
// sent as they are recorded and series once ended, so a question may arrive before its series.
constexpr const char* version1[] = {
    // The group roles are the cluster's, shared by its databases: made once.
    R"(DO $$ BEGIN
        IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'orbelune_eleves') THEN
            CREATE ROLE orbelune_eleves NOLOGIN;
        END IF;
        IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'orbelune_professeurs') THEN
            CREATE ROLE orbelune_professeurs NOLOGIN;
        END IF;
    END $$)",
    R"(CREATE TABLE orbelune.classes(
        name text PRIMARY KEY CHECK (name <> ''),
        created_at timestamptz NOT NULL DEFAULT now()))",
    R"(CREATE TABLE orbelune.teachers(
        class text NOT NULL REFERENCES orbelune.classes(name),
        role name NOT NULL,
        PRIMARY KEY (class, role)))",
    R"(CREATE TABLE orbelune.students(
        role name PRIMARY KEY,
        class text NOT NULL REFERENCES orbelune.classes(name),
        added_at timestamptz NOT NULL DEFAULT now()))",
    "CREATE INDEX students_by_class ON orbelune.students(class)",
    R"(CREATE TABLE orbelune.series(
        uuid uuid PRIMARY KEY,
        student name NOT NULL DEFAULT current_user,
        started_at timestamptz NOT NULL,
        ended_at timestamptz,
        mode smallint,
        questions integer,
        "right" integer,
        wrong integer,
        abandons integer,
        reflection_s integer,
        grade real,
        received_at timestamptz NOT NULL DEFAULT now()))",
    R"(CREATE TABLE orbelune.questions(
        uuid uuid PRIMARY KEY,
        series_uuid uuid NOT NULL,
        student name NOT NULL DEFAULT current_user,
        asked_at timestamptz NOT NULL,
        mode smallint NOT NULL,
        tonic smallint NOT NULL,
        major boolean NOT NULL,
        expected smallint NOT NULL CHECK (expected BETWEEN 1 AND 10),
        wrong_answers text NOT NULL DEFAULT '',
        outcome text NOT NULL CHECK (outcome IN ('right', 'abandoned', 'open')),
        reflection_s integer,
        replays integer NOT NULL DEFAULT 0,
        received_at timestamptz NOT NULL DEFAULT now()))",
    // The views read a student's rows over a period; the figures they count are in the
    // indexes too, so that the tables themselves are not read.
    "CREATE INDEX series_by_student ON orbelune.series(student, ended_at) INCLUDE (questions, "
    "\"right\", wrong, abandons, reflection_s, grade)",
    "CREATE INDEX questions_by_student ON orbelune.questions(student, asked_at) INCLUDE "
    "(expected, wrong_answers, outcome)",

    // Each student's questions counted by right answer, wrong answers and outcome, kept up to
    // date as they arrive: the figures over all of time read these few rows instead of every
    // question. Added up a statement at a time, as the administrator (students may not write
    // there).
    R"(CREATE TABLE orbelune.answer_counts(
        student name NOT NULL,
        expected smallint NOT NULL,
        wrong_answers text NOT NULL,
        outcome text NOT NULL,
        questions bigint NOT NULL,
        PRIMARY KEY (student, expected, wrong_answers, outcome)))",
    R"(CREATE FUNCTION orbelune.count_answers() RETURNS trigger LANGUAGE plpgsql
        SECURITY DEFINER SET search_path = pg_catalog AS $$
    BEGIN
        INSERT INTO orbelune.answer_counts AS c(student, expected, wrong_answers, outcome,
                                                questions)
        SELECT student, expected, wrong_answers, outcome, count(*) FROM added
        GROUP BY 1, 2, 3, 4
        ON CONFLICT (student, expected, wrong_answers, outcome)
        DO UPDATE SET questions = c.questions + excluded.questions;
        RETURN NULL;
    END $$)",
    "CREATE TRIGGER count_answers AFTER INSERT ON orbelune.questions REFERENCING NEW TABLE AS "
    "added FOR EACH STATEMENT EXECUTE FUNCTION orbelune.count_answers()",

    // Who may see what. The owner (the administrator) is not bound by the policies.
    "REVOKE ALL ON ALL TABLES IN SCHEMA orbelune FROM PUBLIC",
    "GRANT USAGE ON SCHEMA orbelune TO orbelune_eleves, orbelune_professeurs",
    "GRANT SELECT ON orbelune.schema_version TO orbelune_eleves, orbelune_professeurs",
    "GRANT SELECT, INSERT ON orbelune.series, orbelune.questions TO orbelune_eleves",
    "GRANT SELECT ON orbelune.classes, orbelune.students, orbelune.answer_counts TO "
    "orbelune_eleves",
    "GRANT SELECT ON orbelune.classes, orbelune.teachers, orbelune.students, orbelune.series, "
    "orbelune.questions, orbelune.answer_counts TO orbelune_professeurs",
    "ALTER TABLE orbelune.classes ENABLE ROW LEVEL SECURITY",
    "ALTER TABLE orbelune.teachers ENABLE ROW LEVEL SECURITY",
    "ALTER TABLE orbelune.students ENABLE ROW LEVEL SECURITY",
    "ALTER TABLE orbelune.series ENABLE ROW LEVEL SECURITY",
    "ALTER TABLE orbelune.questions ENABLE ROW LEVEL SECURITY",
    "ALTER TABLE orbelune.answer_counts ENABLE ROW LEVEL SECURITY",
    // A student: their own rows, their own class.
    "CREATE POLICY own_rows ON orbelune.series FOR SELECT TO orbelune_eleves "
    "USING (student = current_user)",
    "CREATE POLICY own_inserts ON orbelune.series FOR INSERT TO orbelune_eleves "
    "WITH CHECK (student = current_user)",
    "CREATE POLICY own_rows ON orbelune.questions FOR SELECT TO orbelune_eleves "
    "USING (student = current_user)",
    "CREATE POLICY own_inserts ON orbelune.questions FOR INSERT TO orbelune_eleves "
    "WITH CHECK (student = current_user)",
    "CREATE POLICY own_rows ON orbelune.answer_counts FOR SELECT TO orbelune_eleves "
    "USING (student = current_user)",
    "CREATE POLICY own_row ON orbelune.students FOR SELECT TO orbelune_eleves "
    "USING (role = current_user)",
    "CREATE POLICY own_class ON orbelune.classes FOR SELECT TO orbelune_eleves "
    "USING (name IN (SELECT class FROM orbelune.students WHERE role = current_user))",
    // A teacher: the classes they teach and those classes' students. The conditions read the
    // teacher's classes once per statement, not once per row.
    "CREATE POLICY own_rows ON orbelune.teachers FOR SELECT TO orbelune_professeurs "
    "USING (role = current_user)",
    "CREATE POLICY taught ON orbelune.classes FOR SELECT TO orbelune_professeurs "
    "USING (name IN (SELECT class FROM orbelune.teachers WHERE role = current_user))",
    "CREATE POLICY taught ON orbelune.students FOR SELECT TO orbelune_professeurs "
    "USING (class IN (SELECT class FROM orbelune.teachers WHERE role = current_user))",
    "CREATE POLICY taught ON orbelune.series FOR SELECT TO orbelune_professeurs "
    "USING (student IN (SELECT role FROM orbelune.students))",
    "CREATE POLICY taught ON orbelune.questions FOR SELECT TO orbelune_professeurs "
    "USING (student IN (SELECT role FROM orbelune.students))",
    "CREATE POLICY taught ON orbelune.answer_counts FOR SELECT TO orbelune_professeurs "
    "USING (student IN (SELECT role FROM orbelune.students))",

    // Roles are made by the administration command with its values bound: a statement that
    // names a role cannot take it as a parameter, so these quote it on the server.
    R"(CREATE FUNCTION orbelune.create_login(who name, verifier text, member_of name)
        RETURNS void LANGUAGE plpgsql SET search_path = pg_catalog AS $$
    BEGIN
        IF verifier IS NULL THEN
            EXECUTE format('CREATE ROLE %I LOGIN IN ROLE %I', who, member_of);
        ELSE
            EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE %I', who, verifier,
                           member_of);
        END IF;
    END $$)",
    R"(CREATE FUNCTION orbelune.join_group(who name, member_of name)
        RETURNS void LANGUAGE plpgsql SET search_path = pg_catalog AS $$
    BEGIN
        EXECUTE format('GRANT %I TO %I', member_of, who);
    END $$)",
    "REVOKE ALL ON FUNCTION orbelune.create_login(name, text, name), "
    "orbelune.join_group(name, name) FROM PUBLIC",
};

// Students without a group. A member of a role may always SET ROLE to it (PostgreSQL 15 has
// no membership without that right), so a group shared by every student let each of them act
// under its name, and any class granted to it by mistake was open to them all. A student's
// rights now come from their row in orbelune.students: the tables are open to every role, and
// the policies let through only the rows of the role that is a student. Nothing names the
// students outside that table, which they read one row of: neither the tables' privileges
// (which everyone may read in pg_class) nor memberships (pg_auth_members). The teachers keep
// their group, which reads nothing by itself: the policies ask orbelune.teachers for the role
// itself.
constexpr const char* studentsWithoutGroup[] = {
    "GRANT USAGE ON SCHEMA orbelune TO PUBLIC",
    "GRANT SELECT ON orbelune.schema_version, orbelune.classes, orbelune.students, "
    "orbelune.answer_counts TO PUBLIC",
    "GRANT SELECT, INSERT ON orbelune.series, orbelune.questions TO PUBLIC",
    "ALTER POLICY own_rows ON orbelune.series TO PUBLIC",
    "ALTER POLICY own_rows ON orbelune.questions TO PUBLIC",
    "ALTER POLICY own_rows ON orbelune.answer_counts TO PUBLIC",
    "ALTER POLICY own_row ON orbelune.students TO PUBLIC",
    "ALTER POLICY own_class ON orbelune.classes TO PUBLIC",
    // Only a student writes, and only under their own name. The condition does not depend on
    // the row: it is read once per statement.
    "ALTER POLICY own_inserts ON orbelune.series TO PUBLIC WITH CHECK (student = current_user "
    "AND EXISTS (SELECT FROM orbelune.students WHERE role = current_user))",
    "ALTER POLICY own_inserts ON orbelune.questions TO PUBLIC WITH CHECK (student = current_user "
    "AND EXISTS (SELECT FROM orbelune.students WHERE role = current_user))",
    // The group of the students goes, with its rights here; the cluster's other databases may
    // still use it (a school with two), and then it stays, without this database's students.
    R"(DO $$
    DECLARE
        student name;
    BEGIN
        IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'orbelune_eleves') THEN
            RETURN;
        END IF;
        REVOKE ALL ON ALL TABLES IN SCHEMA orbelune FROM orbelune_eleves;
        REVOKE ALL ON SCHEMA orbelune FROM orbelune_eleves;
        BEGIN
            DROP ROLE orbelune_eleves;
        EXCEPTION WHEN dependent_objects_still_exist OR insufficient_privilege THEN
            FOR student IN SELECT s.role FROM orbelune.students s
                JOIN pg_roles r ON r.rolname = s.role
                WHERE pg_has_role(s.role, 'orbelune_eleves', 'MEMBER')
            LOOP
                EXECUTE format('REVOKE orbelune_eleves FROM %I', student);
            END LOOP;
        END;
    END $$)",
    // A class granted to a role that nobody logs in as (a group, as the students' was) is
    // taken back: its members were its readers.
    "DELETE FROM orbelune.teachers t WHERE NOT EXISTS (SELECT FROM pg_roles r WHERE "
    "r.rolname = t.role AND r.rolcanlogin) OR t.role IN ('orbelune_eleves', "
    "'orbelune_professeurs')",
    // Logins are made without any group; a teacher then joins theirs.
    "DROP FUNCTION orbelune.create_login(name, text, name)",
    R"(CREATE FUNCTION orbelune.create_login(who name, verifier text)
        RETURNS void LANGUAGE plpgsql SET search_path = pg_catalog AS $$
    BEGIN
        IF verifier IS NULL THEN
            EXECUTE format('CREATE ROLE %I LOGIN', who);
        ELSE
            EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L', who, verifier);
        END IF;
    END $$)",
    "REVOKE ALL ON FUNCTION orbelune.create_login(name, text) FROM PUBLIC",
};

// The second schema. A row is its student's: two students' rows may share an identifier (the
// same results-log line read on two accounts, or one forged after another's), and neither keeps
// the other's off the server. The server refuses what the program never writes, within the
// limits the local history keeps (RowLimits); rows already there are left as they are (NOT
// VALID), and the readers set aside those outside the limits. A client of this version or a
// later one goes on writing to a later server whose changes leave it able to: the oldest
// client version the server takes is kept beside its own. And students leave their group
// (studentsWithoutGroup).
Statements version2() {
    const QByteArray moment = QByteArray("BETWEEN '") + RowLimits::earliestMoment +
                              "'::timestamptz AND '" + RowLimits::latestMoment + "'::timestamptz";
    const QByteArray buttons =
        "^(([1-9]|10)(,([1-9]|10)){0," + QByteArray::number(RowLimits::wrongAnswers - 1) + "})?$";
    const auto keyedByStudent = [](const QByteArray& table) {
        return "ALTER TABLE orbelune." + table + " DROP CONSTRAINT " + table +
               "_pkey, ADD PRIMARY KEY (student, uuid)";
    };
    Statements statements{
        keyedByStudent("series"),
        keyedByStudent("questions"),
        "ALTER TABLE orbelune.questions ADD CONSTRAINT questions_within_limits CHECK (asked_at " +
            moment + " AND wrong_answers ~ '" + buttons +
            "' AND tonic BETWEEN 0 AND 127 AND mode >= 0 AND reflection_s >= 0 AND replays >= 0) "
            "NOT VALID",
        "ALTER TABLE orbelune.series ADD CONSTRAINT series_within_limits CHECK (started_at " +
            moment + " AND ended_at " + moment +
            " AND mode >= 0 AND questions >= 0 AND \"right\" >= 0 AND wrong >= 0 AND abandons >= 0 "
            "AND reflection_s >= 0 AND grade BETWEEN 0 AND " +
            QByteArray::number(RowLimits::highestGrade) + ") NOT VALID",
        "ALTER TABLE orbelune.schema_version ADD COLUMN oldest_client integer",
        "UPDATE orbelune.schema_version SET oldest_client = 2",
    };
    statements.insert(statements.end(), std::begin(studentsWithoutGroup),
                      std::end(studentsWithoutGroup));
    return statements;
}

// The third schema: the drill a series was played in, by its name as its line in the results
// log names it; none for the series of the clients before it, the exercise as it always was in
// their mode. A column added and nothing else: the clients of version 2 go on writing, so the
// oldest client stays 2. Whatever the drill, its answers are among the ten the chord tables
// play, numbered 1 to 10 as the buttons are: the questions' check on `expected` holds as it is.
Statements version3() {
    return {
        "ALTER TABLE orbelune.series ADD COLUMN drill text CHECK (char_length(drill) BETWEEN 1 "
        "AND " +
            QByteArray::number(RowLimits::drillNameCharacters) + ")",
    };
}

// The fourth schema: assignments, and when each student's program last reached the server.
// An assignment gives a class, or one student of it, a drill kept whole as its file's text (so
// every student plays the same drill, whether or not their machine has the file), a number of
// series, a pass mark (a grade out of 20 or a share of right first answers, one of the two), a
// due date and a title. A teacher writes them only for the classes they teach, under their own
// name; a student reads those of their class, and those addressed to them. Tables added and
// nothing else changed: the clients of version 2 go on writing, so the oldest client stays 2.
Statements version4() {
    const QByteArray drillName = QByteArray::number(RowLimits::drillNameCharacters);
    return {
        R"(CREATE TABLE orbelune.assignments(
            id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
            class text NOT NULL REFERENCES orbelune.classes(name),
            student name,
            title text NOT NULL CHECK (char_length(title) BETWEEN 1 AND 200),
            drill_name text NOT NULL CHECK (char_length(drill_name) BETWEEN 1 AND )" +
            drillName + R"(),
            drill_file text NOT NULL CHECK (octet_length(drill_file) BETWEEN 1 AND 65536),
            series integer NOT NULL CHECK (series BETWEEN 1 AND 100),
            pass_grade real CHECK (pass_grade BETWEEN 0 AND 20),
            pass_share real CHECK (pass_share BETWEEN 0 AND 1),
            due_at timestamptz NOT NULL,
            created_by name NOT NULL DEFAULT current_user,
            created_at timestamptz NOT NULL DEFAULT now(),
            CHECK ((pass_grade IS NULL) <> (pass_share IS NULL)),
            CHECK (due_at > created_at)))",
        // Set again, the same title for the same class or student is the same assignment.
        R"(CREATE UNIQUE INDEX assignments_by_title
            ON orbelune.assignments(class, coalesce(student, ''), title))",
        // An assignment counts a student's series by their right first answers: a series'
        // questions are read on this index, not among all of the student's.
        R"(CREATE INDEX questions_by_series ON orbelune.questions(student, series_uuid) INCLUDE
            (outcome, wrong_answers))",
        // A student's program writes here when it reaches the server, under its own name only.
        R"(CREATE TABLE orbelune.contacts(
            student name PRIMARY KEY DEFAULT current_user,
            last_at timestamptz NOT NULL DEFAULT now()))",
        "REVOKE ALL ON orbelune.assignments, orbelune.contacts FROM PUBLIC",
        "GRANT SELECT ON orbelune.assignments TO PUBLIC",
        "GRANT SELECT, INSERT, UPDATE ON orbelune.contacts TO PUBLIC",
        "GRANT SELECT, INSERT, DELETE ON orbelune.assignments TO orbelune_professeurs",
        "GRANT SELECT ON orbelune.contacts TO orbelune_professeurs",
        "ALTER TABLE orbelune.assignments ENABLE ROW LEVEL SECURITY",
        "ALTER TABLE orbelune.contacts ENABLE ROW LEVEL SECURITY",
        R"(CREATE POLICY own_class ON orbelune.assignments FOR SELECT TO PUBLIC USING (class IN
            (SELECT class FROM orbelune.students WHERE role = current_user) AND (student IS NULL
            OR student = current_user)))",
        R"(CREATE POLICY taught ON orbelune.assignments FOR SELECT TO orbelune_professeurs
            USING (class IN (SELECT class FROM orbelune.teachers WHERE role = current_user)))",
        R"(CREATE POLICY taught_inserts ON orbelune.assignments FOR INSERT TO
            orbelune_professeurs WITH CHECK (created_by = current_user AND class IN (SELECT
            class FROM orbelune.teachers WHERE role = current_user)))",
        R"(CREATE POLICY taught_removals ON orbelune.assignments FOR DELETE TO
            orbelune_professeurs USING (class IN (SELECT class FROM orbelune.teachers WHERE role
            = current_user)))",
        R"(CREATE POLICY own_row ON orbelune.contacts FOR SELECT TO PUBLIC USING (student =
            current_user))",
        R"(CREATE POLICY own_inserts ON orbelune.contacts FOR INSERT TO PUBLIC WITH CHECK
            (student = current_user AND EXISTS (SELECT FROM orbelune.students WHERE role =
            current_user)))",
        R"(CREATE POLICY own_updates ON orbelune.contacts FOR UPDATE TO PUBLIC USING (student =
            current_user) WITH CHECK (student = current_user))",
        R"(CREATE POLICY taught ON orbelune.contacts FOR SELECT TO orbelune_professeurs USING
            (student IN (SELECT role FROM orbelune.students)))",
    };
}

// The fifth schema, for a school's administration: a student may belong to several
// classes (a group of formation musicale and a choir), so a student's row is keyed by
// role and class; the policies already read "the classes of the role", whatever their
// number. A class keeps its teachers, students and assignments when renamed. A new
// password is set on the server by a function that quotes the role, as the logins are
// made. Nothing a client reads changes: the oldest client stays 2.
Statements version5() {
    return {
        R"(ALTER TABLE orbelune.students DROP CONSTRAINT students_pkey,
            ADD PRIMARY KEY (role, class))",
        R"(ALTER TABLE orbelune.students DROP CONSTRAINT students_class_fkey,
            ADD CONSTRAINT students_class_fkey FOREIGN KEY (class)
            REFERENCES orbelune.classes(name) ON UPDATE CASCADE)",
        R"(ALTER TABLE orbelune.teachers DROP CONSTRAINT teachers_class_fkey,
            ADD CONSTRAINT teachers_class_fkey FOREIGN KEY (class)
            REFERENCES orbelune.classes(name) ON UPDATE CASCADE)",
        R"(ALTER TABLE orbelune.assignments DROP CONSTRAINT assignments_class_fkey,
            ADD CONSTRAINT assignments_class_fkey FOREIGN KEY (class)
            REFERENCES orbelune.classes(name) ON UPDATE CASCADE)",
        R"(CREATE FUNCTION orbelune.set_password(who name, verifier text)
        RETURNS void LANGUAGE plpgsql SET search_path = pg_catalog AS $$
    BEGIN
        EXECUTE format('ALTER ROLE %I PASSWORD %L', who, verifier);
    END $$)",
        "REVOKE ALL ON FUNCTION orbelune.set_password(name, text) FROM PUBLIC",
    };
}

// The sixth schema: each student's questions summed per day (in universal time), by right
// answer, wrong answers and outcome, so that the figures of a period read a row per day
// instead of every question; the counts over all of time and the days' sums follow every
// insert, change and removal of a question, whoever makes it, by triggers that run as the
// owner (nobody else may write there). The rows already there are summed once here. The
// clients write as before: the oldest client stays 2.
Statements version6() {
    return {
        R"(CREATE TABLE orbelune.daily_counts(
            student name NOT NULL,
            day date NOT NULL,
            expected smallint NOT NULL,
            wrong_answers text NOT NULL,
            outcome text NOT NULL,
            questions bigint NOT NULL,
            PRIMARY KEY (student, day, expected, wrong_answers, outcome) INCLUDE (questions)))",
        R"(INSERT INTO orbelune.daily_counts SELECT student, (asked_at AT TIME ZONE 'UTC')::date,
            expected, wrong_answers, outcome, count(*) FROM orbelune.questions
            GROUP BY 1, 2, 3, 4, 5)",
        // The counts over all of time are brought to the questions as they are now: a row
        // changed or removed before this version was not taken from them.
        "DELETE FROM orbelune.answer_counts",
        R"(INSERT INTO orbelune.answer_counts SELECT student, expected, wrong_answers, outcome,
            count(*) FROM orbelune.questions GROUP BY 1, 2, 3, 4)",
        "DROP TRIGGER count_answers ON orbelune.questions",
        "DROP FUNCTION orbelune.count_answers()",
        // One function for the three triggers: `removed` is read only on a change or a
        // removal, `added` only on an insert or a change, as each trigger names them.
        R"(CREATE FUNCTION orbelune.count_questions() RETURNS trigger LANGUAGE plpgsql
            SECURITY DEFINER SET search_path = pg_catalog AS $$
        BEGIN
            IF TG_OP <> 'INSERT' THEN
                UPDATE orbelune.daily_counts c SET questions = c.questions - r.n
                FROM (SELECT student, (asked_at AT TIME ZONE 'UTC')::date AS day, expected,
                      wrong_answers, outcome, count(*) AS n FROM removed
                      GROUP BY 1, 2, 3, 4, 5) r
                WHERE c.student = r.student AND c.day = r.day AND c.expected = r.expected
                AND c.wrong_answers = r.wrong_answers AND c.outcome = r.outcome;
                UPDATE orbelune.answer_counts c SET questions = c.questions - r.n
                FROM (SELECT student, expected, wrong_answers, outcome, count(*) AS n
                      FROM removed GROUP BY 1, 2, 3, 4) r
                WHERE c.student = r.student AND c.expected = r.expected
                AND c.wrong_answers = r.wrong_answers AND c.outcome = r.outcome;
                DELETE FROM orbelune.daily_counts WHERE questions <= 0
                AND student IN (SELECT student FROM removed);
                DELETE FROM orbelune.answer_counts WHERE questions <= 0
                AND student IN (SELECT student FROM removed);
            END IF;
            IF TG_OP <> 'DELETE' THEN
                INSERT INTO orbelune.daily_counts AS c SELECT student,
                    (asked_at AT TIME ZONE 'UTC')::date, expected, wrong_answers, outcome,
                    count(*) FROM added GROUP BY 1, 2, 3, 4, 5 ORDER BY 1, 2, 3, 4, 5
                ON CONFLICT (student, day, expected, wrong_answers, outcome)
                DO UPDATE SET questions = c.questions + excluded.questions;
                INSERT INTO orbelune.answer_counts AS c SELECT student, expected,
                    wrong_answers, outcome, count(*) FROM added GROUP BY 1, 2, 3, 4
                    ORDER BY 1, 2, 3, 4
                ON CONFLICT (student, expected, wrong_answers, outcome)
                DO UPDATE SET questions = c.questions + excluded.questions;
            END IF;
            RETURN NULL;
        END $$)",
        R"(CREATE TRIGGER count_inserts AFTER INSERT ON orbelune.questions REFERENCING NEW
            TABLE AS added FOR EACH STATEMENT EXECUTE FUNCTION orbelune.count_questions())",
        R"(CREATE TRIGGER count_updates AFTER UPDATE ON orbelune.questions REFERENCING OLD
            TABLE AS removed NEW TABLE AS added FOR EACH STATEMENT EXECUTE FUNCTION
            orbelune.count_questions())",
        R"(CREATE TRIGGER count_removals AFTER DELETE ON orbelune.questions REFERENCING OLD
            TABLE AS removed FOR EACH STATEMENT EXECUTE FUNCTION orbelune.count_questions())",
        "REVOKE ALL ON orbelune.daily_counts FROM PUBLIC",
        "GRANT SELECT ON orbelune.daily_counts TO PUBLIC",
        "ALTER TABLE orbelune.daily_counts ENABLE ROW LEVEL SECURITY",
        R"(CREATE POLICY own_rows ON orbelune.daily_counts FOR SELECT TO PUBLIC
            USING (student = current_user))",
        R"(CREATE POLICY taught ON orbelune.daily_counts FOR SELECT TO orbelune_professeurs
            USING (student IN (SELECT role FROM orbelune.students)))",
    };
}

// A student's rows summed, as the seventh schema keeps them per day and over all of time: each
// column, its type, the table whose rows it sums, and its sum over those of them that `of`
// keeps. The view's line takes the series with questions (their count, average grade and
// reflection per question) and the questions (their count, and those whose first answer is
// known, of which right), the class's totals every series. A grade that is not a finite
// number is counted apart, as its average reads as none; the grades are summed in double
// precision, as an average of them is, exactly for the grades the program writes. These are
// the seventh version's columns, which its statements are made of: a later version changes them
// with statements of its own, never here.
struct StudentSum {
    const char* column;
    const char* type;
    ClassSchema::Rows rows;
    const char* sum;
    const char* of;
};

constexpr const char* finiteGrade = "grade > '-Infinity' AND grade < 'Infinity'";

const std::vector<StudentSum>& studentSumList() {
    using enum ClassSchema::Rows;
    static const QByteArray finite = QByteArray("questions > 0 AND ") + finiteGrade;
    static const QByteArray odd = QByteArray("questions > 0 AND NOT (") + finiteGrade + ")";
    static const std::vector<StudentSum> sums{
        {"series", "bigint", Series, "count(*)", "true"},
        {"questions", "bigint", Series, "sum(questions)", "true"},
        {"\"right\"", "bigint", Series, "sum(\"right\")", "true"},
        {"wrong", "bigint", Series, "sum(wrong)", "true"},
        {"abandons", "bigint", Series, "sum(abandons)", "true"},
        {"counted", "bigint", Series, "count(*)", "questions > 0"},
        {"counted_questions", "bigint", Series, "sum(questions)", "questions > 0"},
        {"reflected", "bigint", Series, "count(reflection_s)", "questions > 0"},
        {"reflection", "bigint", Series, "sum(reflection_s)", "questions > 0"},
        {"graded", "bigint", Series, "count(*)", finite.constData()},
        {"grades", "float8", Series, "sum(grade::float8)", finite.constData()},
        {"odd_grades", "bigint", Series, "count(*)", odd.constData()},
        {"asked", "bigint", Questions, "count(*)", "true"},
        {"right_first", "bigint", Questions, "count(*)",
         "outcome = 'right' AND wrong_answers = ''"},
        {"answered", "bigint", Questions, "count(*)", "outcome <> 'open' OR wrong_answers <> ''"},
    };
    return sums;
}

// Each column, `form` with %1 for its name and %2 for its type, joined by commas.
QByteArray eachStudentSum(const char* form) {
    QByteArray out;
    for (const StudentSum& sum : studentSumList()) {
        if (!out.isEmpty())
            out += ", ";
        out += QByteArray(form).replace("%1", sum.column).replace("%2", sum.type);
    }
    return out;
}

// A row's moment: a series' end, a question's asking.
const char* momentOf(ClassSchema::Rows rows) {
    return rows == ClassSchema::Rows::Series ? "ended_at" : "asked_at";
}

QByteArray withinMoments(ClassSchema::Rows rows) {
    return QByteArray(momentOf(rows)) + " BETWEEN '" + RowLimits::earliestMoment +
           "'::timestamptz AND '" + RowLimits::latestMoment + "'::timestamptz";
}
QByteArray outsideMoments(ClassSchema::Rows rows) {
    return QByteArray("(") + momentOf(rows) + " < '" + RowLimits::earliestMoment +
           "'::timestamptz OR " + momentOf(rows) + " > '" + RowLimits::latestMoment +
           "'::timestamptz)";
}

QByteArray latestMomentValue() {
    return QByteArray("'") + RowLimits::latestMoment + "'::timestamptz";
}

// The rows `from` (of orbelune.series, or of orbelune.questions) summed per student and day:
// only those within the moments rows may hold count in the days, so that the last day's sums
// are those up to the last moment.
QByteArray daysOf(ClassSchema::Rows rows, const char* from) {
    return QByteArray("SELECT student, (") + momentOf(rows) +
           " AT TIME ZONE 'UTC')::date AS day, " + ClassSchema::studentSums(rows, "true") +
           " FROM " + from + " WHERE " + withinMoments(rows) + " GROUP BY 1, 2";
}

// The same per student over all of time: the series within the moments, and those outside
// apart; every question, those outside counted apart too, and the last one's moment up to the
// last moment.
QByteArray totalsOf(ClassSchema::Rows rows, const char* from) {
    const bool series = rows == ClassSchema::Rows::Series;
    return "SELECT student, " +
           ClassSchema::studentSums(rows, series ? withinMoments(rows).constData() : "true") +
           ", count(*) FILTER (WHERE " + (series ? outsideMoments(rows) : "false") +
           ") AS series_outside, count(*) FILTER (WHERE " +
           (series ? "false" : outsideMoments(rows)) + ") AS questions_outside, " +
           (series ? QByteArray("NULL::timestamptz")
                   : "max(asked_at) FILTER (WHERE asked_at <= " + latestMomentValue() + ")") +
           " AS last_asked FROM " + from + " GROUP BY 1";
}

// The rows `from` added to their students' days and totals. Rows are locked in the order of
// their keys, so that two writers of several students do not wait for each other.
Statements sumsAdded(ClassSchema::Rows rows, const char* from) {
    const QByteArray added = eachStudentSum("%1 = c.%1 + excluded.%1");
    return {
        "INSERT INTO orbelune.student_days AS c " + daysOf(rows, from) +
            " ORDER BY 1, 2 ON CONFLICT (student, day) DO UPDATE SET " + added,
        "INSERT INTO orbelune.student_totals AS c " + totalsOf(rows, from) +
            " ORDER BY 1 ON CONFLICT (student) DO UPDATE SET " + added +
            ", series_outside = c.series_outside + excluded.series_outside, questions_outside = "
            "c.questions_outside + excluded.questions_outside, last_asked = "
            "greatest(c.last_asked, excluded.last_asked)",
    };
}

// The function that keeps a student's days and totals as the rows of a table are inserted,
// changed and removed: `removed` read only on a change or a removal, `added` only on an insert
// or a change, as each trigger names them. The last question's moment is looked for again on
// the student's index only when the one taken away was it; a student's day or totals go once
// nothing of theirs is left there.
QByteArray sumFunction(const char* name, ClassSchema::Rows rows) {
    // A grade sum whose grades are all taken away is none, whatever rounding left.
    const QByteArray takenAway =
        eachStudentSum("%1 = c.%1 - r.%1")
            .replace("grades = c.grades - r.grades",
                     "grades = CASE WHEN c.graded = r.graded THEN 0 ELSE c.grades - r.grades END");
    const Statements added = sumsAdded(rows, "added");
    return QByteArray("CREATE FUNCTION orbelune.") + name +
           R"(() RETURNS trigger LANGUAGE plpgsql
            SECURITY DEFINER SET search_path = pg_catalog AS $$
        BEGIN
            IF TG_OP <> 'INSERT' THEN
                UPDATE orbelune.student_days c SET )" +
           takenAway + " FROM (" + daysOf(rows, "removed") +
           R"() r WHERE c.student = r.student AND c.day = r.day;
                DELETE FROM orbelune.student_days WHERE series <= 0 AND asked <= 0
                AND student IN (SELECT student FROM removed);
                UPDATE orbelune.student_totals c SET )" +
           takenAway +
           ", series_outside = c.series_outside - r.series_outside, questions_outside = "
           "c.questions_outside - r.questions_outside, last_asked = CASE WHEN r.last_asked >= "
           "c.last_asked THEN (SELECT max(q.asked_at) FROM orbelune.questions q WHERE q.student "
           "= c.student AND q.asked_at <= " +
           latestMomentValue() + ") ELSE c.last_asked END FROM (" + totalsOf(rows, "removed") +
           R"() r WHERE c.student = r.student;
                DELETE FROM orbelune.student_totals WHERE series <= 0 AND series_outside <= 0
                AND asked <= 0 AND student IN (SELECT student FROM removed);
            END IF;
            IF TG_OP <> 'DELETE' THEN
                )" +
           added[0] + ";\n                " + added[1] + R"(;
            END IF;
            RETURN NULL;
        END $$)";
}

// The seventh schema: each student's series and questions summed per day (universal time, the
// day a series ended or a question was asked), and over all of time with what the view shows
// of them (the last question's moment, the rows outside the moments rows may hold), so that
// the teacher's lines and the class's totals read a row per student and day, or a row per
// student for all of time, instead of every series and each student's indexes. Kept by
// triggers run as the owner on every insert, change and removal of a series or a question,
// whoever makes them (nobody else may write there); the rows already there are summed here.
// The clients write as before: the oldest client stays 2.
Statements version7() {
    using ClassSchema::Rows;
    Statements statements{
        "CREATE TABLE orbelune.student_days(student name NOT NULL, day date NOT NULL, " +
            eachStudentSum("%1 %2 NOT NULL") + ", PRIMARY KEY (student, day) INCLUDE (" +
            eachStudentSum("%1") + "))",
        "CREATE TABLE orbelune.student_totals(student name PRIMARY KEY, " +
            eachStudentSum("%1 %2 NOT NULL") +
            ", series_outside bigint NOT NULL, questions_outside bigint NOT NULL, last_asked "
            "timestamptz)",
    };
    for (const auto& [table, rows] :
         {std::pair{"series", Rows::Series}, std::pair{"questions", Rows::Questions}}) {
        const Statements already = sumsAdded(rows, (QByteArray("orbelune.") + table).constData());
        statements.insert(statements.end(), already.begin(), already.end());
        const QByteArray function = QByteArray("sum_") + table;
        statements.push_back(sumFunction(function.constData(), rows));
        const struct {
            const char* name;
            const char* event;
            const char* tables;
        } triggers[] = {
            {"sum_inserts", "INSERT", "NEW TABLE AS added"},
            {"sum_updates", "UPDATE", "OLD TABLE AS removed NEW TABLE AS added"},
            {"sum_removals", "DELETE", "OLD TABLE AS removed"},
        };
        for (const auto& t : triggers)
            statements.push_back(QByteArray("CREATE TRIGGER ") + t.name + " AFTER " + t.event +
                                 " ON orbelune." + table + " REFERENCING " + t.tables +
                                 " FOR EACH STATEMENT EXECUTE FUNCTION orbelune." + function +
                                 "()");
    }
    // The questions' answers summed per week too (from Monday, in universal time), so that a
    // long period reads a row per week and answer: only those before the last moment a row may
    // hold (a midnight, from which the readers count the rows one by one), so that a week's
    // sums hold only rows of a period that starts before it.
    const QByteArray weekly = QByteArray("SELECT student, date_trunc('week', asked_at AT TIME "
                                         "ZONE 'UTC')::date AS week, expected, wrong_answers, "
                                         "outcome, count(*) AS n FROM %ROWS% WHERE asked_at >= '") +
                              RowLimits::earliestMoment + "'::timestamptz AND asked_at < " +
                              latestMomentValue() + " GROUP BY 1, 2, 3, 4, 5";
    const auto weeksOf = [&weekly](const char* rows) {
        return QByteArray(weekly).replace("%ROWS%", rows);
    };
    const Statements weeks{
        R"(CREATE TABLE orbelune.weekly_counts(
            student name NOT NULL,
            week date NOT NULL,
            expected smallint NOT NULL,
            wrong_answers text NOT NULL,
            outcome text NOT NULL,
            questions bigint NOT NULL,
            PRIMARY KEY (student, week, expected, wrong_answers, outcome) INCLUDE (questions)))",
        "INSERT INTO orbelune.weekly_counts " + weeksOf("orbelune.questions"),
        R"(CREATE FUNCTION orbelune.count_weeks() RETURNS trigger LANGUAGE plpgsql
            SECURITY DEFINER SET search_path = pg_catalog AS $$
        BEGIN
            IF TG_OP <> 'INSERT' THEN
                UPDATE orbelune.weekly_counts c SET questions = c.questions - r.n FROM ()" +
            weeksOf("removed") + R"() r
                WHERE c.student = r.student AND c.week = r.week AND c.expected = r.expected
                AND c.wrong_answers = r.wrong_answers AND c.outcome = r.outcome;
                DELETE FROM orbelune.weekly_counts WHERE questions <= 0
                AND student IN (SELECT student FROM removed);
            END IF;
            IF TG_OP <> 'DELETE' THEN
                INSERT INTO orbelune.weekly_counts AS c )" +
            weeksOf("added") + R"( ORDER BY 1, 2, 3, 4, 5
                ON CONFLICT (student, week, expected, wrong_answers, outcome)
                DO UPDATE SET questions = c.questions + excluded.questions;
            END IF;
            RETURN NULL;
        END $$)",
        R"(CREATE TRIGGER week_inserts AFTER INSERT ON orbelune.questions REFERENCING NEW TABLE
            AS added FOR EACH STATEMENT EXECUTE FUNCTION orbelune.count_weeks())",
        R"(CREATE TRIGGER week_updates AFTER UPDATE ON orbelune.questions REFERENCING OLD TABLE
            AS removed NEW TABLE AS added FOR EACH STATEMENT EXECUTE FUNCTION
            orbelune.count_weeks())",
        R"(CREATE TRIGGER week_removals AFTER DELETE ON orbelune.questions REFERENCING OLD
            TABLE AS removed FOR EACH STATEMENT EXECUTE FUNCTION orbelune.count_weeks())",
    };
    statements.insert(statements.end(), weeks.begin(), weeks.end());
    const Statements security{
        "REVOKE ALL ON orbelune.student_days, orbelune.student_totals FROM PUBLIC",
        "REVOKE ALL ON orbelune.weekly_counts FROM PUBLIC",
        "GRANT SELECT ON orbelune.student_days, orbelune.student_totals TO PUBLIC",
        "GRANT SELECT ON orbelune.weekly_counts TO PUBLIC",
        "ALTER TABLE orbelune.student_days ENABLE ROW LEVEL SECURITY",
        "ALTER TABLE orbelune.student_totals ENABLE ROW LEVEL SECURITY",
        "ALTER TABLE orbelune.weekly_counts ENABLE ROW LEVEL SECURITY",
        R"(CREATE POLICY own_rows ON orbelune.weekly_counts FOR SELECT TO PUBLIC
            USING (student = current_user))",
        R"(CREATE POLICY taught ON orbelune.weekly_counts FOR SELECT TO orbelune_professeurs
            USING (student IN (SELECT role FROM orbelune.students)))",
        R"(CREATE POLICY own_rows ON orbelune.student_days FOR SELECT TO PUBLIC
            USING (student = current_user))",
        R"(CREATE POLICY taught ON orbelune.student_days FOR SELECT TO orbelune_professeurs
            USING (student IN (SELECT role FROM orbelune.students)))",
        R"(CREATE POLICY own_rows ON orbelune.student_totals FOR SELECT TO PUBLIC
            USING (student = current_user))",
        R"(CREATE POLICY taught ON orbelune.student_totals FOR SELECT TO orbelune_professeurs
            USING (student IN (SELECT role FROM orbelune.students)))",
    };
    statements.insert(statements.end(), security.begin(), security.end());
    return statements;
}

Statements listed(std::span<const char* const> statements) {
    return {statements.begin(), statements.end()};
}

constexpr Migration migrations[] = {
    {1, [] { return listed(version1); }},
    {2, version2},
    {3, version3},
    {4, version4},
    {5, version5},
    {6, version6},
    {7, version7},
};

// Two administrators migrating at once take turns on this lock, a number of the program's
// own.
constexpr const char* takeTurn = "SELECT pg_advisory_xact_lock(111982098531653)";

} // namespace

namespace ClassSchema {

int latestVersion() { return std::end(migrations)[-1].version; }

QByteArray studentSums(Rows rows, const char* condition) {
    QByteArray out;
    for (const StudentSum& sum : studentSumList()) {
        if (!out.isEmpty())
            out += ", ";
        out += sum.rows == rows ? QByteArray("coalesce(") + sum.sum + " FILTER (WHERE (" +
                                      condition + ") AND (" + sum.of + ")), 0)"
                                : QByteArray("0::") + sum.type;
        out += QByteArray(" AS ") + sum.column;
    }
    return out;
}

QByteArray studentSumColumns() { return eachStudentSum("%1"); }

int versionOf(ClassConnection& connection) {
    if (connection.value("SELECT to_regclass('orbelune.schema_version') IS NOT NULL") != "t")
        return 0;
    return connection.value("SELECT max(version) FROM orbelune.schema_version").toInt();
}

bool servesThisClient(ClassConnection& connection, int version) {
    if (version <= latestVersion())
        return version == latestVersion();
    // A later server says which clients it still takes; one that does not say takes none.
    const QString oldest =
        connection.value("SELECT min(oldest_client) FROM orbelune.schema_version");
    bool known = false;
    const int oldestClient = oldest.toInt(&known);
    return known && oldestClient <= latestVersion();
}

int migrate(ClassConnection& connection, int version) {
    int found = 0;
    connection.transaction([&] {
        connection.run(takeTurn);
        found = versionOf(connection);
        if (found >= version)
            return;
        if (found == 0) {
            connection.run("CREATE SCHEMA IF NOT EXISTS orbelune");
            connection.run("CREATE TABLE orbelune.schema_version(version integer NOT NULL)");
            connection.run("INSERT INTO orbelune.schema_version VALUES (0)");
        }
        for (const Migration& migration : migrations) {
            if (migration.version <= found || migration.version > version)
                continue;
            for (const QByteArray& statement : migration.statements())
                connection.run(statement.constData());
        }
        connection.run("UPDATE orbelune.schema_version SET version = $1", {version});
    });
    return found;
}

} // namespace ClassSchema
