// The figures of a period: counted by SQLite over series and questions whose times carry
// different offsets, with the results log's series that the history does not hold.
#include "progression/ProgressionReader.h"
#include "records/class/StudentRows.h"

#include "records/history/History.h"
#include "records/history/HistoryConnection.h"
#include "records/history/HistoryRecorder.h"
#include "records/history/HistorySchema.h"
#include "records/history/KeptAssignments.h"
#include "tests/support/FileBytes.h"
#include "tests/support/HistoryFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

QDateTime clockAt(int hour, int minute, int offsetHours = 1) {
    return QDateTime(QDate(2024, 12, 14), QTime(hour, minute), QTimeZone(offsetHours * 3600));
}

struct Asked {
    QDateTime at;
    int expected;
    QList<int> wrong;
    enum { Right, GivenUp, Open } end;
};

// Plays one series, in the drill of that name (none: a row of before drills were kept); its
// figures are those of the questions.
void play(HistoryRecorder& recorder, const QDateTime& start, const QDateTime& end, int mode,
          const QList<Asked>& questions, const QString& drill = {}) {
    recorder.seriesStarted(start);
    SeriesFigures figures{mode, 0, 0, 0, 0, 0, 21};
    figures.drill = drill;
    for (const Asked& q : questions) {
        recorder.questionAsked(q.at, mode, 45, q.expected <= 5, q.expected);
        for (const int button : q.wrong)
            recorder.wrongAnswer(button);
        ++figures.questions;
        figures.fausses += q.wrong.size();
        if (q.end == Asked::Open)
            continue;
        recorder.questionSettled(q.end == Asked::Right, 10);
        figures.reflexion += 10;
        (q.end == Asked::Right ? figures.justes : figures.abandons) += 1;
    }
    figures.notesur20 =
        20.0 * figures.justes / (figures.justes + figures.fausses + figures.abandons);
    recorder.seriesEnded(end, figures);
}

SeriesSummary logged(const QDateTime& end, int mode, int questions) {
    SeriesSummary s;
    s.endedAt = end.toLocalTime();
    s.mode = mode;
    s.questions = questions;
    s.right = questions;
    s.reflectionSeconds = 4.5;
    s.grade = 20;
    s.fromLog = true;
    return s;
}

// "10:40:00+01:00 history mode 1, 5 questions": each series by its end, in the time zone of
// the history's series.
QStringList describe(const QList<SeriesSummary>& series) {
    QStringList lines;
    for (const SeriesSummary& s : series)
        lines +=
            QStringLiteral("%1 %2 mode %3, %4 questions")
                .arg(s.endedAt.toTimeZone(QTimeZone(3600)).toString(QStringLiteral("HH:mm:ss")),
                     s.fromLog ? QStringLiteral("log") : QStringLiteral("history"))
                .arg(s.mode)
                .arg(s.questions);
    return lines;
}

QString describe(const ProgressionTotals& t) {
    return QStringLiteral("%1 series (%2 logged), %3 questions, %4 right, %5 wrong, %6 given up")
        .arg(t.series)
        .arg(t.loggedSeries)
        .arg(t.questions)
        .arg(t.right)
        .arg(t.wrong)
        .arg(t.abandons);
}

// The period starts at 10:00 (+01:00). Series and questions whose times are written with
// other offsets are in it or not by the moment, not by the text.
struct ProgressionPeriod : ::testing::Test, HistoryFile {
    ProgressionPeriod() {
        History history(path);
        HistoryRecorder recorder(history);
        // Before the period.
        play(recorder, clockAt(8, 50), clockAt(9, 0), 1, {{clockAt(8, 55), 1, {}, Asked::Right}});
        play(recorder, clockAt(10, 10), clockAt(10, 40), 1,
             {
                 {clockAt(10, 11), 1, {10, 10}, Asked::Right}, // "10" is not "1"
                 {clockAt(10, 12), 10, {1}, Asked::Right},
                 {clockAt(10, 13), 3, {}, Asked::GivenUp},
                 {clockAt(10, 14), 6, {}, Asked::Right},
                 {clockAt(10, 15), 7, {}, Asked::Open}, // no first answer yet
             });
        // 09:30 UTC is 10:30 in the period's zone.
        play(recorder, clockAt(9, 25, 0), clockAt(9, 45, 0), 2,
             {{clockAt(9, 30, 0), 8, {2}, Asked::Open}});
        // 10:30 at UTC+2 is 09:30 in the period's zone: before the period.
        play(recorder, clockAt(10, 20, 2), clockAt(10, 30, 2), 1,
             {{clockAt(10, 25, 2), 2, {}, Asked::Right}});
    }

