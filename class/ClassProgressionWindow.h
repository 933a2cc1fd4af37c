#pragma once

#include "class/ClassReader.h"

#include <QWidget>

#include <memory>
#include <vector>

class ClassConnection;
class ConfusionTable;
class FirstAnswersChart;
class QComboBox;
class QLabel;
class QTableWidget;

// "Progression de la classe": for a class and a period chosen (7 days, 30 days, all), a line
// per student (series, questions, right first answers, average grade and reflection, last
// practice), the class's right first answers for each answer and its confusion table. A double
// click on a student opens that student's progression, read from the server too. Everything is
// read from the class server as the connection's role may see it; the connection must outlive
// the window. The window's thread.
class ClassProgressionWindow : public QWidget {
    Q_OBJECT

public:
    // The class shown first, when the role sees it; the first class otherwise.
    explicit ClassProgressionWindow(ClassConnection& connection,
                                    const QString& className = QString(),
                                    QWidget* parent = nullptr);
    ~ClassProgressionWindow() override;

    // The student's window opened by a double click on their line.
    void openStudent(int row);

private:
    void showChoice();

    ClassReader reader_;
    QList<StudentSummary> shown_;
    QComboBox* class_;
    QComboBox* period_;
    QLabel* notice_;
    QTableWidget* students_;
    FirstAnswersChart* majorAnswers_;
    FirstAnswersChart* minorAnswers_;
    ConfusionTable* confusion_;
    std::vector<std::unique_ptr<QWidget>> studentWindows_;
};

// One student's progression read from the class server: the totals of the period chosen, the
// grade and the average reflection of each series, the right first answers for each answer and
// the confusion table. The window's thread.
class StudentProgressionWindow : public QWidget {
    Q_OBJECT

public:
    StudentProgressionWindow(ClassReader& reader, const QString& student,
                             QWidget* parent = nullptr);

private:
    void showPeriod(int index);

    ClassReader& reader_;
    QString student_;
    QComboBox* period_;
    QLabel* notice_;
    QLabel* totals_;
    class SeriesChart* grades_;
    SeriesChart* reflection_;
    FirstAnswersChart* majorAnswers_;
    FirstAnswersChart* minorAnswers_;
    ConfusionTable* confusion_;
};
