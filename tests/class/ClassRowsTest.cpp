// A student's rows that no version of the program writes, against a real PostgreSQL server: the
// server refuses them, and the rows a server took before it refused them (its checks taken
// off) break no reader: the teacher's view, a student's progression from the server, the
// class's CSV and the student's own union view each set them aside and say how many.
#include "class/ClassReader.h"
#include "progression/OtherMachinesRows.h"
#include "records/RowLimits.h"
#include "records/class/ClassConnection.h"
#include "records/class/PastAnswers.h"
#include "records/class/StudentRows.h"
#include "records/history/History.h"
#include "records/history/HistoryRecorder.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/QtPrinting.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <thread>

namespace {

struct HostileRows : ::testing::Test {
    void SetUp() override {
        if (!PostgresServer::unavailable().isEmpty())
            GTEST_SKIP() << PostgresServer::unavailable().toStdString();
        ASSERT_EQ(server.startWithClasses({{"3A", {"alice", "bob"}, {"durand"}}}), QString());
    }

    std::unique_ptr<ClassConnection> as(const QString& role) {
        return std::make_unique<ClassConnection>(server.login(role));
    }

    PostgresServer& server = PostgresServer::shared();
};

const char* const insertQuestion =
    "INSERT INTO orbelune.questions(uuid, series_uuid, asked_at, mode, tonic, major, expected, "
    "wrong_answers, outcome, replays) VALUES (gen_random_uuid(), gen_random_uuid(), $1, 1, 47, "
    "true, $2, $3, $4, $5)";
const char* const insertSeries =
    "INSERT INTO orbelune.series(uuid, started_at, ended_at, mode, questions, \"right\", wrong, "
    "abandons, reflection_s, grade) VALUES (gen_random_uuid(), $1, $1, 1, $2, $2, 0, 0, 10, $3)";

QString buttons(const QString& button, int count) {
    return (button + u',').repeated(count).chopped(1);
}

} // namespace

TEST_F(HostileRows, TheServerRefusesWhatTheProgramNeverWrites) {
    const QString now = QStringLiteral("2026-12-16T08:07:27+01:00");
    const struct Case {
        const char* what;
        const char* sql;
        QVariantList values;
        bool taken;
    } cases[] = {
        {"a question asked at infinity", insertQuestion, {"infinity", 3, "", "right", 0}, false},
        {"a question asked at minus infinity",
         insertQuestion,
         {"-infinity", 3, "", "right", 0},
         false},
        {"a question asked in 1999",
         insertQuestion,
         {"1999-12-31T23:00:00Z", 3, "", "right", 0},
         false},
        {"a question asked in 2100",
         insertQuestion,
         {"2100-01-01T00:00:01Z", 3, "", "right", 0},
         false},
        {"100 000 wrong answers, which compress",
         insertQuestion,
         {now, 3, buttons("1", 100000), "right", 0},
         false},
        {"one wrong answer more than a question keeps",
         insertQuestion,
         {now, 3, buttons("10", RowLimits::wrongAnswers + 1), "right", 0},
         false},
        {"a formula for wrong answers", insertQuestion, {now, 3, "=1+1", "right", 0}, false},
        {"a link for wrong answers",
         insertQuestion,
         {now, 3, "=HYPERLINK(\"http://127.0.0.1:9/\";\"cliquez\")", "right", 0},
         false},
        {"a button that does not exist", insertQuestion, {now, 3, "11", "right", 0}, false},
        {"replays below zero", insertQuestion, {now, 3, "", "right", -1}, false},
        {"a series ended at infinity", insertSeries, {"infinity", 1, 20}, false},
        {"a grade that is not a number", insertSeries, {now, 1, "NaN"}, false},
        {"a grade past 20", insertSeries, {now, 1, 21}, false},
        {"questions below zero", insertSeries, {now, -1, 20}, false},
        // At the limits, what the program may write is taken.
        {"as many wrong answers as a question keeps",
         insertQuestion,
         {now, 3, buttons("10", RowLimits::wrongAnswers), "right", 0},
         true},
        {"a question asked just before 2100",
         insertQuestion,
         {"2099-12-31T23:59:59Z", 3, "1,2,3", "abandoned", 2},
         true},
        {"a series without a grade", insertSeries, {"2000-01-01T00:00:00Z", 0, QVariant()}, true},
    };
    const auto bob = as("bob");
    for (const Case& c : cases) {
        try {
            bob->run(c.sql, c.values);
            EXPECT_TRUE(c.taken) << c.what << " was taken";
        } catch (const ServerFailure& failure) {
            EXPECT_FALSE(c.taken) << c.what << ": " << failure.message().toStdString();
            EXPECT_EQ(failure.sqlState(), "23514")
                << c.what << ": " << failure.message().toStdString();
        }
    }
    ClassConnection admin(server.connection());
    EXPECT_EQ(admin.value("SELECT count(*) FROM orbelune.questions"), "2");
    EXPECT_EQ(admin.value("SELECT count(*) FROM orbelune.series"), "1");
}