    const std::optional<QDateTime> from = clockAt(10, 0);
    const QList<SeriesSummary> log = {
        logged(clockAt(8, 0), 1, 4),              // before the period
        logged(clockAt(10, 40).addSecs(1), 1, 5), // the history's series, also in the log
        logged(clockAt(10, 40), 2, 5),            // another one at the same time
        logged(clockAt(11, 0), 2, 3),
    };
};

} // namespace

TEST_F(ProgressionPeriod, SeriesOfBothSourcesInTimeOrderWithTheirTotals) {
    History history(path);
    ProgressionReader reader(history, log);
    EXPECT_EQ(reader.problem(), QString());

    const ProgressionFigures period = reader.figures(from);
    EXPECT_EQ(describe(period.series), (QStringList{
                                           "10:40:00 history mode 1, 5 questions",
                                           "10:40:00 log mode 2, 5 questions",
                                           "10:45:00 history mode 2, 1 questions",
                                           "11:00:00 log mode 2, 3 questions",
                                       }));
    // The question left open without an answer counts nowhere, as in the first answers.
    EXPECT_EQ(describe(period.totals),
              "4 series (2 logged), 13 questions, 11 right, 4 wrong, 1 given up");
    // The figures of a history's series: its average reflection and its grade.
    EXPECT_DOUBLE_EQ(period.series[0].reflectionSeconds, 40.0 / 5);
    EXPECT_DOUBLE_EQ(period.series[0].grade.value_or(-1), 20.0 * 3 / 7);
    EXPECT_FALSE(period.empty());

    const ProgressionFigures all = reader.figures(std::nullopt);
    EXPECT_EQ(describe(all.series), (QStringList{
                                        "08:00:00 log mode 1, 4 questions",
                                        "09:00:00 history mode 1, 1 questions",
                                        "09:30:00 history mode 1, 1 questions",
                                        "10:40:00 history mode 1, 5 questions",
                                        "10:40:00 log mode 2, 5 questions",
                                        "10:45:00 history mode 2, 1 questions",
                                        "11:00:00 log mode 2, 3 questions",
                                    }));
    EXPECT_EQ(describe(all.totals),
              "7 series (3 logged), 19 questions, 17 right, 4 wrong, 1 given up");
}

TEST_F(ProgressionPeriod, FirstAnswersAndConfusionsByRightAnswer) {
    History history(path);
    ProgressionReader reader(history, log);
    const ProgressionFigures period = reader.figures(from);

    // asked (with a first answer known), right at the first answer; by button 1 to 10.
    const FirstAnswers first[10] = {{1, 0}, {0, 0}, {1, 0}, {0, 0}, {0, 0},
                                    {1, 1}, {0, 0}, {1, 0}, {0, 0}, {1, 0}};
    for (int b = 0; b < 10; ++b) {
        EXPECT_EQ(period.firstAnswers[b].asked, first[b].asked) << "button " << b + 1;
        EXPECT_EQ(period.firstAnswers[b].right, first[b].right) << "button " << b + 1;
    }

    // Every answer given, by right answer; the last column counts the questions given up.
    std::array<std::array<qint64, 11>, 10> confusion{};
    confusion[0][9] = 2; // 10 twice, then 1
    confusion[0][0] = 1;
    confusion[9][0] = 1; // 1, then 10
    confusion[9][9] = 1;
    confusion[2][ProgressionFigures::givenUp] = 1;
    confusion[5][5] = 1;
    confusion[7][1] = 1; // 2, then the series ended
    EXPECT_EQ(period.confusion, confusion);

    // The whole history adds the two questions before the period, right at once.
    const ProgressionFigures all = reader.figures(std::nullopt);
    EXPECT_EQ(all.firstAnswers[0].asked, 2);
    EXPECT_EQ(all.firstAnswers[0].right, 1);
    EXPECT_EQ(all.firstAnswers[1].asked, 1);
    EXPECT_EQ(all.firstAnswers[1].right, 1);
    confusion[0][0] += 1;
    confusion[1][1] += 1;
    EXPECT_EQ(all.confusion, confusion);
}

TEST_F(ProgressionPeriod, NothingInThePeriodIsEmpty) {
    History history(path);
    ProgressionReader reader(history, log);
    const ProgressionFigures later = reader.figures(clockAt(12, 0));
    EXPECT_TRUE(later.empty());
    EXPECT_EQ(describe(later.totals),
              "0 series (0 logged), 0 questions, 0 right, 0 wrong, 0 given up");
}

