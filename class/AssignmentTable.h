#pragma once

#include "records/class/ServerAssignments.h"

#include <QWidget>

#include <map>
#include <vector>

class ClassReading;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

// The assignments of a class in its teacher's view: for the assignment chosen, one line per
// student (the series done of those asked, passed or not, the best result, the last series
// counted, late or not), and when the student's program last reached the server, "jamais" kept
// apart from "pas de contact depuis …". Read from the class server on the view's reading
// thread. "Retirer ce devoir" removes the one chosen, as `orbelune-classe retirer-devoir` does.
// The window's thread.
class AssignmentTable : public QWidget {
    Q_OBJECT

public:
    // The readings must outlive the table.
    explicit AssignmentTable(ClassReading& reading, QWidget* parent = nullptr);

    // Reads the assignments of that class and its students' work for them.
    void showClass(const QString& className);

private:
    void showChosen();
    void removeChosen();

    ClassReading& reading_;
    int asked_ = 0; // the readings asked for, so that only the last one is shown
    std::vector<Assignment> assignments_;
    std::map<QString, ServerAssignments::ClassStudentWork> work_;
    QString className_;
    QString removal_; // what the last removal said, told once the assignments are read again
    QComboBox* chosen_;
    QPushButton* remove_;
    QLabel* notice_;
    QTableWidget* students_;
};