// A question's drill, for the teacher's review, is the one its series on the server names: a
// question naming another student's series takes no drill from it, and a server of the schema
// before drills gives none, its questions still read.
TEST_F(HostileRows, AQuestionTakesTheDrillOfItsOwnSeriesOnly) {
    const QString at = QDateTime::currentDateTimeUtc().addSecs(-600).toString(Qt::ISODate);
    const char* const series =
        "INSERT INTO orbelune.series(uuid, started_at, ended_at, mode, questions, \"right\", "
        "wrong, abandons, reflection_s, grade, drill) VALUES ($1, $2, $2, 1, 1, 1, 0, 0, 4, 20, "
        "$3)";
    const char* const question =
        "INSERT INTO orbelune.questions(uuid, series_uuid, asked_at, mode, tonic, major, "
        "expected, wrong_answers, outcome) VALUES (gen_random_uuid(), $1, $2::timestamptz + $3 "
        "* interval '1 second', 1, 47, true, 3, '', 'right')";
    const QString alicesSeries = QStringLiteral("00000000-0000-4000-8000-00000000000a");
    const QString bobsSeries = QStringLiteral("00000000-0000-4000-8000-00000000000b");
    as("bob")->run(series, {bobsSeries, at, "Exercice du professeur"});
    const auto alice = as("alice");
    alice->run(series, {alicesSeries, at, "Tempo lent"});
    alice->run(question, {alicesSeries, at, 2});
    alice->run(question, {bobsSeries, at, 1});

    const auto durand = as("durand");
    ClassReader reader(*durand);
    const auto drills = [&reader] {
        QStringList out;
        for (const AskedQuestion& q : reader.studentQuestions(QStringLiteral("alice"), std::nullopt,
                                                              QuestionFilter::All, 0, 10))
            out += q.drill;
        return out;
    };
    EXPECT_EQ(drills(), (QStringList{"Tempo lent", ""}));

    {
        ClassConnection admin(server.connection());
        admin.run("ALTER TABLE orbelune.series DROP COLUMN drill");
        admin.run("UPDATE orbelune.schema_version SET version = 2");
    }
    EXPECT_EQ(drills(), (QStringList{"", ""}));
}