TEST(ProgressionReader, UnreadableHistoryLeavesTheLogsSeriesAndSaysWhy) {
    HistoryFile file;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file.path).absolutePath()));
    ASSERT_TRUE(file.exec(
        {"CREATE TABLE lessons(id INTEGER PRIMARY KEY)",
         QStringLiteral("PRAGMA user_version = %1").arg(HistorySchema::latestVersion() + 1)}));
    testing::internal::CaptureStderr();
    History history(file.path);
    ProgressionReader reader(history, {logged(clockAt(11, 0), 2, 3)});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(reader.problem(), QStringLiteral("L'historique %1 ne peut être lu : il vient d'une "
                                               "version plus récente d'Orbelune.")
                                    .arg(file.path));
    const ProgressionFigures figures = reader.figures(std::nullopt);
    EXPECT_EQ(describe(figures.series), QStringList{"11:00:00 log mode 2, 3 questions"});
    EXPECT_FALSE(figures.empty());
}

// A history whose pages are damaged under a valid header, found as the window reads it: the
// reader says why and keeps the log's series; the file is moved aside, said in one line, and
// the next reader reads the new one.
TEST(ProgressionReader, DamagedHistoryIsMovedAsideOnceRead) {
    HistoryFile file;
    {
        History history(file.path);
        HistoryRecorder recorder(history);
        for (int hour = 8; hour < 12; ++hour)
            play(recorder, clockAt(hour, 0), clockAt(hour, 5), 1,
                 {{clockAt(hour, 1), 2, {3}, Asked::Right},
                  {clockAt(hour, 2), 7, {}, Asked::Right}});
    }
    const QByteArray damaged = file.withRowPagesDamaged();
    ASSERT_FALSE(damaged.isEmpty());
    writeBytes(file.path, damaged);

    testing::internal::CaptureStderr();
    History history(file.path);
    {
        ProgressionReader reader(history, {logged(clockAt(11, 0), 2, 3)});
        EXPECT_EQ(describe(reader.figures(std::nullopt).series),
                  QStringList{"11:00:00 log mode 2, 3 questions"});
        EXPECT_TRUE(reader.problem().startsWith(
            QStringLiteral("L'historique %1 ne peut être lu").arg(file.path)))
            << reader.problem().toStdString();
        // Read again: the file is aside already, and nothing more is moved or said.
        reader.figures(std::nullopt);
    }
    EXPECT_TRUE(history.waitForWrites());
    const QStringList lines = QString::fromStdString(testing::internal::GetCapturedStderr())
                                  .split(u'\n', Qt::SkipEmptyParts);
    const QDir folder(QFileInfo(file.path).absolutePath());
    const QStringList aside = folder.entryList({"*.corrupt-*"}, QDir::Files);
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_EQ(bytesOf(folder.filePath(aside.first())), damaged);
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.first().contains(folder.filePath(aside.first())));

    ProgressionReader again(history, {});
    EXPECT_EQ(again.problem(), QString());
    EXPECT_TRUE(again.figures(std::nullopt).empty());
}

