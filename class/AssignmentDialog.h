#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class ClassReading;
class QComboBox;
class QDateTimeEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// "Donner un devoir", the teacher's view's way to give work: a class of the teacher's, the
// whole class or one of its students, a drill (an installed one by its title, or a file
// chosen), the series asked, the pass mark (a grade out of 20 or a share of right first
// answers), the due date and a title. It is given on the view's reading thread through the
// same checks as `orbelune-classe devoir` (classadmin's Assignments), whose refusal the dialog
// shows, staying open; once given, it closes and tells `given`. The window's thread.
class AssignmentDialog : public QDialog {
    Q_OBJECT

public:
    // The readings must outlive the dialog. classes: those the teacher's view shows.
    AssignmentDialog(ClassReading& reading, const QStringList& classes, const QString& className,
                     QWidget* parent = nullptr);

    // The drill file chosen, as its file dialog would choose it.
    void chooseDrillFile(const QString& path);

signals:
    // The assignment is on the server; `said`, the line that tells it.
    void given(const QString& className, const QString& said);

private:
    void readStudents();
    void give();

    ClassReading& reading_;
    int asked_ = 0; // the students' readings asked for, so that only the last one is shown
    QComboBox* class_;
    QComboBox* student_;
    QComboBox* drill_;
    QSpinBox* series_;
    QDoubleSpinBox* passMark_;
    QComboBox* passKind_;
    QDateTimeEdit* due_;
    QLineEdit* title_;
    QLabel* notice_;
    QPushButton* give_;
};

// Removes an assignment from the teacher's view, through the same step as
// `orbelune-classe retirer-devoir`, on the view's reading thread; `done` receives the line
// that tells it, or why it was refused, on the receiver's thread.
void removeAssignment(ClassReading& reading, QObject* receiver, qint64 id,
                      std::function<void(const QString& said, const QString& failure)> done);