TEST_F(HostileRows, EveryReaderSetsAsideWhatItCannotReadAndSaysHowMany) {
    const auto ago = [](int days) {
        return QDateTime::currentDateTimeUtc().addDays(-days).toString(Qt::ISODate);
    };
    // Alice's rows of two days ago: a series of two questions, one right at once, one given up
    // after a wrong answer.
    const auto alice = as("alice");
    alice->run(insertSeries, {ago(2), 2, 15});
    alice->run(insertQuestion, {ago(2), 3, "", "right", 0});
    alice->run(insertQuestion, {ago(2), 5, "2", "abandoned", 0});

    // Bob's, taken by a server before it had its checks.
    {
        ClassConnection admin(server.connection());
        admin.run("ALTER TABLE orbelune.questions DROP CONSTRAINT questions_within_limits");
        admin.run("ALTER TABLE orbelune.series DROP CONSTRAINT series_within_limits");
    }
    const auto bob = as("bob");
    bob->run(insertQuestion, {"infinity", 3, "", "right", 0});
    bob->run(insertQuestion,
             {ago(1), 3, "=HYPERLINK(\"http://127.0.0.1:9/\";\"cliquez\")", "right", 0});
    bob->run(insertSeries, {"infinity", 1, 20});
    bob->run(insertSeries, {ago(1), 1, "NaN"});

    const auto durand = as("durand");
    ClassReader reader(*durand);
    const std::optional<QDateTime> week = QDateTime::currentDateTime().addDays(-7);
    const struct Period {
        const char* what;
        std::optional<QDateTime> from;
        qint64 setAside; // by the class's figures
        qint64 bobsSetAside;
    } periods[] = {
        // The question at infinity counts by its answers over all of time, which the server
        // keeps apart from the moments; in a period, its moment sets it aside.
        {"7 days", week, 3, 4},
        {"all of time", std::nullopt, 2, 3},
    };
    for (const Period& p : periods) {
        const QList<StudentSummary> students = reader.students("3A", p.from);
        ASSERT_EQ(students.size(), 2) << p.what;
        EXPECT_EQ(students[0].name, "alice") << p.what;
        EXPECT_EQ(students[0].questions, 2) << p.what;
        EXPECT_EQ(students[0].series, 1) << p.what;
        EXPECT_EQ(students[0].averageGrade, 15.0) << p.what;
        EXPECT_EQ(students[1].name, "bob") << p.what;
        ASSERT_TRUE(students[1].lastPractice) << p.what;
        EXPECT_LT(*students[1].lastPractice, QDateTime::currentDateTimeUtc()) << p.what;

        const ProgressionFigures figures = reader.classFigures("3A", p.from);
        EXPECT_EQ(figures.setAside, p.setAside) << p.what;
        EXPECT_EQ(figures.confusion[4][1], 1) << p.what;
        EXPECT_EQ(figures.confusion[4][ProgressionFigures::givenUp], 1) << p.what;
        EXPECT_EQ(figures.firstAnswers[4].asked, 1) << p.what;

        const ProgressionFigures bobs = reader.studentFigures("bob", p.from);
        EXPECT_EQ(bobs.setAside, p.bobsSetAside) << p.what;
        EXPECT_TRUE(bobs.series.isEmpty()) << p.what;
    }

    QTemporaryDir folder;
    const QString csv = folder.filePath("3A.csv");
    qint64 leftOut = 0;
    EXPECT_EQ(reader.exportCsv("3A", csv, &leftOut), std::nullopt);
    EXPECT_EQ(leftOut, 2);
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[1].startsWith("alice,") && lines[2].startsWith("alice,"));

    // Bob's own view of his rows on the server.
    const StudentRows own = StudentRows::read(*bob);
    EXPECT_EQ(own.setAside, 3); // the series at infinity and of no number, the question at infinity
    ProgressionFigures mine;
    OtherMachinesRows(own, {}).addTo(std::nullopt, std::nullopt, mine);
    EXPECT_EQ(mine.setAside, 4); // and the question whose answers are a formula
    EXPECT_EQ(mine.totals.questions, 0);
    EXPECT_EQ(setAsideNotice(mine.setAside),
              "Le serveur de la classe a 4 ligne(s) illisible(s), laissée(s) hors des chiffres.");
    // Nor does the targeted drill ask from them.
    EXPECT_TRUE(pastOnEveryMachine({}, own.questions, 100).empty());
}

// The targeted drill's past read from a real server beside this machine's history: the other
// machines' questions after this one's, in the order they were asked, and a question this
// machine sent there once. The same server and students as above.
class TargetedPast : public HostileRows {};

TEST_F(TargetedPast, TakesTheOtherMachinesQuestionsOnceInTheOrderTheyWereAsked) {
    QTemporaryDir folder;
    History history(folder.path() + QStringLiteral("/progression.sqlite"));
    HistoryRecorder recorder(history);
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-3);
    recorder.seriesStarted(start);
    recorder.questionAsked(start.addSecs(10), 1, 47, true, 3);
    recorder.wrongAnswer(4);
    recorder.questionSettled(true, 4);
    recorder.seriesEnded(start.addSecs(20), SeriesFigures{1, 1, 1, 1, 0, 4, 10.0});
    const std::vector<TimedAnswer> here = latestTimedAnswers(history, 10);
    ASSERT_EQ(here.size(), 1u);

    const auto ago = [](int days, int seconds) {
        return QDateTime::currentDateTimeUtc().addDays(-days).addSecs(seconds).toString(
            Qt::ISODateWithMs);
    };
    const auto alice = as("alice");
    alice->run(insertQuestion, {ago(1, 5), 9, "", "abandoned", 0});
    alice->run(insertQuestion, {ago(2, 0), 5, "2", "abandoned", 0});
    alice->run(insertQuestion, {ago(1, 0), 3, "", "right", 0});
    // This machine's question, sent there before.
    alice->run("INSERT INTO orbelune.questions(uuid, series_uuid, asked_at, mode, tonic, major, "
               "expected, wrong_answers, outcome, replays) VALUES ($1, gen_random_uuid(), $2, 1, "
               "47, true, 3, '4', 'right', 0)",
               {here[0].uuid, start.addSecs(10).toString(Qt::ISODateWithMs)});

    PastAnswersReading reading(history, server.login(QStringLiteral("alice")), 100);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!reading.finished() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(reading.finished());
    EXPECT_EQ(reading.serverFailure(), QString());
    EXPECT_EQ(reading.take(), (std::vector<FirstAnswer>{{3, 4}, {5, 2}, {3, 3}, {9, 0}}));
}
