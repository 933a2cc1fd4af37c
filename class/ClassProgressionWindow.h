#pragma once

#include "class/ClassReader.h"

#include <QByteArray>
#include <QWidget>

#include <chrono>
#include <memory>
#include <vector>

class AssignmentTable;
class ClassReading;
class ConfusionTable;
class FirstAnswersChart;
class QComboBox;
class QLabel;
class ReviewPane;
class StudentQuestionPages;
class TMidi;
class QTableWidget;
class QTimer;

// "Progression de la classe": for a class and a period chosen (7 days, 30 days, all), a line
// per student (series, questions, right first answers, average grade and reflection, last
// practice), the class's right first answers for each answer and its confusion table. A double
// click on a student opens that student's progression, read from the server too. Below, the
// class's assignments, one line per student for the one chosen (AssignmentTable). Everything is
// read from the class server as the connection's role may see it, on a thread of the window's
// own: the window says "Lecture…" meanwhile, then shows the figures or why they could not be
// read, and answers all along.
//
// While open it reads the server again by itself every few seconds, and at once on F5: the
// figures that changed are replaced in place, the selection and the scroll kept, without
// "Lecture…"; a failure then keeps the figures shown and says why, until the server answers
// again. Its button exports the class's questions as CSV. The window's thread.
class ClassProgressionWindow : public QWidget {
    Q_OBJECT

public:
    // connection: the libpq connection string. The class shown first, when the role sees it;
    // the first class otherwise.
    explicit ClassProgressionWindow(const QByteArray& connection,
                                    const QString& className = QString(), QWidget* parent = nullptr,
                                    std::chrono::milliseconds refreshEvery = defaultRefresh);
    ~ClassProgressionWindow() override;

    static constexpr std::chrono::milliseconds defaultRefresh{5000};

    // The student's window opened by a double click on their line.
    void openStudent(int row);
    // From now on the students' windows replay their questions' cadences through this port,
    // which must outlive the window.
    void playThrough(TMidi& port);
    // Reads the class chosen again, as the timer and F5 do.
    void refresh();
    // Writes the class's questions into `path`, as the export button does once its file is
    // chosen; the notice says where, or why not.
    void exportTo(const QString& path);

private:
    void readClasses(const QString& wanted);
    void showClasses(const QStringList& classes, const QString& wanted);
    void showChoice();
    void read(bool quietly);
    void showFigures(const ProgressionFigures& figures);
    void chooseExport();

    QList<StudentSummary> shown_;
    std::optional<ProgressionFigures> figuresShown_;
    QString exported_;            // where the class was last exported, said until another choice
    int asked_ = 0;               // the readings asked for, so that only the last one is shown
    bool readingFigures_ = false; // a reading of the figures under way, which a refresh waits for
    bool classesRead_ = false;
    QComboBox* class_;
    QComboBox* period_;
    QLabel* notice_;
    QTableWidget* students_;
    FirstAnswersChart* majorAnswers_;
    FirstAnswersChart* minorAnswers_;
    ConfusionTable* confusion_;
    AssignmentTable* assignments_;
    QString assignmentsShown_; // the class whose assignments the table shows
    QTimer* refresh_;
    TMidi* port_ = nullptr;
    std::vector<std::unique_ptr<class StudentProgressionWindow>> studentWindows_;
    // Last, so that it ends first: no reading is told to a window that is gone.
    std::unique_ptr<ClassReading> reading_;
};

// One student's progression read from the class server: the totals of the period chosen, the
// grade and the average reflection of each series, the right first answers for each answer and
// the confusion table; read as the class's window reads, "Lecture…" meanwhile. Its second tab
// is the student's own review of their questions ("Revoir ses questions"), from the server.
// The window's thread.
class StudentProgressionWindow : public QWidget {
    Q_OBJECT

public:
    // The readings must outlive the window.
    StudentProgressionWindow(ClassReading& reading, const QString& student, TMidi* port = nullptr,
                             QWidget* parent = nullptr);
    ~StudentProgressionWindow() override;

    void playThrough(TMidi& port);

private:
    void showPeriod(int index);
    void showFigures(const ProgressionFigures& figures);

    ClassReading& reading_;
    int asked_ = 0;
    QString student_;
    QComboBox* period_;
    QLabel* notice_;
    QLabel* totals_;
    class SeriesChart* grades_;
    SeriesChart* reflection_;
    FirstAnswersChart* majorAnswers_;
    FirstAnswersChart* minorAnswers_;
    ConfusionTable* confusion_;
    std::unique_ptr<StudentQuestionPages> pages_;
    ReviewPane* review_;
};