// The totals count the questions that the first answers count: those of a series not ended
// (the one being played, or one whose program died) as those of an ended one, an open question
// once it has a wrong answer; a question left open without an answer counts in neither. The
// series are counted once ended.
TEST(ProgressionReader, TotalsAndFirstAnswersCountTheSameQuestions) {
    struct Case {
        const char* label;
        bool ended;
        QList<Asked> questions;
        const char* totals;
    };
    const Case cases[] = {
        {"ended, its last question open without an answer",
         true,
         {{at(9, 1), 1, {}, Asked::Right}, {at(9, 2), 2, {}, Asked::Open}},
         "1 series (0 logged), 1 questions, 1 right, 0 wrong, 0 given up"},
        {"not ended, its last question open without an answer",
         false,
         {{at(9, 1), 1, {3}, Asked::Right},
          {at(9, 2), 7, {}, Asked::GivenUp},
          {at(9, 3), 2, {}, Asked::Open}},
         "0 series (0 logged), 2 questions, 1 right, 1 wrong, 1 given up"},
        {"not ended, its last question open after a wrong answer",
         false,
         {{at(9, 1), 6, {}, Asked::Right}, {at(9, 2), 4, {5, 3}, Asked::Open}},
         "0 series (0 logged), 2 questions, 1 right, 2 wrong, 0 given up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HistoryFile file;
        {
            History history(file.path);
            HistoryRecorder recorder(history);
            if (c.ended) {
                play(recorder, at(9, 0), at(9, 10), 1, c.questions);
            } else {
                recorder.seriesStarted(at(9, 0));
                for (const Asked& q : c.questions) {
                    recorder.questionAsked(q.at, 1, 45, q.expected <= 5, q.expected);
                    for (const int button : q.wrong)
                        recorder.wrongAnswer(button);
                    if (q.end != Asked::Open)
                        recorder.questionSettled(q.end == Asked::Right, 10);
                }
                // A new series begins: the one before keeps its row without an end.
                recorder.seriesStarted(at(9, 20));
            }
        }
        History history(file.path);
        ProgressionReader reader(history, {});
        for (const std::optional<QDateTime>& from :
             {std::optional<QDateTime>(), std::optional(at(8, 0))}) {
            const ProgressionFigures figures = reader.figures(from);
            EXPECT_EQ(describe(figures.totals), c.totals);
            int asked = 0;
            for (const FirstAnswers& f : figures.firstAnswers)
                asked += f.asked;
            EXPECT_EQ(asked, figures.totals.questions);
        }
    }
}

// The figures of one drill count its series and their questions alone, from the history and
// the results log: a row that names no drill is the exercise as it always was in its mode.
TEST(ProgressionReader, FiguresOfOneDrill) {
    HistoryFile file;
    {
        History history(file.path);
        HistoryRecorder recorder(history);
        play(recorder, clockAt(8, 0), clockAt(8, 10), 1,
             {{clockAt(8, 1), 1, {}, Asked::Right}, {clockAt(8, 2), 6, {7}, Asked::Right}});
        play(recorder, clockAt(9, 0), clockAt(9, 10), 1, {{clockAt(9, 1), 4, {}, Asked::GivenUp}},
             QStringLiteral("Tempo lent"));
        play(recorder, clockAt(10, 0), clockAt(10, 10), 2, {{clockAt(10, 1), 8, {}, Asked::Right}});
        play(recorder, clockAt(11, 0), clockAt(11, 10), 1, {{clockAt(11, 1), 2, {}, Asked::Right}},
             QStringLiteral("Accords fondamentaux"));
    }
    History history(file.path);
    ProgressionReader reader(history, {logged(clockAt(7, 0), 2, 3)});

    struct Case {
        const char* label;
        std::optional<QString> drill;
        const char* totals;
        QList<int> firstAsked; // the buttons whose first answers count, in order
    };
    const Case cases[] = {
        {"every drill",
         std::nullopt,
         "5 series (1 logged), 8 questions, 7 right, 1 wrong, 1 given up",
         {1, 2, 4, 6, 8}},
        {"root position: the rows without a drill and the one that names it",
         QStringLiteral("Accords fondamentaux"),
         "2 series (0 logged), 3 questions, 3 right, 1 wrong, 0 given up",
         {1, 2, 6}},
        {"a drill of its own in mode 1",
         QStringLiteral("Tempo lent"),
         "1 series (0 logged), 1 questions, 0 right, 0 wrong, 1 given up",
         {4}},
        {"inversions: the history's row without a drill and the log's",
         QStringLiteral("Avec renversements"),
         "2 series (1 logged), 4 questions, 4 right, 0 wrong, 0 given up",
         {8}},
        {"a drill never played",
         QStringLiteral("Tons voisins directs"),
         "0 series (0 logged), 0 questions, 0 right, 0 wrong, 0 given up",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ProgressionFigures figures = reader.figures(std::nullopt, c.drill);
        EXPECT_EQ(describe(figures.totals), c.totals);
        QList<int> asked;
        for (int b = 1; b <= 10; ++b)
            if (figures.firstAnswers[b - 1].asked > 0)
                asked.append(b);
        EXPECT_EQ(asked, c.firstAsked);
        EXPECT_EQ(figures.series.size(), figures.totals.series);
    }
    EXPECT_EQ(
        describe(reader.figures(clockAt(8, 30), QStringLiteral("Accords fondamentaux")).totals),
        "1 series (0 logged), 1 questions, 1 right, 0 wrong, 0 given up");
    EXPECT_EQ(reader.figures(std::nullopt, QStringLiteral("Tempo lent"))
                  .confusion[3][ProgressionFigures::givenUp],
              1);

    // Each drill played once, under its mode's name when its rows name none.
    EXPECT_EQ(reader.drills(),
              (QStringList{"Accords fondamentaux", "Tempo lent", "Avec renversements"}));
    // The review knows each question's drill as its row names it.
    QStringList drills;
    for (const AskedQuestion& q : reader.questions(std::nullopt, QuestionFilter::All, 0, 10))
        drills += q.drill;
    EXPECT_EQ(drills, (QStringList{"Accords fondamentaux", "", "Tempo lent", "", ""}));
}

// A series ended without a question (a row another program left so) counts among the series of
// its period and drill, as it always did, but has no figure to draw: the series are counted on
// the reading of their figures.
TEST(ProgressionReader, ASeriesWithoutQuestionsCountsButDrawsNothing) {
    HistoryFile file;
    {
        History history(file.path);
        HistoryRecorder recorder(history);
        play(recorder, at(9, 0), at(9, 10), 1, {{at(9, 1), 1, {}, Asked::Right}});
        play(recorder, at(10, 0), at(10, 10), 1, {{at(10, 1), 2, {}, Asked::Right}},
             QStringLiteral("Tempo lent"));
        play(recorder, at(11, 0), at(11, 10), 1, {{at(11, 1), 3, {}, Asked::Right}});
    }
    // The last series played.
    ASSERT_TRUE(file.exec({QStringLiteral(
        "UPDATE series SET questions = 0 WHERE id = (SELECT max(id) FROM series)")}));
    History history(file.path);
    ProgressionReader reader(history, {});
    struct Case {
        const char* label;
        std::optional<QDateTime> from;
        std::optional<QString> drill;
        qint64 series;
        QList<QDateTime> drawn;
    };
    const Case cases[] = {
        {"every series", std::nullopt, std::nullopt, 3, {at(9, 10), at(10, 10)}},
        {"from after the first", at(9, 30), std::nullopt, 2, {at(10, 10)}},
        {"its drill", std::nullopt, QStringLiteral("Accords fondamentaux"), 2, {at(9, 10)}},
        {"another drill", std::nullopt, QStringLiteral("Tempo lent"), 1, {at(10, 10)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ProgressionFigures figures = reader.figures(c.from, c.drill);
        EXPECT_EQ(figures.totals.series, c.series);
        QList<QDateTime> drawn;
        for (const SeriesSummary& s : figures.series)
            drawn.append(s.endedAt);
        EXPECT_EQ(drawn, c.drawn);
    }
}

// A line of the results log that names a drill counts with that drill's series, and is the
// history's series of that drill when it ended with it; a line of the mode's name at the same
// moment is another series.
TEST(ProgressionReader, TheLogsSeriesOfADrillCountWithIt) {
    HistoryFile file;
    {
        History history(file.path);
        HistoryRecorder recorder(history);
        play(recorder, clockAt(9, 0), clockAt(9, 10), 1, {{clockAt(9, 1), 3, {}, Asked::Right}},
             QStringLiteral("Tons voisins directs"));
    }
    const auto named = [](SeriesSummary s, const QString& drill) {
        s.drill = drill;
        return s;
    };
    History history(file.path);
    ProgressionReader reader(
        history, {named(logged(clockAt(7, 0), 1, 3), QStringLiteral("Tons voisins directs")),
                  named(logged(clockAt(9, 10).addSecs(1), 1, 1),
                        QStringLiteral("Tons voisins directs")), // the history's series
                  logged(clockAt(9, 10).addSecs(1), 1, 1)});
    const struct {
        const char* label;
        std::optional<QString> drill;
        const char* totals;
    } cases[] = {
        {"every drill", std::nullopt,
         "3 series (2 logged), 5 questions, 5 right, 0 wrong, 0 given up"},
        {"the drill of the lines", QStringLiteral("Tons voisins directs"),
         "2 series (1 logged), 4 questions, 4 right, 0 wrong, 0 given up"},
        {"the mode's line", QStringLiteral("Accords fondamentaux"),
         "1 series (1 logged), 1 questions, 1 right, 0 wrong, 0 given up"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(reader.figures(std::nullopt, c.drill).totals), c.totals) << c.label;
    EXPECT_EQ(reader.drills(), (QStringList{"Tons voisins directs", "Accords fondamentaux"}));
}

// The student's rows from the class server count per drill as this machine's do: a series and
// its questions with the drill its row names, a row that names none (a server before drills
// were kept, a question whose series is not there yet) as the exercise as it always was in its
// mode. The drills list names theirs too.
TEST(ProgressionReader, TheClassServersRowsCountWithTheirDrill) {
    HistoryFile file;
    History history(file.path);
    ProgressionReader reader(history, {});
    StudentRows server;
    const auto series = [](int hour, int mode, int questions, const QString& drill) {
        SeriesSummary s;
        s.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        s.endedAt = clockAt(hour, 0).toUTC();
        s.mode = mode;
        s.questions = questions;
        s.right = questions;
        s.drill = drill;
        return s;
    };
    server.series = {series(8, 1, 2, QStringLiteral("Tons voisins directs")),
                     series(9, 2, 1, QString()), series(10, 1, 1, QString())};
    const auto question = [](int hour, int expected, const QString& wrong, int mode,
                             const QString& drill) {
        return StudentQuestionRow{QUuid::createUuid().toString(QUuid::WithoutBraces),
                                  clockAt(hour, 1).toMSecsSinceEpoch(),
                                  expected,
                                  wrong,
                                  QStringLiteral("right"),
                                  mode,
                                  drill};
    };
    server.questions = {
        question(8, 3, QStringLiteral("5"), 1, QStringLiteral("Tons voisins directs")),
        question(8, 5, QString(), 1, QStringLiteral("Tons voisins directs")),
        question(9, 8, QString(), 2, QString()), question(10, 1, QString(), 1, QString()),
        // Its series still played elsewhere: not on the server yet.
        question(11, 2, QStringLiteral("4"), 1, QString())};
    reader.addClassRows(server);

    const struct {
        const char* label;
        std::optional<QString> drill;
        const char* totals;
        QList<int> firstAsked;
    } cases[] = {
        {"every drill",
         std::nullopt,
         "3 series (0 logged), 5 questions, 5 right, 2 wrong, 0 given up",
         {1, 2, 3, 5, 8}},
        {"the drill of its own",
         QStringLiteral("Tons voisins directs"),
         "1 series (0 logged), 2 questions, 2 right, 1 wrong, 0 given up",
         {3, 5}},
        {"root position, named by none",
         QStringLiteral("Accords fondamentaux"),
         "1 series (0 logged), 2 questions, 2 right, 1 wrong, 0 given up",
         {1, 2}},
        {"inversions, named by none",
         QStringLiteral("Avec renversements"),
         "1 series (0 logged), 1 questions, 1 right, 0 wrong, 0 given up",
         {8}},
        {"a drill not played",
         QStringLiteral("Tempo lent"),
         "0 series (0 logged), 0 questions, 0 right, 0 wrong, 0 given up",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ProgressionFigures figures = reader.figures(std::nullopt, c.drill);
        EXPECT_EQ(describe(figures.totals), c.totals);
        QList<int> asked;
        for (int b = 1; b <= 10; ++b)
            if (figures.firstAnswers[b - 1].asked > 0)
                asked.append(b);
        EXPECT_EQ(asked, c.firstAsked);
        EXPECT_EQ(figures.series.size(), figures.totals.series);
    }
    EXPECT_EQ(reader.figures(std::nullopt, QStringLiteral("Tons voisins directs")).confusion[2][4],
              1);
    EXPECT_EQ(reader.drills(),
              (QStringList{"Tons voisins directs", "Avec renversements", "Accords fondamentaux"}));
}

// The series still played names its drill from its first question on: its questions count
// with that drill's, and the review knows their drill, before the series ends.
TEST(ProgressionReader, TheSeriesStillPlayedIsOfItsDrill) {
    HistoryFile file;
    History history(file.path);
    HistoryRecorder recorder(history);
    recorder.seriesStarted(clockAt(9, 0), QUuid::createUuid(), QStringLiteral("Tempo lent"));
    recorder.questionAsked(clockAt(9, 1), 1, 45, true, 4);
    recorder.wrongAnswer(3);
    recorder.questionSettled(true, 10);
    ASSERT_TRUE(history.waitForWrites());

    ProgressionReader reader(history, {});
    EXPECT_EQ(describe(reader.figures(std::nullopt, QStringLiteral("Tempo lent")).totals),
              "0 series (0 logged), 1 questions, 1 right, 1 wrong, 0 given up");
    EXPECT_EQ(describe(reader.figures(std::nullopt, QStringLiteral("Accords fondamentaux")).totals),
              "0 series (0 logged), 0 questions, 0 right, 0 wrong, 0 given up");
    const QList<AskedQuestion> asked = reader.questions(std::nullopt, QuestionFilter::All, 0, 10);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().drill, u"Tempo lent");
}

namespace {

// A question row as written behind the program's back.
struct QuestionRow {
    const char* askedAt;
    int expected;
    const char* wrong;
    const char* outcome;
};

// The figures of every question row, the class server's among them, counted one at a time
// from the period's start on: what the history's sums by day must add up to.
ProgressionFigures countedOneByOne(const HistoryFile& file, const StudentRows& server,
                                   const std::optional<QDateTime>& from) {
    ProgressionFigures figures;
    for (const QString& row :
         file.rows(QStringLiteral("SELECT asked_at, expected, wrong_answers, outcome FROM "
                                  "questions"))) {
        const QStringList column = row.split(u'|');
        if (from && QDateTime::fromString(column[0], Qt::ISODate) < *from)
            continue;
        static_cast<void>(figures.countAnswers(column[1].toInt(), column[2], column[3], qint64{1}));
    }
    for (const StudentQuestionRow& q : server.questions)
        if (!from || q.askedAtMs >= from->toMSecsSinceEpoch())
            static_cast<void>(figures.countAnswers(q.expected, q.wrongAnswers, q.outcome, 1));
    return figures;
}

QString describeAnswers(const ProgressionFigures& f) {
    QStringList cells;
    for (std::size_t e = 0; e < f.confusion.size(); ++e) {
        QStringList given;
        for (const qint64 n : f.confusion[e])
            given += QString::number(n);
        cells += QStringLiteral("%1: %2/%3 [%4]")
                     .arg(e + 1)
                     .arg(f.firstAnswers[e].right)
                     .arg(f.firstAnswers[e].asked)
                     .arg(given.join(u' '));
    }
    const ProgressionTotals& t = f.totals;
    return QStringLiteral("%1 questions, %2 right, %3 wrong, %4 given up\n")
               .arg(t.questions)
               .arg(t.right)
               .arg(t.wrong)
               .arg(t.abandons) +
           cells.join(u'\n');
}

} // namespace

// The figures of every drill are summed by day as the questions are written, the period's first
// day counted one question at a time: whatever the rows, their days and the period's start, they
// are those of each question counted in turn.
TEST(ProgressionReader, DaySumsCountAsEachQuestionWould) {
    const QList<QuestionRow> spread = {
        {"2024-12-12T23:30:00+01:00", 1, "", "right"},
        {"2024-12-12T23:59:59Z", 2, "3,3", "right"}, // the same wrong answer twice
        {"2024-12-13T00:00:00Z", 3, "", "abandoned"},
        {"2024-12-13T00:30:00+02:00", 10, "1,10", "right"}, // still the 12th in UTC
        {"2024-12-13T09:00:00+01:00", 1, "10,1", "open"},
        {"2024-12-13T09:00:00+01:00", 7, "", "open"}, // no first answer: counted nowhere
        {"2024-12-13T09:00:01+01:00", 5, "5", "abandoned"},
        {"2024-12-14T10:00:00+01:00", 6, "7,8,9,2", "right"},
        {"2024-12-14T10:00:00+01:00", 11, "", "right"}, // no such button: counted nowhere
        {"2024-12-14T10:00:00+01:00", 4, "3,12", "right"},
        {"2024-12-14T10:00:00+01:00", 4, "10,10,10", "abandoned"},
    };
    struct Case {
        const char* label;
        QList<QuestionRow> rows;
        // Run after the rows are written, as another program might.
        QStringList statements;
        bool fromServer;
    };
    const Case cases[] = {
        {"days and offsets around UTC midnights", spread, {}, false},
        {"questions changed and deleted after their writing",
         spread,
         {"UPDATE questions SET wrong_answers = '2,4', outcome = 'right' WHERE expected = 7",
          "UPDATE questions SET asked_at = '2024-12-14T08:00:00+01:00' WHERE expected = 3",
          "DELETE FROM questions WHERE expected = 6"},
         false},
        {"the other machines' rows beside them", spread, {}, true},
        {"an empty history", {}, {}, false},
    };
    const std::optional<QDateTime> froms[] = {
        std::nullopt,
        QDateTime::fromString(QStringLiteral("2024-12-13T00:00:00Z"), Qt::ISODate),
        QDateTime::fromString(QStringLiteral("2024-12-13T09:00:00+01:00"), Qt::ISODate),
        QDateTime::fromString(QStringLiteral("2024-12-12T23:45:00+01:00"), Qt::ISODate),
        QDateTime::fromString(QStringLiteral("2024-12-20T00:00:00Z"), Qt::ISODate),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HistoryFile file;
        {
            // The program makes the file and its schema.
            History history(file.path);
            history.reading();
        }
        QStringList statements = {QStringLiteral(
            "INSERT INTO series(id, started_at, ended_at, mode, questions, \"right\", wrong, "
            "abandons, reflection_s, grade) VALUES (1, '2024-12-12T08:00:00+01:00', "
            "'2024-12-14T11:00:00+01:00', 1, 11, 5, 9, 3, 60, 7.5)")};
        for (const QuestionRow& q : c.rows)
            statements += QStringLiteral("INSERT INTO questions(series_id, asked_at, mode, "
                                         "tonic, major, expected, wrong_answers, outcome) VALUES "
                                         "(1, '%1', 1, 45, 1, %2, '%3', '%4')")
                              .arg(QString::fromUtf8(q.askedAt))
                              .arg(q.expected)
                              .arg(QString::fromUtf8(q.wrong), QString::fromUtf8(q.outcome));
        statements += c.statements;
        ASSERT_TRUE(file.exec(statements));
        StudentRows server;
        if (c.fromServer)
            for (const QuestionRow& q : spread)
                server.questions.append(
                    {QUuid::createUuid().toString(QUuid::WithoutBraces),
                     QDateTime::fromString(QString::fromUtf8(q.askedAt), Qt::ISODate)
                         .toMSecsSinceEpoch(),
                     q.expected, QString::fromUtf8(q.wrong), QString::fromUtf8(q.outcome)});

        History history(file.path);
        ProgressionReader reader(history, {});
        if (c.fromServer)
            reader.addClassRows(server);
        for (const std::optional<QDateTime>& from : froms) {
            SCOPED_TRACE(from ? from->toString(Qt::ISODateWithMs).toStdString() : "everything");
            EXPECT_EQ(describeAnswers(reader.figures(from)),
                      describeAnswers(countedOneByOne(file, server, from)));
        }
    }
}

// An assignment counts the series of every machine once the class server has answered: this
// machine's and the student's own on the server, each once by its identifier (one the server
// also holds is not counted twice), with the right first answers of the questions the server
// holds of each; a series of another drill, or ended before the assignment was given, does not
// count. Before the server answers, this machine's alone.
TEST(ProgressionReader, AnAssignmentCountsTheSeriesOfEveryMachine) {
    const QString drill = QStringLiteral("Tons voisins directs");
    HistoryFile file;
    History history(file.path);
    const QUuid here = QUuid::createUuid();
    {
        HistoryRecorder recorder(history);
        recorder.seriesStarted(clockAt(9, 0), here, drill);
        recorder.questionAsked(clockAt(9, 1), 1, 45, true, 5);
        recorder.wrongAnswer(3);
        recorder.questionSettled(true, 10);
        SeriesFigures figures{1, 1, 1, 1, 0, 10, 10.0};
        figures.drill = drill;
        recorder.seriesEnded(clockAt(9, 2), figures);
    }
    ASSERT_TRUE(history.waitForWrites());
    {
        HistoryConnection kept(file.path, HistoryConnection::Access::Writing);
        KeptAssignments::keep(kept, {{1,
                                      {},
                                      QStringLiteral("Voisins pour vendredi"),
                                      drill,
                                      QByteArrayLiteral("{}"),
                                      3,
                                      std::nullopt,
                                      0.75,
                                      clockAt(8, 0).toUTC(),
                                      clockAt(20, 0).toUTC()}});
    }
    ProgressionReader reader(history, {});
    const auto standing = [&reader] {
        const auto standings = reader.assignments(clockAt(12, 0).toUTC());
        EXPECT_EQ(standings.size(), 1U);
        const AssignmentProgress& p = standings.front().second;
        return QStringLiteral("%1 done, best %2, %3")
            .arg(p.done)
            .arg(p.best.value_or(-1))
            .arg(p.passed ? QStringLiteral("passed") : QStringLiteral("not passed"));
    };
    EXPECT_EQ(standing(), u"1 done, best 0, not passed");

    StudentRows server;
    const auto series = [&server](const QString& uuid, int hour, const QString& of,
                                  const QList<QString>& wrongAnswers) {
        SeriesSummary s;
        s.uuid = uuid;
        s.endedAt = clockAt(hour, 30).toUTC();
        s.questions = static_cast<int>(wrongAnswers.size());
        s.drill = of;
        server.series.append(s);
        for (const QString& wrong : wrongAnswers)
            server.questions.append({QUuid::createUuid().toString(QUuid::WithoutBraces),
                                     clockAt(hour, 10).toMSecsSinceEpoch(), 5, wrong,
                                     QStringLiteral("right"), 1, of, uuid});
    };
    const auto fresh = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
    series(fresh(), 10, drill, {QString(), QString(), QString(), QStringLiteral("2")});
    series(fresh(), 11, drill, {QString(), QStringLiteral("4")});
    // This machine's series, as the server also holds it.
    series(here.toString(QUuid::WithoutBraces), 9, drill, {QStringLiteral("3")});
    series(fresh(), 10, QStringLiteral("Tempo lent"), {QString()});
    series(fresh(), 7, drill, {QString()});
    reader.addClassRows(server);
    EXPECT_EQ(standing(), u"3 done, best 0.75, passed");
}
