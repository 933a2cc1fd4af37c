#pragma once

#include "exercise/Drill.h"
#include "progression/ProgressionFigures.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AssignmentList;
class ConfusionTable;
class FirstAnswersChart;
class History;
class ProgressionReading;
class QComboBox;
class QLabel;
class QStackedWidget;
class QTabWidget;
class ReviewPane;
class SeriesChart;
class StudentRowsReading;
class TMidi;

// The student's progress over a period chosen (7 days, 30 days, all): the grade and the
// average reflection of every series, those of the results log among them, the share of
// right first answers for each answer, the answers given against the answers expected, and
// the totals, of every drill or of the one chosen. The history's figures are counted once for each
// period chosen, and the results log read once, on a thread of the window's own: the window shows
// at once, says "Lecture…" until the figures come, and answers all along. Its button exports the
// period's questions as CSV; the history must outlive the window. A line at its bottom edge says,
// for as long as it lasts, that the history is not written, why and since when. A second tab goes
// back over the period's questions (ReviewPane).
class ProgressionWindow : public QWidget {
    Q_OBJECT

public:
    // The review's cadences play through the port, when one is given.
    ProgressionWindow(History& history, const QString& resultsLogPath, TMidi* port = nullptr,
                      QWidget* parent = nullptr);
    ~ProgressionWindow() override;

    // From now on the review's cadences play through this port, which must outlive the window.
    void playThrough(TMidi& port);

    // The student's rows on the class server that `connection` names (libpq's form) are read
    // in the background; once read, the figures are those of every machine the student played
    // on, each question and series once. A line at the bottom edge says where the figures come
    // from. A tab "Devoirs" lists the assignments the class server gave, as this machine keeps
    // them. Without it, the window reads this machine alone and says nothing of it.
    void readClassServer(const QByteArray& connection);

    // Opened from the exercise: a third tab lists the installed drills, and starts the one
    // chosen with `start`, on the window's thread; so does the tab of assignments.
    void offerDrills(std::function<void(const Drill&)> start);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Reads the figures of the period at that index of the list, of the drill chosen, and
    // shows them once read.
    void showPeriod(int index);
    // The drills the history names that the list of drills does not offer yet.
    void offerRecordedDrills(const QStringList& names);
    void showFigures(const ProgressionFigures& figures, const QString& problem,
                     const QString& logNotice, const std::optional<QDateTime>& from);
    void exportQuestions();
    void showWriteFailure();
    // Runs once the class server's rows are read or given up.
    void showClassRows();
    // Reads the assignments the history keeps, and shows them in their tab.
    void showAssignments();

    History& history_;
    std::unique_ptr<ProgressionReading> reading_;
    // The last period asked: the figures of an earlier one that come after it are not shown.
    int asked_ = 0;

    QComboBox* period_;
    // The drill whose figures are shown: all first, then each by its name.
    QComboBox* drillShown_;
    QLabel* notice_;
    QLabel* writeFailure_;
    QStackedWidget* pages_;
    // The start of the period shown; none for all.
    std::optional<QDateTime> from_;
    QWidget* totals_;
    QLabel* series_;
    QLabel* questions_;
    QLabel* right_;
    QLabel* wrong_;
    QLabel* abandons_;
    SeriesChart* grades_;
    SeriesChart* reflection_;
    FirstAnswersChart* majorAnswers_;
    FirstAnswersChart* minorAnswers_;
    ConfusionTable* confusion_;
    ReviewPane* review_;
    QTabWidget* tabs_;

    // Where the figures come from; made only with a class server.
    QLabel* source_ = nullptr;
    std::unique_ptr<StudentRowsReading> classRead_;
    // The tab "Devoirs"; made only with a class server.
    AssignmentList* assignments_ = nullptr;
    // The start of a drill in the exercise's window, once offered.
    std::function<void(const Drill&)> start_;
};
