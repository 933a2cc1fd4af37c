// The progression window on the offscreen platform, over a small history and results log: its
// totals, its confusion table and shares, its charts' two kinds of series, the periods, and
// the words of a period without series.
#include "progression/ProgressionWindow.h"
#include "progression/ConfusionTable.h"
#include "progression/FirstAnswersChart.h"
#include "progression/ProgressionReader.h"
#include "progression/ProgressionReading.h"
#include "progression/SeriesChart.h"
#include "records/history/History.h"
#include "records/history/HistoryConnection.h"
#include "records/history/HistoryRecorder.h"
#include "records/history/KeptAssignments.h"
#include "tests/support/HistoryFile.h"
#include "tests/support/ReadingsEnded.h"

#include <QAccessible>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QScatterSeries>
#include <QScreen>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <QTreeWidget>

#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

// One question of a scripted series. {1, {2, 2}, true} is a question whose answer is button 1,
// answered with button 2 twice and then rightly; {7, {}, false} is one given up without a wrong
// answer.
struct Asked {
    // A button number. 1 to 5 stand for the major answers and 6 to 10 for the minor ones, which is
    // why play() passes `q.expected <= 5` along with it.
    int expected;
    QList<int> wrong;
    // False makes the question an abandon. Wrong answers given before still count, whichever way
    // the question ends.
    bool right;
};

// One series that ended `daysAgo` days before now, of the questions given, in mode 1.
void play(HistoryRecorder& recorder, int daysAgo, const QList<Asked>& questions,
          const QDateTime& now = QDateTime::currentDateTime()) {
    // The series starts ten minutes before the moment asked for and lasts five, so it ends five
    // minutes before it. Even with daysAgo 0 it lies in the past, and expected end times must
    // subtract the same 300 seconds.
    const QDateTime start = now.addDays(-daysAgo).addSecs(-600);
    recorder.seriesStarted(start);
    // The values are positional: mode, questions, justes, fausses, abandons, reflexion, notesur20.
    // The counters grow in the loop and the last value is replaced before the series is ended.
    SeriesFigures figures{1, 0, 0, 0, 0, 0, 21};
    for (const Asked& q : questions) {
        // The counter still holds the number of questions before this one, so it serves as the
        // index: the first question falls on the start, the second 10 s later, the third 20 s
        // later.
        recorder.questionAsked(start.addSecs(10 * figures.questions), 1, 45, q.expected <= 5,
                               q.expected);
        // Wrong answers are told between the asking and the settling, in the order given, because
        // the first one decides whether the question counts as right at the first answer.
        for (const int button : q.wrong)
            recorder.wrongAnswer(button);
        // Each question takes 6 s, so the mean reflection of a series made here is 6 whatever its
        // questions. chartsSayTheirFiguresInWords relies on it.
        recorder.questionSettled(q.right, 6);
        ++figures.questions;
        // Counts each wrong answer and not each question: a question with {2, 2} adds two.
        figures.fausses += q.wrong.size();
        (q.right ? figures.justes : figures.abandons) += 1;
        figures.reflexion += 6;
    }
    // The grade is the share of right answers among all outcomes, out of 20: 3 right, 1 wrong and
    // no abandon give 20 * 3 / 4 = 15. The list needs at least one question, or the divisor is
    // zero.
    figures.notesur20 =
        20.0 * figures.justes / (figures.justes + figures.fausses + figures.abandons);
    recorder.seriesEnded(start.addSecs(300), figures);
}

// One series of mode 1 that ended at that moment, of right answers to the buttons given.
void playAt(HistoryRecorder& recorder, const QDateTime& end, const QList<int>& expected) {
    // Works back from the end, which is exact here, unlike in play(): the tests of the time axis
    // compare the axis with these very moments.
    const QDateTime start = end.addSecs(-300);
    recorder.seriesStarted(start);
    // With right answers only, the grade is 20 from the outset and needs no computing at the end.
    SeriesFigures figures{1, 0, 0, 0, 0, 0, 20.0};
    for (const int button : expected) {
        recorder.questionAsked(start.addSecs(10 * figures.questions), 1, 45, button <= 5, button);
        recorder.questionSettled(true, 5);
        ++figures.questions;
        ++figures.justes;
        figures.reflexion += 5;
    }
    recorder.seriesEnded(end, figures);
}

// Asks the accessible interface, as a screen reader would, and not the widget's own property. A
// widget that is missing yields its name in the text, so that the comparison fails with a readable
// message instead of a crash.
QString description(QWidget* window, const char* name) {
    auto* widget = window->findChild<QWidget*>(QString::fromLatin1(name));
    return widget ? QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Description)
                  : QStringLiteral("<no %1>").arg(name);
}

// The labels of the ticks of a time axis as it draws them: evenly spread over its range.
QStringList tickLabels(const QDateTimeAxis* axis) {
    QStringList labels;
    const qint64 from = axis->min().toMSecsSinceEpoch();
    const qint64 to = axis->max().toMSecsSinceEpoch();
    // Multiplies before dividing, so that the last tick lands exactly on the end of the range.
    // Over one hour with 5 ticks, tick 1 is at 3,600,000 * 1 / 4 = 900,000 ms, a quarter of an
    // hour in. Qt keeps at least two ticks on such an axis, so the divisor is not zero.
    for (int i = 0; i < axis->tickCount(); ++i)
        labels += QDateTime::fromMSecsSinceEpoch(from + (to - from) * i / (axis->tickCount() - 1))
                      .toString(axis->format());
    return labels;
}

// Finds the label by its object name, so the names used in these tests must stay the same in the
// window. A missing label gives "<no ...>", which no expected text equals.
QString text(QWidget* window, const char* name) {
    auto* label = window->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no %1>").arg(name);
}

} // namespace

// Each test writes its series through a HistoryRecorder, opens a window on the same History and
// reads the figures back from the widgets. Nothing is shared between tests, since init() and
// cleanup() replace the file and the history around each one.
class ProgressionWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<HistoryFile> file;
    // Declared after the file, and so destroyed before it, because it works on that file's path.
    std::unique_ptr<History> history;
    // Only a path: init() creates no file there. A test that wants a results log writes it before
    // opening the window, and the others run without one.
    QString log;

    // Gives a window whose first figures are already in place. The result is null when the window
    // was not exposed or its readings did not end, so a caller checks it before use.
    std::unique_ptr<ProgressionWindow> open() {
        auto window = std::make_unique<ProgressionWindow>(*history, log);
        window->show();
        // The figures are read outside the constructor, so comparing texts before the readings end
        // would find those of an earlier state.
        return QTest::qWaitForWindowExposed(window.get()) && readingsEnded(window.get())
                   ? std::move(window)
                   : nullptr;
    }

    // Shows the figures of that period, as the user's choice in the list does.
    static void choose(ProgressionWindow& window, const QString& period) {
        auto* periods = window.findChild<QComboBox*>(QStringLiteral("period"));
        // A failing check here leaves this helper only. The failure is recorded, and the calling
        // test goes on with its next line.
        QVERIFY(periods);
        const int index = periods->findText(period);
        // findText() gives -1 for a text that is not in the list, and setting that index would
        // clear the choice instead of failing.
        QVERIFY(index >= 0);
        // Choosing the period already shown changes no index, so Qt emits no change signal and the
        // figures stay as they were.
        periods->setCurrentIndex(index);
        QVERIFY(readingsEnded(&window));
    }

    // Checks the page on top, its visibility and its exact words together. The window itself must
    // be shown, since a widget in a hidden window is not visible. The words are the same when it
    // is the drill chosen that has no series.
    static bool showsEmptyWords(ProgressionWindow& window) {
        auto* pages = window.findChild<QStackedWidget*>(QStringLiteral("pages"));
        auto* empty = window.findChild<QLabel*>(QStringLiteral("empty"));
        return pages && empty && pages->currentWidget() == empty && empty->isVisible() &&
               empty->text() == QStringLiteral("Aucune série enregistrée pour cette période.");
    }

