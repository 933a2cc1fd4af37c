#pragma once

#include "exercise/Drill.h"
#include "records/history/Assignment.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;

// The student's assignments, "Devoirs": each with its due date, the pass mark asked, the series
// done of those asked, the best result and whether it is passed, and a button that starts the
// exercise on the assignment's drill, as the tab "Exercices" starts one. An assignment whose
// drill this program cannot read (a later format) says why and cannot be started. Made and
// used on the window's thread.
class AssignmentList : public QWidget {
    Q_OBJECT

public:
    struct Standing {
        Assignment assignment;
        AssignmentProgress progress;
    };

    explicit AssignmentList(QWidget* parent = nullptr);

    // The start of a drill in the exercise's window; without it (the window opened alone) the
    // button says where to start from.
    void offerStart(std::function<void(const Drill&)> start);
    // Shows these assignments, or why they cannot be read.
    void showAssignments(const std::vector<Standing>& standings, const QString& problem);

private:
    void showChosen();
    void startChosen();

    std::function<void(const Drill&)> start_;
    QTreeWidget* list_;
    QLabel* notice_;
    QPushButton* play_;
    // Each row's drill, or why it cannot be read.
    std::vector<std::optional<Drill>> drills_;
    std::vector<QString> faults_;
    QString problem_; // why the assignments cannot be read, if so
};
