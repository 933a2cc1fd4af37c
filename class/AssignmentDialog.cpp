/*
 * Builds the form that gives work to a class or one student, and runs its server steps off the
 * window's thread. give turns the widgets into the text fields of an Assignments::Set and hands
 * ClassReading::read a job, which builds an AssignmentStep on the reader's connection, and a
 * callback, which shows the outcome. The two share a shared_ptr that the job fills before the
 * callback reads it. readStudents follows the same path and numbers its requests with asked_, so a
 * late answer is dropped. removeAssignment takes that path too, without a dialog.
 */
#include "class/AssignmentDialog.h"

#include "class/ClassReader.h"
#include "class/ClassReading.h"
#include "classadmin/Assignments.h"
#include "classadmin/ClassAdmin.h"
#include "exercise/DrillPresets.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int assignmentDialogMostSeries = 100;

// The pass mark as the command takes it: "12/20" or "80%".
QString typedPassMark(double value, bool grade) {
    // One decimal is always written, so a whole value loses its ending: 80 gives "80.0", then
    // "80%"; 12.5 as a grade stays "12.5/20". QString::number writes a point whatever the locale,
    // although the spin box shows a French comma.
    const QString number = QString::number(value, 'f', 1).remove(QStringLiteral(".0"));
    return grade ? number + QStringLiteral("/20") : number + u'%';
}

QString refusalText(const QString& failure) {
    return QStringLiteral("Le devoir n'est pas donné : %1.").arg(failure);
}

// The step's administrator, on the reading thread's connection.
struct AssignmentStep {
    // The callback captures this and appends to said, so a step must stay where it was built: a
    // copy would still write into the first one. Members are built in declaration order, and
    // assignments takes both said (through the callback) and admin, so it has to come last. The
    // lines admin itself would tell are dropped by its empty callback.
    explicit AssignmentStep(ClassReader& reader)
        : admin(reader.connection(), [](const QString&) {}),
          assignments(reader.connection(), admin, [this](const QString& line) { said += line; }) {}
    QString said;
    ClassAdmin admin;
    Assignments assignments;
};

} // namespace