private slots:
    // Qt Test runs this before each test function and before each row of a data-driven one, so
    // every row of timeTicksTellTheSeriesApart starts from an empty history.
    void init() {
        file = std::make_unique<HistoryFile>();
        history = std::make_unique<History>(file->path);
        log = file->folder.filePath(QStringLiteral("Résultats.txt"));
    }
    void cleanup() {
        // The history goes first, while the file it works on still exists.
        history.reset();
        file.reset();
    }

    // Another program holds the history's write lock while a question waits to be written
    // before the window's reading: the window is made and shown without waiting, says
    // "Lecture…", takes a period chosen meanwhile, and shows that period's figures once the
    // history is free, the waiting question's write done or given up first.
    void theWindowNeverWaitsForTheHistory() {
        {
            HistoryRecorder recorder(*history);
            play(recorder, 2, {{1, {}, true}});
        }
        // Puts the first series in the file before the other program takes the lock. Otherwise
        // this write could end up waiting too, and the window would have nothing certain to show.
        QVERIFY(history->waitForWrites());
        HistoryRecorder recorder(*history);
        {
            // The block ends before removeDatabase() below: Qt wants no QSqlDatabase or QSqlQuery
            // of a connection left alive when that connection is removed.
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                           QStringLiteral("another program"));
            other.setDatabaseName(file->path);
            QVERIFY(other.open());
            QSqlQuery hold(other);
            // SQLite takes the write lock at once with BEGIN IMMEDIATE, whereas a plain BEGIN
            // would wait for the first write and hold nothing yet.
            QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
            play(recorder, 1, {{3, {}, true}});

            // Built by hand and not through open(), which waits for the readings to end, while
            // this test looks at the window before they do.
            auto window = std::make_unique<ProgressionWindow>(*history, log);
            // No event has been processed since the constructor returned, so the words must have
            // been set by the constructor itself.
            QCOMPARE(text(window.get(), "notice"), QStringLiteral("Lecture…"));
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            auto* periods = window->findChild<QComboBox*>(QStringLiteral("period"));
            // Changes the period while the first reading is still pending. The figures that arrive
            // at the end must be those of this choice and not of the one the window opened with.
            periods->setCurrentIndex(periods->findText(QStringLiteral("30 jours")));
            QCOMPARE(text(window.get(), "notice"), QStringLiteral("Lecture…"));

            QVERIFY(hold.exec(QStringLiteral("COMMIT")));
            // The query is finished before the connection is closed, so that no active statement
            // keeps hold of it.
            hold.finish();
            other.close();
            QVERIFY(readingsEnded(window.get()));
            QCOMPARE(periods->currentText(), QStringLiteral("30 jours"));
            // The expected number is read from the file, as the waiting write may have been done
            // or given up: 2 questions in the first case, 1 in the second. Both series lie within
            // the 30 days, so the period leaves out neither.
            QCOMPARE(text(window.get(), "questions"),
                     file->rows(QStringLiteral("SELECT count(*) FROM questions")).value(0));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("another program"));
    }

    // Whatever a reading throws ends that reading alone, told to its receiver with its reason,
    // and the next one is served.
    void aReadingThatThrowsEndsAlone() {
        {
            HistoryRecorder recorder(*history);
            play(recorder, 2, {{1, {}, true}});
        }
        ProgressionReading reading(*history, log);
        QObject receiver;
        // Three states: no value while the reading has not been told of, an empty string for
        // success, a reason for failure.
        std::optional<QString> failed;
        // The exception is not one of the program's own errors, so the reading must cope with any
        // std::exception. Its text comes back between the parentheses of the message.
        reading.read(
            &receiver, [](ProgressionReader&) { throw std::length_error("vector::reserve"); },
            [&failed](const QString& failure) { failed = failure; });
        std::optional<QString> after;
        // Starts at -1, so that a reader that did not run cannot be taken for one that counted
        // zero questions.
        int questions = -1;
        // Asked for at once, before the outcome of the first is known, so the second request is
        // already made when the first one throws.
        reading.read(
            &receiver,
            [&questions](ProgressionReader& reader) {
                // Without a limit on the period, the one question played two days ago is counted.
                questions = reader.figures(std::nullopt).totals.questions;
            },
            [&after](const QString& failure) { after = failure; });
        // qWaitFor() processes events while it waits, which lets the outcome reach the receiver.
        // Only the second outcome is awaited: the first must have been told before it, or the
        // comparison of `failed` below would not hold.
        QVERIFY(QTest::qWaitFor([&after] { return after.has_value(); }, 10000));
        QCOMPARE(failed, std::optional(QStringLiteral("erreur inattendue (vector::reserve)")));
        QCOMPARE(after, std::optional(QString()));
        QCOMPARE(questions, 1);
    }

    // A results log longer than what the window keeps in memory: its newest series are
    // counted, and a line says how many the log holds.
    void aLongResultsLogIsCappedWithALineSayingSo() {
        QFile logFile(log);
        QVERIFY(logFile.open(QIODevice::WriteOnly));
        // The log is in Latin-1, where é is the single byte E9. A hexadecimal escape in C++
        // swallows every hexadecimal digit after it, which does no harm here as an "s" or a colon
        // follows.
        logFile.write("R\xE9sultat des tests\r\n");
        // Three more than the limit, so that the total told in the notice and the number counted
        // differ. The title line is not among them.
        const qsizetype lines = ProgressionReading::loggedSeriesKept + 3;
        // All the lines are equal, down to the second, so the count below also shows that equal
        // lines stand for separate series and are not merged.
        for (qsizetype i = 0; i < lines; ++i)
            logFile.write("2023-01-09 17:00:00 Orbelune , Avec renversements, Questions: 12, "
                          "Justes: 9, Fausses: 4, Abandons: 3, Rapidit\xE9: 8,5 sec., Note: "
                          "11,25\r\n");
        logFile.close();
        const auto window = open();
        QVERIFY(window);
        QCOMPARE(text(window.get(), "notice"),
                 QStringLiteral("Le journal des résultats compte %1 séries : seules les %2 plus "
                                "récentes sont comptées ici.")
                     .arg(lines)
                     .arg(ProgressionReading::loggedSeriesKept));
        // One arg() replaces both %1. The two numbers are equal because the history is empty, so
        // that every series counted comes from the log.
        QCOMPARE(
            text(window.get(), "series"),
            QStringLiteral("%1 (dont %1 du journal)").arg(ProgressionReading::loggedSeriesKept));
    }

    // The totals add the history and the log. Questions: 4 + 2 + 12 = 18. Right: 3 + 2 + 9 = 14.
    // Wrong: 3 + 1 + 4 = 8. Abandons: 1 + 0 + 3 = 4.
    void smallHistoryWithItsLog() {
        {
            HistoryRecorder recorder(*history);
            play(recorder, 2, {{1, {}, true}, {1, {2, 2}, true}, {7, {}, false}, {10, {1}, true}});
            play(recorder, 20, {{3, {}, true}, {8, {6}, true}});
        }
        // A series of the weeks before the history, and a line that cannot be read.
        QFile logFile(log);
        // The readable line dates from 2023 and counts only because the window opens on "tout".
        // The unreadable one adds to no total and appears in the notice alone.
        QVERIFY(logFile.open(QIODevice::WriteOnly));
        logFile.write("R\xE9sultat des tests\r\n"
                      "2023-01-09 17:00:00 Orbelune , Avec renversements, Questions: 12, "
                      "Justes: 9, Fausses: 4, Abandons: 3, Rapidit\xE9: 8,5 sec., Note: 11,25\r\n"
                      "illisible\r\n");
        logFile.close();

        const auto window = open();
        QVERIFY(window);
        QCOMPARE(window->findChild<QComboBox*>(QStringLiteral("period"))->currentText(),
                 QStringLiteral("tout"));
        QCOMPARE(text(window.get(), "series"), QStringLiteral("3 (dont 1 du journal)"));
        QCOMPARE(text(window.get(), "questions"), QStringLiteral("18"));
        QCOMPARE(text(window.get(), "right"), QStringLiteral("14"));
        QCOMPARE(text(window.get(), "wrong"), QStringLiteral("8"));
        QCOMPARE(text(window.get(), "abandons"), QStringLiteral("4"));
        QCOMPARE(text(window.get(), "notice"),
                 QStringLiteral("1 ligne du journal des résultats n'a pu être lue."));

        // Expected answer against answers given; an empty cell is none.
        auto* table = window->findChild<ConfusionTable*>();
        QVERIFY(table);
        // Takes button numbers and leaves their places to rowOf() and columnOf(), which allow for
        // the heading rows and columns. An empty cell and a missing one give different texts,
        // since the checks for an empty cell must not pass on a missing one.
        const auto cell = [table](int expected, int given) {
            const QTableWidgetItem* item =
                table->item(ConfusionTable::rowOf(expected), ConfusionTable::columnOf(given));
            return item ? item->text() : QStringLiteral("<no cell>");
        };
        QCOMPARE(cell(1, 1), QStringLiteral("2"));
        QCOMPARE(cell(1, 2), QStringLiteral("2")); // III twice for II
        QCOMPARE(cell(10, 1), QStringLiteral("1"));
        QCOMPARE(cell(10, 10), QStringLiteral("1"));
        // Column 11 is no button: it counts the questions given up, in the row of the answer that
        // was expected.
        QCOMPARE(cell(7, 11), QStringLiteral("1")); // given up
        QCOMPARE(cell(7, 7), QString());
        QCOMPARE(cell(8, 6), QStringLiteral("1"));
        QCOMPARE(cell(3, 3), QStringLiteral("1"));
        QCOMPARE(cell(2, 1), QString());
        // The headings name the answers as the main window does.
        QCOMPARE(table->item(1, ConfusionTable::columnOf(1))->text(), QStringLiteral("II"));
        // Row 1 holds the degrees. Buttons and degrees do not run together: button 1 is II and
        // button 10 is VII, as the minor answers start again at III with button 6.
        QCOMPARE(table->item(1, ConfusionTable::columnOf(10))->text(), QStringLiteral("VII"));
        QCOMPARE(table->item(ConfusionTable::rowOf(6), 1)->text(), QStringLiteral("III"));
        QCOMPARE(table->item(ConfusionTable::rowOf(6), 0)->text(), QStringLiteral("tons mineurs"));

        // Right first answers in percent, the first answer at the top: II 1 of 2, IV 1 of 1,
        // III none.
        auto* major = window->findChild<QChartView*>(QStringLiteral("majorFirstAnswers"));
        QVERIFY(major);
        auto* bars = qobject_cast<QHorizontalBarSeries*>(major->chart()->series().value(0));
        QVERIFY(bars);
        // The bars run from the bottom up, so button n is at index 5 - n: II, button 1, is at 4.
        // II has 50 because its second question was answered wrongly twice first, though it ended
        // right. The log adds nothing here, as its lines hold totals and no single answers.
        const QBarSet* shares = bars->barSets().value(0);
        QCOMPARE(shares->count(), 5);
        QCOMPARE(shares->at(4), 50.0);
        QCOMPARE(shares->at(3), 0.0);
        QCOMPARE(shares->at(2), 100.0);
        auto* answers =
            qobject_cast<QBarCategoryAxis*>(major->chart()->axes(Qt::Vertical).value(0));
        QVERIFY(answers);
        // The number in parentheses is that of the questions, in the same bottom-up order as the
        // bars. The parentheses around the list keep its commas from being read as further
        // arguments of the macro.
        QCOMPARE(answers->categories(),
                 (QStringList{"VI (0)", "V (0)", "IV (1)", "III (0)", "II (2)"}));

        // The grades: the history's two series on the line, the log's as squares "du journal".
        auto* grades = window->findChild<QChartView*>(QStringLiteral("grades"));
        QVERIFY(grades);
        // The order matters to this test: the line of the history comes first, the squares of the
        // log second.
        const auto series = grades->chart()->series();
        QCOMPARE(series.size(), 2);
        auto* line = qobject_cast<QLineSeries*>(series[0]);
        auto* squares = qobject_cast<QScatterSeries*>(series[1]);
        QVERIFY(line && squares);
        QCOMPARE(line->count(), 2);
        QCOMPARE(squares->name(), QStringLiteral("du journal"));
        QCOMPARE(squares->count(), 1);
        // The log writes the grade as "11,25" with a decimal comma, and the chart holds it as the
        // number 11.25.
        QCOMPARE(squares->at(0).y(), 11.25);
    }

    // The three series lie 2, 20 and 45 days back, so each period takes in a different number: 3
    // for "tout", 2 for "30 jours", 1 for "7 jours".
    void periodsCountAgain() {
        {
            HistoryRecorder recorder(*history);
            play(recorder, 2, {{1, {}, true}});
            play(recorder, 20, {{3, {4}, true}, {4, {}, false}});
            play(recorder, 45, {{5, {}, true}});
        }
        const auto window = open();
        QVERIFY(window);
        QCOMPARE(text(window.get(), "series"), QStringLiteral("3"));
        choose(*window, QStringLiteral("30 jours"));
        QCOMPARE(text(window.get(), "series"), QStringLiteral("2"));
        // The series of 2 and 20 days back have 1 + 2 = 3 questions, with one wrong answer between
        // them. The one given up is a question too.
        QCOMPARE(text(window.get(), "questions"), QStringLiteral("3"));
        QCOMPARE(text(window.get(), "wrong"), QStringLiteral("1"));
        choose(*window, QStringLiteral("7 jours"));
        QCOMPARE(text(window.get(), "series"), QStringLiteral("1"));
        QCOMPARE(text(window.get(), "abandons"), QStringLiteral("0"));
        // Without a results log there is nothing to tell, and "Lecture…" must be gone as well. The
        // label is hidden and not just empty.
        QVERIFY(text(window.get(), "notice").isEmpty());
        QVERIFY(!window->findChild<QLabel*>(QStringLiteral("notice"))->isVisible());
    }

    // The list "Exercice" offers every drill, the installed ones and those the history names,
    // and the figures follow the one chosen; a series that names no drill is the exercise as
    // it always was.
    void figuresFollowTheDrillChosen() {
        {
            HistoryRecorder recorder(*history);
            // play() sets no drill in its figures, so this series must turn up under "Accords
            // fondamentaux".
            play(recorder, 3, {{1, {}, true}, {2, {}, true}});
            // The first name is also that of an installed drill and the second exists in this
            // history alone, so the list must put the two sources together without naming "Tempo
            // lent" twice.
            for (const char* drill : {"Tempo lent", "Mes relatifs"}) {
                const QDateTime start = QDateTime::currentDateTime().addDays(-2);
                recorder.seriesStarted(start);
                recorder.questionAsked(start.addSecs(5), 1, 45, true, 5);
                recorder.wrongAnswer(4);
                recorder.questionSettled(true, 6);
                // One question answered wrongly once and then rightly: one right, one wrong, no
                // abandon, 6 s, and a grade of 20 * 1 / 2 = 10. The drill's name is set apart,
                // after the positional values.
                SeriesFigures figures{1, 1, 1, 1, 0, 6, 10};
                figures.drill = QString::fromUtf8(drill);
                recorder.seriesEnded(start.addSecs(60), figures);
            }
        }
        const auto window = open();
        QVERIFY(window);
        auto* drills = window->findChild<QComboBox*>(QStringLiteral("drillShown"));
        QVERIFY(drills);
        QStringList offered;
        for (int i = 0; i < drills->count(); ++i)
            offered += drills->itemText(i);
        // The choice of all drills comes first, then the installed ones in their own order, then
        // those known only from the history.
        QCOMPARE(offered, (QStringList{"tous les exercices", "Accords fondamentaux",
                                       "Tons voisins directs", "Tons voisins indirects",
                                       "Tons majeurs", "Tons mineurs", "Avec renversements",
                                       "Tempo lent", "Entraînement ciblé", "Mes relatifs"}));
        // A shortcut with Alt reaches the list only in the active window, hence the wait before
        // the key.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), Qt::Key_I, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), drills);

        // The last row is the sum of the three others: 1 + 1 + 1 = 3 series, 2 + 1 + 1 = 4
        // questions and 0 + 1 + 1 = 2 wrong answers. The numbers are texts because they are
        // compared with labels.
        const struct {
            const char* drill;
            const char* series;
            const char* questions;
            const char* wrong;
        } cases[] = {
            {"Accords fondamentaux", "1", "2", "0"},
            {"Tempo lent", "1", "1", "1"},
            {"Mes relatifs", "1", "1", "1"},
            {"tous les exercices", "3", "4", "2"},
        };
        for (const auto& c : cases) {
            drills->setCurrentIndex(drills->findText(QString::fromUtf8(c.drill)));
            QVERIFY(readingsEnded(window.get()));
            QCOMPARE(text(window.get(), "series"), QString::fromUtf8(c.series));
            QCOMPARE(text(window.get(), "questions"), QString::fromUtf8(c.questions));
            QCOMPARE(text(window.get(), "wrong"), QString::fromUtf8(c.wrong));
        }
        // An installed drill that was not played is still offered, and choosing it leads to the
        // page of words instead of empty charts.
        drills->setCurrentIndex(drills->findText(QStringLiteral("Tons mineurs")));
        QVERIFY(readingsEnded(window.get()));
        QVERIFY(showsEmptyWords(*window));
    }

    void periodWithoutSeriesSaysSoInWords() {
        {
            // The first window lives in its own block and is gone before the series is written, so
            // the second one starts from the history as it then is.
            const auto window = open();
            QVERIFY(window);
            QVERIFY(showsEmptyWords(*window));
            QVERIFY(!window->findChild<QChartView*>(QStringLiteral("grades"))->isVisible());
        }
        {
            HistoryRecorder recorder(*history);
            // Ten days back lies between the two limits: outside "7 jours" and inside "30 jours".
            // The page of words must therefore come and go again in the same window.
            play(recorder, 10, {{2, {}, true}});
        }
        const auto window = open();
        QVERIFY(window);
        QVERIFY(!showsEmptyWords(*window));
        QVERIFY(window->findChild<QChartView*>(QStringLiteral("grades"))->isVisible());
        choose(*window, QStringLiteral("7 jours"));
        QVERIFY(showsEmptyWords(*window));
        choose(*window, QStringLiteral("30 jours"));
        QVERIFY(!showsEmptyWords(*window));
    }

    // A history that cannot be written: a line at the window's bottom says why and since when,
    // until a write succeeds; what failed is written then.
    void historyNotWrittenIsShownUntilAWriteSucceeds() {
        // A file where the history's folder should be.
        const QString folder = QFileInfo(file->path).absolutePath();
        QVERIFY(QDir().mkpath(file->dataHome));
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        HistoryRecorder recorder(*history);
        play(recorder, 1, {{4, {3}, true}});
        // Waiting here makes sure the failure has happened before the window opens, so the window
        // must show a failure older than itself.
        QVERIFY(!history->waitForWrites());

        const QDateTime before = QDateTime::currentDateTime();
        const auto window = open();
        QVERIFY(window);
        auto* failure = window->findChild<QLabel*>(QStringLiteral("historyFailure"));
        QVERIFY(failure);
        QVERIFY(failure->isVisible());
        // Only the day is compared. The time that follows "à" is left open, as the test does not
        // know the exact minute of the failure.
        QVERIFY2(
            failure->text().startsWith(QStringLiteral("Depuis le %1 à ")
                                           .arg(before.toString(QStringLiteral("dd/MM/yyyy")))),
            qPrintable(failure->text()));
        QVERIFY2(failure->text().contains(file->path), qPrintable(failure->text()));

        // With the blocker gone the folder can be made, but it takes a new write, the series
        // played next, for the history to try again.
        QVERIFY(QFile::remove(folder));
        play(recorder, 0, {{2, {}, true}});
        QVERIFY(history->waitForWrites());
        // The window learns of the success through its event loop, so the line may still be there
        // for a moment after the write is done.
        QTRY_VERIFY(!failure->isVisible());
        // Two rows of one question each: the series that failed at first has been written along
        // with the new one.
        const QStringList series = file->rows(QStringLiteral("SELECT questions FROM series"));
        QCOMPARE(series, (QStringList{"1", "1"}));
    }

    // The window opens within the screen's free area, whatever its size, and can be resized.
    void opensWithinTheScreen() {
        const auto window = open();
        QVERIFY(window);
        const QRect available = window->screen()->availableGeometry();
        QVERIFY2(window->width() <= available.width() && window->height() <= available.height(),
                 qPrintable(QStringLiteral("%1 x %2 on %3 x %4")
                                .arg(window->width())
                                .arg(window->height())
                                .arg(available.width())
                                .arg(available.height())));
        // A window of fixed size has equal minimum and maximum sizes, so a difference between them
        // means it can be resized.
        QVERIFY(window->minimumSize() != window->maximumSize());
    }

    // Enter presses the focused button as Space does; Escape and Ctrl+W close the window; a
    // screen reader reads the period list with its label.
    void keysAndNames() {
        const auto window = open();
        QVERIFY(window);
        auto* periods = window->findChild<QComboBox*>(QStringLiteral("period"));
        QStringList labels;
        // The relation gives the objects that serve as the label of the list. Comparing the whole
        // list of names also shows that there is exactly one.
        for (const auto& [other, relation] :
             QAccessible::queryAccessibleInterface(periods)->relations(QAccessible::Label))
            labels << other->text(QAccessible::Name);
        QCOMPARE(labels, QStringList{QStringLiteral("Période :")});

        // A button of the window's, focused, as Tab would leave it.
        auto* button = new QPushButton(QStringLiteral("essai"), window.get());
        button->show();
        int pressed = 0;
        connect(button, &QPushButton::clicked, this, [&pressed] { ++pressed; });
        window->activateWindow();
        button->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), button);
        QTest::keyClick(button, Qt::Key_Return);
        QTRY_COMPARE(pressed, 1);

        // Sent to the button and not to the window: the key must find its way up from whatever has
        // the focus.
        QTest::keyClick(button, Qt::Key_Escape);
        QVERIFY(!window->isVisible());
        // Closing only hides this window, which the test still owns, so it can be shown again to
        // try the second shortcut.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        QTRY_VERIFY(window->isActiveWindow());
        QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
        QVERIFY(!window->isVisible());
    }

    // With a class server that does not answer, the tab "Devoirs" shows the assignments this
    // machine keeps: the series of the drill played since counted, the best result, and the
    // button that starts the drill; one of a later drill format says why and cannot start.
    void assignmentsShowWithoutTheServerAndStartTheirDrill() {
        // One moment for everything: the series falls ten minutes before it, and so between the
        // start of the assignments a day earlier and their due dates.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        {
            HistoryRecorder recorder(*history);
            recorder.seriesStarted(now.addSecs(-600), QUuid::createUuid(),
                                   QStringLiteral("Tons voisins directs"));
            recorder.questionAsked(now.addSecs(-590), 1, 45, true, 5);
            recorder.questionSettled(true, 5);
            // The second question is answered wrongly first, so one of two is right at the first
            // answer. That is the best result of 50 % the row shows below, while the grade is 20 *
            // 2 / 3 = 13.3.
            recorder.questionAsked(now.addSecs(-580), 1, 45, true, 4);
            recorder.wrongAnswer(5);
            recorder.questionSettled(true, 5);
            SeriesFigures figures{1, 2, 2, 1, 0, 10, 13.3};
            figures.drill = QStringLiteral("Tons voisins directs");
            recorder.seriesEnded(now.addSecs(-570), figures);
        }
        // The series must be in the file before a second connection opens it for writing, so that
        // the two do not compete for the write lock.
        QVERIFY(history->waitForWrites());
        {
            HistoryConnection kept(file->path, HistoryConnection::Access::Writing);
            try {
                QFile directs(QStringLiteral(":/exercices/directs.json"));
                QVERIFY(directs.open(QIODevice::ReadOnly));
                // After the drill's name and its JSON come the number of series asked for, a grade
                // to reach and a share of right first answers to reach. Each assignment sets one
                // of the two goals and leaves the other without a value: 0.5 shows as "50 %" and
                // 12.0 as "12/20".
                KeptAssignments::keep(kept, {{1,
                                              {},
                                              QStringLiteral("Voisins pour vendredi"),
                                              QStringLiteral("Tons voisins directs"),
                                              directs.readAll(),
                                              3,
                                              std::nullopt,
                                              0.5,
                                              now.addDays(-1),
                                              now.addDays(3)},
                                             {2,
                                              {},
                                              QStringLiteral("Plus tard"),
                                              QStringLiteral("Futur"),
                                              R"({"version": 2, "nom": "Futur"})",
                                              1,
                                              12.0,
                                              std::nullopt,
                                              now.addDays(-1),
                                              now.addDays(5)}});
            } catch (const Error& e) {
                // Turns the exception into a failure with its message. QFAIL returns from the
                // test, so no window is opened on a history without assignments.
                QFAIL(qPrintable(e.message()));
            }
        }
        const auto window = open();
        QVERIFY(window);
        QStringList started;
        window->offerDrills([&started](const Drill& drill) { started << drill.name; });
        // libpq takes a host that begins with a slash as the folder of a Unix socket. This one
        // does not exist, so the connection fails without any network, and the timeout of one
        // second bounds the wait in any case.
        window->readClassServer("host=" + file->folder.path().toUtf8() +
                                "/nulle-part "
                                "dbname=orbelune connect_timeout=1");
        QVERIFY(readingsEnded(window.get()));
        auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabs"));
        // Counted from the end, because the drills offered above have added a tab of their own.
        QCOMPARE(tabs->tabText(tabs->count() - 1), QStringLiteral("&Devoirs"));
        tabs->setCurrentIndex(tabs->count() - 1);
        auto* list = window->findChild<QTreeWidget*>(QStringLiteral("assignments"));
        QVERIFY(list);
        // The rows may be filled in a little after the tab is shown, so their number is awaited
        // and not compared once.
        QTRY_COMPARE(list->topLevelItemCount(), 2);
        const auto row = [list](int r) {
            QStringList texts;
            for (int c = 0; c < list->columnCount(); ++c)
                texts << list->topLevelItem(r)->text(c);
            texts.removeAt(1); // the due date, in this machine's time zone
            return texts.join(u'|');
        };
        // Without the due date the columns are title, goal, series played of those asked for, best
        // result and state. One series of three is played, so the share of 50 % is reached but the
        // assignment is not done yet.
        QCOMPARE(row(0), QStringLiteral("Voisins pour vendredi|50 %|1 / 3|50 %|pas encore"));
        QCOMPARE(row(1), QStringLiteral("Plus tard|12/20|0 / 1|aucun|pas encore"));
        auto* play = window->findChild<QPushButton*>(QStringLiteral("playAssignment"));
        list->setCurrentItem(list->topLevelItem(0));
        QVERIFY(play->isEnabled());
        play->click();
        QCOMPARE(started, QStringList{QStringLiteral("Tons voisins directs")});
        list->setCurrentItem(list->topLevelItem(1));
        // The button must follow the row chosen: it was enabled for the first assignment and is
        // not for this one, whose drill has a format version the program does not know.
        QVERIFY(!play->isEnabled());
        QVERIFY2(
            text(window.get(), "assignmentNotice").contains(QStringLiteral("version 2 inconnue")),
            qPrintable(text(window.get(), "assignmentNotice")));
    }

    // Opened from the exercise, a tab lists the installed drills with what each asks, and its
    // button starts the one chosen; opened alone, the window has no such tab.
    void drillsAreOfferedOnlyBesideTheExercise() {
        const auto alone = open();
        QVERIFY(alone);
        // Two tabs without the drills. The third comes from offerDrills(), which also receives the
        // function called with the drill to start.
        QCOMPARE(alone->findChild<QTabWidget*>(QStringLiteral("tabs"))->count(), 2);
        alone->close();

        const auto window = open();
        QVERIFY(window);
        QStringList started;
        window->offerDrills([&started](const Drill& drill) { started << drill.name; });
        auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabs"));
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(2), QStringLiteral("E&xercices"));
        tabs->setCurrentIndex(2);
        auto* list = window->findChild<QListWidget*>(QStringLiteral("drills"));
        QVERIFY(list);
        QStringList titles;
        for (int row = 0; row < list->count(); ++row)
            titles << list->item(row)->text();
        QCOMPARE(titles, (QStringList{"Accords fondamentaux", "Tons voisins directs",
                                      "Tons voisins indirects", "Tons majeurs", "Tons mineurs",
                                      "Avec renversements", "Tempo lent", "Entraînement ciblé"}));
        // Row 2 is the third title, "Tons voisins indirects". The description, the drill started
        // and the keyboard steps below all follow from it.
        list->setCurrentRow(2);
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("drillDescription"))->text(),
                 QStringLiteral("Les relatifs de la dominante et de la sous-dominante, depuis un "
                                "ton majeur ou mineur."));
        window->findChild<QPushButton*>(QStringLiteral("playDrill"))->click();
        QCOMPARE(started, QStringList{QStringLiteral("Tons voisins indirects")});

        // By the keyboard alone: the tab, the list, the next drill, the button.
        tabs->setCurrentIndex(0);
        window->activateWindow();
        QTRY_VERIFY(window->isActiveWindow());
        // The shortcut comes from the ampersand in "E&xercices". It is sent to the window, so it
        // must work with the focus elsewhere.
        QTest::keyClick(window.get(), Qt::Key_X, Qt::AltModifier);
        QTRY_COMPARE(tabs->currentIndex(), 2);
        QTest::keyClick(window.get(), Qt::Key_E, Qt::AltModifier);
        QTRY_COMPARE(QApplication::focusWidget(), list);
        // Row 2 was chosen earlier and stays so through the change of tabs. One step down gives
        // row 3, "Tons majeurs", which the button then starts.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(window.get(), Qt::Key_J, Qt::AltModifier);
        QTRY_COMPARE(started.size(), 2);
        QCOMPARE(started.last(), QStringLiteral("Tons majeurs"));
    }

    // Each chart, the table of answers and the totals say what they show in words, in their
    // accessible descriptions, for the period chosen.
    void chartsSayTheirFiguresInWords() {
        // One moment shared by the series and the expected texts. With a clock read for each, a
        // minute or midnight passing in between would make the dates differ.
        const QDateTime now = QDateTime::currentDateTime();
        {
            HistoryRecorder recorder(*history);
            // The grades of the three series are 20 * 3 / 6 = 10, then 20, then 20 * 3 / 4 = 15.
            play(recorder, 20, {{1, {}, true}, {1, {2}, true}, {6, {}, false}, {10, {1}, true}},
                 now);
            play(recorder, 10, {{1, {}, true}, {3, {}, true}, {4, {}, true}}, now);
            play(recorder, 2, {{1, {}, true}, {3, {4}, true}, {8, {}, true}}, now);
        }
        const auto window = open();
        QVERIFY(window);
        const auto day = [&now](int daysAgo) {
            // Takes off the same 300 seconds as play() does, since the descriptions give the end
            // of a series.
            return now.addDays(-daysAgo).addSecs(-300).toString(QStringLiteral("dd/MM/yyyy"));
        };
        const QString last =
            QStringLiteral("Dernière série, le %1 à %2 : note 15 sur 20, réflexion "
                           "moyenne 6 s par question.")
                .arg(day(2), now.addDays(-2).addSecs(-300).toString("HH:mm"));
        struct Case {
            const char* period;
            QString grades, majorAnswers, confusion, totals;
        };
        // The trend is the least-squares line over time. With days 0, 10 and 18 and grades 10, 20
        // and 15, the means are 9.33 and 15 and the slope is 50 / 162.7 = 0.307 a day, so the line
        // runs from 12.1 to 17.7. II has 4 questions, 3 of them right at the first answer: 75 %. A
        // single series gives no trend.
        const Case cases[] = {
            {"tout",
             QStringLiteral("3 séries du %1 au %2. ").arg(day(20), day(2)) + last +
                 QStringLiteral(" Tendance sur la période : en hausse, de 12,1 à 17,7."),
             QStringLiteral("II : 75 % (4 questions) ; III : aucune question ; IV : 50 % (2 "
                            "questions) ; V : 100 % (1 question) ; VI : aucune question."),
             QStringLiteral("II, tons majeurs, attendue : 4 fois juste, 1 fois III ; IV, tons "
                            "majeurs, attendue : 2 fois juste, 1 fois V ; V, tons majeurs, "
                            "attendue : 1 fois juste ; III, tons mineurs, attendue : 1 abandon ; "
                            "V, tons mineurs, attendue : 1 fois juste ; VII, tons mineurs, "
                            "attendue : 1 fois II (tons majeurs), 1 fois juste."),
             QStringLiteral(
                 "Séries : 3 ; questions : 10 ; justes : 9 ; fausses : 3 ; abandons : 1.")},
            {"7 jours",
             QStringLiteral("1 série. ") + last + " Pas de tendance sur une seule série.",
             QStringLiteral("II : 100 % (1 question) ; III : aucune question ; IV : 0 % (1 "
                            "question) ; V : aucune question ; VI : aucune question."),
             QStringLiteral("II, tons majeurs, attendue : 1 fois juste ; IV, tons majeurs, "
                            "attendue : 1 fois juste, 1 fois V ; V, tons mineurs, attendue : 1 "
                            "fois juste."),
             QStringLiteral(
                 "Séries : 1 ; questions : 3 ; justes : 3 ; fausses : 1 ; abandons : 0.")},
        };
        // The order of the cases matters after the loop: the window is left on "7 jours", where
        // the reflection chart has only one series to speak of.
        for (const Case& c : cases) {
            choose(*window, QString::fromUtf8(c.period));
            QCOMPARE(description(window.get(), "grades"), c.grades);
            QCOMPARE(description(window.get(), "majorFirstAnswers"), c.majorAnswers);
            QCOMPARE(description(window.get(), "confusion"), c.confusion);
            QCOMPARE(description(window.get(), "totals"), c.totals);
        }
        // The reflection's chart tells its own trend: 6 s for every question, steady.
        QVERIFY2(description(window.get(), "reflection")
                     .endsWith(QStringLiteral("Pas de tendance sur une seule série.")),
                 qPrintable(description(window.get(), "reflection")));
        choose(*window, QStringLiteral("tout"));
        // The grades rise over the same three series, so a steady trend here shows that each chart
        // works out its own.
        QVERIFY2(description(window.get(), "reflection")
                     .endsWith(QStringLiteral("Tendance sur la période : stable, autour de 6.")),
                 qPrintable(description(window.get(), "reflection")));
    }

    // The time axis's ticks read differently: times of day, the day told once, when the series
    // fall within one day; dates with times over a few days; dates alone beyond.
    void timeTicksTellTheSeriesApart_data() {
        QTest::addColumn<QList<QDateTime>>("ends");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("title");
        // A fixed day keeps the labels the same whenever the test runs. It works because the
        // window opens on "tout", which sets no limit of age.
        const QDate day(2026, 3, 10);
        const auto at = [&day](int days, int hour, int minute) {
            return QDateTime(day.addDays(days), QTime(hour, minute));
        };
        QTest::newRow("one series") << QList{at(0, 8, 7)} << "HH:mm"
                                    << "10/03/2026";
        QTest::newRow("two series three minutes apart")
            << QList{at(0, 8, 7), at(0, 8, 10)} << "HH:mm"
            << "10/03/2026";
        QTest::newRow("a morning") << QList{at(0, 8, 7), at(0, 8, 31), at(0, 11, 2)} << "HH:mm"
                                   << "10/03/2026";
        // Less than ten hours apart, but on two dates: the calendar day decides and not the time
        // between them, so the labels carry the date.
        QTest::newRow("an evening and the next morning")
            << QList{at(0, 22, 10), at(1, 7, 50)} << "dd/MM HH:mm"
            << "";
        QTest::newRow("three days") << QList{at(0, 9, 0), at(2, 18, 0)} << "dd/MM HH:mm"
                                    << "";
        // Over three weeks the time of day is dropped and the year appears in the labels, so the
        // axis needs no title.
        QTest::newRow("three weeks") << QList{at(0, 9, 0), at(9, 9, 0), at(21, 9, 0)} << "dd/MM/yy"
                                     << "";
    }
    void timeTicksTellTheSeriesApart() {
        QFETCH(QList<QDateTime>, ends);
        QFETCH(QString, format);
        QFETCH(QString, title);
        {
            HistoryRecorder recorder(*history);
            for (const QDateTime& end : ends)
                playAt(recorder, end, {1, 2});
        }
        const auto window = open();
        QVERIFY(window);
        // Both charts over time must follow the same rules, so each is checked with the same
        // expectations.
        for (const char* name : {"grades", "reflection"}) {
            auto* chart = window->findChild<SeriesChart*>(QString::fromLatin1(name));
            QVERIFY(chart);
            const QDateTimeAxis* time = chart->timeAxis();
            QCOMPARE(time->format(), format);
            QCOMPARE(time->titleText(), title);
            const QStringList labels = tickLabels(time);
            // A set drops duplicates, so equal sizes mean that no two ticks read alike. The row
            // with ends three minutes apart is the hard one, as "HH:mm" tells whole minutes only.
            QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
            // Strictly inside, so that no point is drawn on the edge. With a single series it also
            // means that the range has a width, though its first and last ends are the same.
            for (const QDateTime& end : ends)
                QVERIFY(time->min() < end && end < time->max());
        }
    }

    // A history of more series than the screen has columns of pixels draws a few points in each
    // column, the same line: in every column the same lowest and highest figures, its ends
    // where they were; its description still counts every series.
    void aLongHistoryDrawsTheSameLineOnFewerPoints() {
        SeriesChart chart(
            QStringLiteral("Note"), QStringLiteral("note"),
            [](const SeriesSummary& s) { return s.grade; }, 20.0);
        QList<SeriesSummary> series;
        const QDateTime start(QDate(2024, 1, 1), QTime(8, 0), QTimeZone::utc());
        // One series every 20 minutes, shifted by up to 6. The shift makes the spacing uneven but
        // cannot change the order: the shortest step is 20 - 6 = 14 minutes.
        for (int n = 0; n < 40'000; ++n) {
            SeriesSummary s;
            s.endedAt = start.addSecs(qint64{n} * 1200 + (n % 7) * 60);
            s.questions = 10;
            // Steady, with a spike now and then that a column must keep.
            s.grade = n % 997 == 0 ? 20.0 : n % 499 == 0 ? 0.0 : 10.0 + (n % 13) / 4.0;
            series.append(s);
        }
        chart.setSeries(series);
        const auto lines = chart.chart()->series();
        QCOMPARE(lines.size(), 1);
        const QList<QPointF> drawn = static_cast<QLineSeries*>(lines.first())->points();
        QVERIFY(chart.screen());
        // Columns are counted in physical pixels, hence the device pixel ratio. The test must
        // count them as the chart does, or the columns compared below would not be the same ones.
        const int columns =
            qRound(chart.screen()->geometry().width() * chart.screen()->devicePixelRatio());
        // Four points are enough for a column to draw the same line: where it enters, where it
        // leaves, its lowest and its highest.
        QVERIFY(drawn.size() <= 4 * columns);
        QVERIFY(drawn.size() < series.size());
        // The full line in the chart's own coordinates, milliseconds since the epoch and grade, to
        // compare the thinned one with.
        QList<QPointF> all;
        for (const SeriesSummary& s : series)
            all.append(QPointF(double(s.endedAt.toMSecsSinceEpoch()), *s.grade));
        QCOMPARE(drawn.front(), all.front());
        QCOMPARE(drawn.back(), all.back());
        const double first = all.front().x();
        const double width = (all.back().x() - first) / columns;
        const auto column = [&](const QPointF& p) {
            // The last point lies exactly at the end of the last column, where the division gives
            // `columns`, one too many. The minimum puts it back in the last one.
            return std::min(int(std::floor((p.x() - first) / width)), columns - 1);
        };
        const auto extremes = [&](const QList<QPointF>& points) {
            QMap<int, std::pair<double, double>> byColumn;
            for (const QPointF& p : points) {
                auto it = byColumn.find(column(p));
                if (it == byColumn.end())
                    byColumn.insert(column(p), {p.y(), p.y()});
                else
                    *it = {std::min(it->first, p.y()), std::max(it->second, p.y())};
            }
            return byColumn;
        };
        // Comparing whole maps also shows that no column with a series is left empty. The spikes
        // are what a plain selection of every nth point would lose: series 997 is at 20 and its
        // neighbour 998 at 0, among grades from 10 to 13.
        QCOMPARE(extremes(drawn), extremes(all));
        QVERIFY(chart.accessibleDescription().startsWith(QStringLiteral("40000 séries")));
    }

    // Every bar of the first answers carries its share, 0 % as the others; an answer without
    // questions carries a dash.
    void everyBarCarriesItsShare() {
        {
            HistoryRecorder recorder(*history);
            // II is asked twice and right at once one time: 50 %. III is answered wrongly first: 0
            // %. IV is right: 100 %. V and VI are not asked and get the dash, which keeps "no
            // question" apart from "no right answer".
            play(recorder, 2, {{1, {}, true}, {1, {2}, true}, {2, {3}, true}, {3, {}, true}});
        }
        const auto window = open();
        QVERIFY(window);
        auto* major = window->findChild<FirstAnswersChart*>(QStringLiteral("majorFirstAnswers"));
        QVERIFY(major);
        // The labels run from II down to VI, the reverse of the order of the bars in their set.
        QCOMPARE(major->labels(), (QStringList{"50 %", "0 %", "100 %", "—", "—"}));
        auto* minor = window->findChild<FirstAnswersChart*>(QStringLiteral("minorFirstAnswers"));
        QCOMPARE(minor->labels(), (QStringList{"—", "—", "—", "—", "—"}));
    }

    // The window's export writes the questions of the period shown, into a file named after
    // the period in the home folder unless the user names another.
    void exportFollowsThePeriod() {
        {
            HistoryRecorder recorder(*history);
            play(recorder, 20, {{1, {}, true}, {2, {}, true}});
            play(recorder, 2, {{3, {}, true}});
        }
        const QByteArray formerHome = qgetenv("HOME");
        const QString home = file->folder.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home));
        // Set before the window is made, as the dialog is to offer a file in this folder. The
        // variable belongs to the whole process, so the former value is put back for the tests
        // that follow.
        qputenv("HOME", QFile::encodeName(home));
        const auto window = open();
        QVERIFY(window);
        const auto exported = [&window, &home, this](const QString& period,
                                                     const QString& name) -> QString {
            choose(*window, period);
            // The dialog is modal: it is answered, as it offers, once it shows.
            QStringList offered;
            QTimer answer;
            // The click on the export button does not return while the dialog is open, so the
            // answer has to come from a timer that runs in the dialog's own event loop. It fires
            // every 20 ms and does nothing until the dialog is there.
            connect(&answer, &QTimer::timeout, this, [&answer, &offered] {
                if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                    answer.stop();
                    offered = dialog->selectedFiles();
                    // QFileDialog makes accept() protected while QDialog has it public. The call
                    // is virtual, so the file dialog's own version still runs.
                    static_cast<QDialog*>(dialog)->accept();
                }
            });
            answer.start(20);
            window->findChild<QPushButton*>(QStringLiteral("export"))->click();
            // Written off the window's thread, the file whole once it is there.
            QFile csv(QDir(home).filePath(name));
            // Opening the file too early would fail, so its existence is awaited for up to 10 s.
            // On failure the names the dialog offered are returned, which shows whether the name
            // or the writing was wrong.
            if (!QTest::qWaitFor([&csv] { return csv.exists(); }, 10000) ||
                !csv.open(QIODevice::ReadOnly))
                return QStringLiteral("<not written; offered %1>").arg(offered.join(u' '));
            QStringList expected;
            // The first line holds the headings, and the last newline leaves an empty piece to
            // skip. Splitting at commas cuts the quoted answer in two, which is harmless: the
            // fifth piece is a quote followed by the degree, and mid(1) takes the quote off.
            const QList<QByteArray> lines = csv.readAll().split('\n');
            // The expected answer, quoted, starts with its degree: "IV, la sous-dominante".
            for (const QByteArray& line : lines.mid(1))
                if (!line.isEmpty())
                    expected += QString::fromUtf8(line.split(',').value(4).mid(1));
            return expected.join(u' ');
        };
        // Each period has its own file name, so waiting for a file cannot be satisfied by the one
        // exported before.
        const QString sevenDays =
            exported(QStringLiteral("7 jours"), QStringLiteral("orbelune-questions-7-jours.csv"));
        const QString thirtyDays =
            exported(QStringLiteral("30 jours"), QStringLiteral("orbelune-questions-30-jours.csv"));
        const QString all =
            exported(QStringLiteral("tout"), QStringLiteral("orbelune-questions.csv"));
        qputenv("HOME", formerHome);
        // Compared only now that HOME is restored, since a failing comparison leaves the test at
        // once. The questions come oldest first, II and III from 20 days back and then IV.
        QCOMPARE(sevenDays, QStringLiteral("IV"));
        QCOMPARE(thirtyDays, QStringLiteral("II III IV"));
        QCOMPARE(all, QStringLiteral("II III IV"));
    }

    // The series being played, not ended yet, counts its answered questions in the bars and in
    // the totals alike; the series is counted once ended.
    void unfinishedSeriesCountsAlikeInBarsAndTotals() {
        HistoryRecorder recorder(*history);
        play(recorder, 3, {{1, {}, true}, {6, {7}, true}});
        recorder.seriesStarted(QDateTime::currentDateTime().addSecs(-60));
        recorder.questionAsked(QDateTime::currentDateTime().addSecs(-50), 1, 45, true, 2);
        recorder.questionSettled(true, 4);
        // Asked but not settled: this question must count neither in the bars nor in the totals.
        recorder.questionAsked(QDateTime::currentDateTime().addSecs(-40), 1, 45, true, 3);
        // The recorder is still in the middle of a series, so the writes made so far are waited
        // for before the window reads them.
        QVERIFY(history->waitForWrites());
        const auto window = open();
        QVERIFY(window);
        QCOMPARE(text(window.get(), "series"), QStringLiteral("1"));
        // Two questions of the ended series and the settled one of the series under way. The
        // series count stays at 1.
        QCOMPARE(text(window.get(), "questions"), QStringLiteral("3"));
        QCOMPARE(text(window.get(), "right"), QStringLiteral("3"));
        QCOMPARE(text(window.get(), "wrong"), QStringLiteral("1"));
        int counted = 0;
        for (const char* name : {"majorFirstAnswers", "minorFirstAnswers"}) {
            auto* chart = window->findChild<QChartView*>(QString::fromLatin1(name));
            auto* answers =
                qobject_cast<QBarCategoryAxis*>(chart->chart()->axes(Qt::Vertical).value(0));
            // Reads the number back out of a label such as "IV (1)": what follows the parenthesis
            // is "1)", and without its last character "1". The sum over the major and minor charts
            // must equal the questions in the totals.
            for (const QString& category : answers->categories())
                counted += category.section(u'(', 1).chopped(1).toInt();
        }
        QCOMPARE(counted, 3);
    }

    // Each chart is named by what it shows; the table of answers is reached with Tab, and its
    // headers, which a screen reader reads with each cell, name the answers.
    void chartsAndTableAreNamed() {
        const auto window = open();
        QVERIFY(window);
        QStringList names;
        for (QChartView* chart : window->findChildren<QChartView*>())
            names << QAccessible::queryAccessibleInterface(chart)->text(QAccessible::Name);
        // Sorted, because the order in which findChildren() meets the charts follows the layout of
        // the window and is not what is tested.
        names.sort();
        QCOMPARE(names, (QStringList{"Note de chaque série", "Réflexion moyenne par question",
                                     "Réponses justes du premier coup, tons majeurs",
                                     "Réponses justes du premier coup, tons mineurs"}));
        auto* table = window->findChild<ConfusionTable*>(QStringLiteral("confusion"));
        QVERIFY(table);
        QVERIFY(table->focusPolicy() & Qt::TabFocus);
        const QAbstractItemModel* model = table->model();
        // Read from the model, since the headers are not shown. They tell given from expected,
        // which the visible headings leave to their place in the table.
        QCOMPARE(model->headerData(ConfusionTable::columnOf(1), Qt::Horizontal).toString(),
                 QStringLiteral("donnée : II, tons majeurs"));
        QCOMPARE(model->headerData(ConfusionTable::columnOf(11), Qt::Horizontal).toString(),
                 QStringLiteral("abandon"));
        QCOMPARE(model->headerData(ConfusionTable::rowOf(10), Qt::Vertical).toString(),
                 QStringLiteral("attendue : VII, tons mineurs"));
        // The hidden headers' names leave the cells as narrow and low as their contents.
        const QFontMetrics metrics(table->font());
        // The limit is the beginning of a header's name. A column widened to fit the whole name,
        // "donnée : II, tons majeurs" for example, would exceed it.
        for (int given = 1; given <= 11; ++given)
            QVERIFY2(table->columnWidth(ConfusionTable::columnOf(given)) <
                         metrics.horizontalAdvance(QStringLiteral("donnée : VI, tons")),
                     qPrintable(QString::number(given)));
        QVERIFY(table->rowHeight(ConfusionTable::rowOf(10)) < 2 * metrics.height());
    }
};

// Makes the QApplication that widgets need and runs the private slots. The .moc file is included
// after it because a class with Q_OBJECT declared in a .cpp file has its generated code compiled
// along with that file.
QTEST_MAIN(ProgressionWindowTest)
#include "ProgressionWindowTest.moc"