AssignmentDialog::AssignmentDialog(ClassReading& reading, const QStringList& classes,
                                   const QString& className, QWidget* parent)
    : QDialog(parent), reading_(reading) {
    setObjectName(QStringLiteral("assignmentDialog"));
    setWindowTitle(QStringLiteral("Donner un devoir — Orbelune"));

    class_ = new QComboBox;
    class_->setObjectName(QStringLiteral("assignmentClass"));
    class_->addItems(classes);
    // indexOf gives -1 for a class that is not in the list; the first class is then chosen instead
    // of none.
    class_->setCurrentIndex(qMax(0, classes.indexOf(className)));
    student_ = new QComboBox;
    student_->setObjectName(QStringLiteral("assignmentStudent"));

    drill_ = new QComboBox;
    drill_->setObjectName(QStringLiteral("assignmentDrill"));
    // The title is what the teacher sees, the preset's name is what give sends. chooseDrillFile
    // puts a path in the same data slot, so give reads both kinds alike.
    for (const DrillPresets::Preset& preset : DrillPresets::all())
        drill_->addItem(preset.drill.name, preset.name);
    auto* drillFile = new QPushButton(QStringLiteral("&Fichier…"));
    drillFile->setObjectName(QStringLiteral("assignmentDrillFile"));
    connect(drillFile, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("Choisir un fichier d'exercice"), QString(),
            QStringLiteral("Exercices (*.json);;Tous les fichiers (*)"));
        if (!path.isEmpty())
            chooseDrillFile(path);
    });
    auto* drillRow = new QHBoxLayout;
    drillRow->addWidget(drill_, 1);
    drillRow->addWidget(drillFile);

    series_ = new QSpinBox;
    series_->setObjectName(QStringLiteral("assignmentSeries"));
    series_->setRange(1, assignmentDialogMostSeries);
    series_->setValue(3);

    passMark_ = new QDoubleSpinBox;
    passMark_->setObjectName(QStringLiteral("assignmentPassMark"));
    passMark_->setLocale(QLocale(QLocale::French));
    passMark_->setDecimals(1);
    passMark_->setRange(0, 100);
    passMark_->setValue(80);
    passKind_ = new QComboBox;
    passKind_->setObjectName(QStringLiteral("assignmentPassKind"));
    passKind_->addItem(QStringLiteral("% de bonnes premières réponses"));
    passKind_->addItem(QStringLiteral("/20 (note)"));
    // Changing the kind replaces the typed value with a usual mark on the new scale, since the
    // number does not carry over: 80 (%) becomes 12 (/20), and back again.
    connect(passKind_, &QComboBox::currentIndexChanged, this,
            [this](int kind) { passMark_->setValue(kind == 1 ? 12 : 80); });
    auto* passRow = new QHBoxLayout;
    passRow->addWidget(passMark_);
    passRow->addWidget(passKind_, 1);

    due_ = new QDateTimeEdit(QDateTime(QDate::currentDate().addDays(7), QTime(23, 59)));
    due_->setObjectName(QStringLiteral("assignmentDue"));
    due_->setCalendarPopup(true);
    due_->setDisplayFormat(QStringLiteral("dd/MM/yyyy HH:mm"));
    title_ = new QLineEdit;
    title_->setObjectName(QStringLiteral("assignmentTitle"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Classe :"), class_);
    form->addRow(QStringLiteral("Pour l'é&lève :"), student_);
    form->addRow(QStringLiteral("E&xercice :"), drillRow);
    form->addRow(QStringLiteral("&Séries demandées :"), series_);
    form->addRow(QStringLiteral("&Réussite :"), passRow);
    form->addRow(QStringLiteral("É&chéance :"), due_);
    form->addRow(QStringLiteral("&Titre :"), title_);

    notice_ = new QLabel;
    notice_->setObjectName(QStringLiteral("assignmentDialogNotice"));
    notice_->setWordWrap(true);
    notice_->setVisible(false);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    // The accept role only leads to give, not to QDialog::accept: the dialog has to stay open
    // until the server has answered.
    give_ = buttons->addButton(QStringLiteral("&Donner"), QDialogButtonBox::AcceptRole);
    give_->setObjectName(QStringLiteral("giveAssignment"));
    connect(buttons, &QDialogButtonBox::accepted, this, &AssignmentDialog::give);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(notice_);
    layout->addWidget(buttons);

    // Connected after the classes were added and one was chosen, so filling the box starts no
    // reading; the direct call below makes the first one.
    connect(class_, &QComboBox::currentIndexChanged, this, &AssignmentDialog::readStudents);
    readStudents();
}

void AssignmentDialog::chooseDrillFile(const QString& path) {
    // A file chosen twice is found by its path and selected again rather than listed twice.
    // findData gives -1 for a new path, which is then appended and so sits at count - 1.
    int index = drill_->findData(path);
    if (index < 0) {
        drill_->addItem(QFileInfo(path).fileName(), path);
        index = drill_->count() - 1;
    }
    drill_->setCurrentIndex(index);
}

void AssignmentDialog::readStudents() {
    const QString className = class_->currentText();
    // The whole-class entry comes back at once, with empty data that give sends as the student.
    // The form is therefore usable before the names arrive, and also when they never do.
    student_->clear();
    student_->addItem(QStringLiteral("toute la classe"), QString());
    if (className.isEmpty())
        return;
    auto students = std::make_shared<QList<StudentSummary>>();
    // Each request keeps its own number. If class A is asked as 1 and class B as 2 before A's
    // answer arrives, A's callback sees 1 against 2 and leaves the list alone; otherwise A's
    // students would be added under B.
    const int asked = ++asked_;
    reading_.read(
        this,
        [students, className](ClassReader& reader) {
            *students = reader.students(className, std::nullopt);
        },
        [this, students, asked](const QString&) {
            // Without them, the whole class can still be given the work.
            if (asked != asked_)
                return;
            for (const StudentSummary& s : std::as_const(*students))
                student_->addItem(s.name, s.name);
        });
}

// Copies the form into a Set on the window's thread, because the job runs on the reading thread
// and must not touch widgets. The checks on the values are left to Assignments::set.
void AssignmentDialog::give() {
    Assignments::Set set;
    set.className = class_->currentText();
    set.student = student_->currentData().toString();
    set.drill = drill_->currentData().toString();
    set.series = QString::number(series_->value());
    set.passMark = typedPassMark(passMark_->value(), passKind_->currentIndex() == 1);
    // The local date and time as typed, without a zone or offset. The quotes around T keep it a
    // literal letter in the format.
    set.due = due_->dateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm"));
    set.title = title_->text();
    // Disabled while the request is under way, so a second click cannot give the same work twice.
    // The callback enables it again first, whatever the outcome.
    give_->setEnabled(false);
    notice_->setText(QStringLiteral("Envoi…"));
    notice_->setVisible(true);
    auto said = std::make_shared<QString>();
    reading_.read(
        this,
        [said, set](ClassReader& reader) {
            // The step lives only for this job. Its text is copied out after set has returned, so
            // a refusal leaves said empty and reaches the callback as failure.
            AssignmentStep step(reader);
            step.assignments.set(set);
            *said = step.said;
        },
        [this, said, className = set.className](const QString& failure) {
            give_->setEnabled(true);
            if (!failure.isEmpty()) {
                notice_->setText(refusalText(failure));
                return;
            }
            // The signal goes out before the dialog closes, so its receivers run while the dialog
            // is still open. The class name is the one captured when the work was sent, not what
            // the box shows now.
            emit given(className, *said);
            accept();
        });
}

void removeAssignment(ClassReading& reading, QObject* receiver, qint64 id,
                      std::function<void(const QString& said, const QString& failure)> done) {
    // The job and the callback both hold this string, so it lives until the later of them is gone.
    // done is called on success and on refusal alike: said is empty when the step was refused,
    // failure is empty when it went through.
    auto said = std::make_shared<QString>();
    reading.read(
        receiver,
        [said, id](ClassReader& reader) {
            AssignmentStep step(reader);
            // The id goes as text, the form in which Assignments takes its fields here and in
            // give.
            step.assignments.remove(QString::number(id));
            *said = step.said;
        },
        [said, done = std::move(done)](const QString& failure) { done(*said, failure); });
}
