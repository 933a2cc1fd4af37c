/*
 * Shows a class's assignments in a box and, for the one chosen, how far its students have got.
 * showClass reads the assignments and the students' work in one job on the reading thread, and its
 * callback copies them into assignments_ and work_. showChosen then fills the table from those two
 * members without asking the server again, so changing the choice costs no reading. removeChosen
 * removes on the server and calls showClass again, which also carries the removal's message
 * through removal_. Entries of the box and of assignments_ share the same index, which the code
 * relies on throughout.
 */
#include "class/AssignmentTable.h"

#include "class/AssignmentDialog.h"
#include "class/ClassReader.h"
#include "class/ClassReading.h"
#include "records/class/ClassSchema.h"
#include "records/class/LastContact.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace {

// The schema that keeps assignments.
constexpr int assignmentSchema = 4;

QString moment(const QDateTime& at) {
    return at.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

// The order must match the texts array in showChosen, which fills the columns by position. The
// number of entries also sets the table's column count.
const char* const assignmentHeaders[] = {
    "Élève",          "Séries faites", "Réussi",          "Meilleur résultat",
    "Dernière série", "En retard",     "Contact du poste"};

// Why no assignment is shown, if so.
QString assignmentsNotice(const QString& failure, bool kept, bool none) {
    // The order of the tests matters. A failed reading also leaves the list empty, and so does a
    // schema that is too old, so testing for an empty list first would tell the teacher there is
    // no assignment when none could be read.
    if (!failure.isEmpty())
        return QStringLiteral("Les devoirs ne peuvent être lus : %1.").arg(failure);
    if (!kept)
        return QStringLiteral("Le serveur n'a pas encore les devoirs : lancez « orbelune-classe "
                              "schema ».");
    if (none)
        return QStringLiteral("Aucun devoir pour cette classe.");
    return {};
}

} // namespace

AssignmentTable::AssignmentTable(ClassReading& reading, QWidget* parent)
    : QWidget(parent), reading_(reading) {
    chosen_ = new QComboBox;
    chosen_->setObjectName(QStringLiteral("assignment"));
    auto* chosenLabel = new QLabel(QStringLiteral("De&voir :"));
    chosenLabel->setBuddy(chosen_);
    notice_ = new QLabel;
    notice_->setObjectName(QStringLiteral("assignmentNotice"));
    notice_->setWordWrap(true);
    students_ = new QTableWidget(0, static_cast<int>(std::size(assignmentHeaders)));
    students_->setObjectName(QStringLiteral("assignmentStudents"));
    QStringList headers;
    for (const char* header : assignmentHeaders)
        headers += QString::fromUtf8(header);
    students_->setHorizontalHeaderLabels(headers);
    students_->verticalHeader()->hide();
    students_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    students_->setSelectionBehavior(QAbstractItemView::SelectRows);
    students_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    students_->horizontalHeader()->setStretchLastSection(true);

    remove_ = new QPushButton(QStringLiteral("&Retirer ce devoir"));
    remove_->setObjectName(QStringLiteral("removeAssignment"));
    // Nothing is chosen yet; showChosen enables it once the box stands on an assignment that was
    // read.
    remove_->setEnabled(false);
    connect(remove_, &QPushButton::clicked, this, &AssignmentTable::removeChosen);

    auto* top = new QHBoxLayout;
    top->addWidget(chosenLabel);
    top->addWidget(chosen_, 1);
    top->addWidget(remove_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(notice_);
    layout->addWidget(students_, 1);
    connect(chosen_, &QComboBox::currentIndexChanged, this, &AssignmentTable::showChosen);
}

// Reads the class anew even if it is the one already shown; removeChosen depends on that. The old
// rows stay in place under the "Lecture…" notice until the callback replaces them.
void AssignmentTable::showClass(const QString& className) {
    struct Read {
        bool kept = true; // the server's schema keeps assignments
        std::vector<Assignment> assignments;
        std::map<QString, ServerAssignments::ClassStudentWork> work;
    };
    auto read = std::make_shared<Read>();
    const int asked = ++asked_;
    className_ = className;
    notice_->setText(QStringLiteral("Lecture…"));
    reading_.read(
        this,
        [read, className](ClassReader& reader) {
            ClassConnection& server = reader.connection();
            // The version is tested before the assignments are asked for: on a server at schema 3
            // the job stops here with kept false, and the notice names the command to run.
            read->kept = ClassSchema::versionOf(server) >= assignmentSchema;
            if (!read->kept)
                return;
            read->assignments = ServerAssignments::ofClass(server, className);
            QStringList drills;
            QDateTime from;
            // Gathers what a single classWork call needs to cover every assignment: the drill
            // names without repeats, and the earliest creation time. Three assignments on drills
            // A, B and A, created on days 3, 9 and 5, give the drills A and B from day 3.
            for (const Assignment& a : read->assignments) {
                if (!drills.contains(a.drillName))
                    drills += a.drillName;
                if (!from.isValid() || a.createdAt < from)
                    from = a.createdAt;
            }
            // Without any assignment, from is still invalid; the present time stands in for it,
            // and the list of drills is empty.
            read->work = ServerAssignments::classWork(
                server, className, drills, from.isValid() ? from : QDateTime::currentDateTimeUtc());
        },
        [this, read, asked](const QString& failure) {
            if (asked != asked_)
                return; // a later class is on its way
            // A failure empties both members, so that the previous class's work is not left
            // standing under the new class's name.
            assignments_ = failure.isEmpty() ? read->assignments : std::vector<Assignment>{};
            work_ = failure.isEmpty() ? read->work
                                      : std::map<QString, ServerAssignments::ClassStudentWork>{};
            // clear and the first addItem change the current index, which would run showChosen
            // while the box is only partly filled. Signals stay blocked to the end of the
            // callback, hence the direct call to showChosen there.
            const QSignalBlocker quiet(chosen_);
            chosen_->clear();
            for (const Assignment& a : assignments_)
                chosen_->addItem(a.student.isEmpty()
                                     ? a.title
                                     : QStringLiteral("%1 (pour %2)").arg(a.title, a.student));
            // The removal's message comes first, then the reason for an empty list, one per line.
            // With neither, the text is set to empty, which takes "Lecture…" away. std::exchange
            // empties removal_, so the next reading does not repeat it.
            QStringList notices;
            // What the last removal said, once.
            if (!removal_.isEmpty())
                notices += std::exchange(removal_, QString());
            if (const QString why = assignmentsNotice(failure, read->kept, assignments_.empty());
                !why.isEmpty())
                notices += why;
            notice_->setText(notices.join(u'\n'));
            showChosen();
        });
}

void AssignmentTable::showChosen() {
    const int index = chosen_->currentIndex();
    students_->setRowCount(0);
    // The index is -1 when the box is empty. The button's state then doubles as the test for a
    // valid index just below, before assignments_ is indexed.
    remove_->setEnabled(index >= 0 && index < static_cast<int>(assignments_.size()));
    if (!remove_->isEnabled())
        return;
    const Assignment& a = assignments_[static_cast<std::size_t>(index)];
    // Taken once, so that lateness and last contact are judged at the same moment for all the
    // rows.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // work_ is a map, so the rows come in the order of its keys, the students' names. An
    // assignment with an empty student is for the whole class and gets a row for each of them;
    // otherwise the other students are passed over.
    for (const auto& [student, work] : work_) {
        if (!a.student.isEmpty() && a.student != student)
            continue;
        // Progress is worked out here for the chosen assignment, from the series read for the
        // student. best and last are optional: a student who has done nothing gets a dash and
        // "aucune".
        const AssignmentProgress p = AssignmentProgress::of(a, work.series, now);
        const QString texts[] = {
            student,
            QStringLiteral("%1 / %2").arg(p.done).arg(a.series),
            p.passed ? QStringLiteral("oui") : QStringLiteral("non"),
            p.best ? assignmentResultText(a, *p.best) : QStringLiteral("—"),
            p.last ? moment(*p.last) : QStringLiteral("aucune"),
            p.late ? QStringLiteral("oui") : QStringLiteral("non"),
            LastContact::text(work.lastContact, now),
        };
        const int row = students_->rowCount();
        students_->insertRow(row);
        for (int column = 0; column < static_cast<int>(std::size(texts)); ++column)
            students_->setItem(row, column, new QTableWidgetItem(texts[column]));
    }
}

void AssignmentTable::removeChosen() {
    const int index = chosen_->currentIndex();
    if (index < 0 || index >= static_cast<int>(assignments_.size()))
        return;
    // Disabled until showChosen runs again, so the same assignment is not sent for removal twice.
    remove_->setEnabled(false);
    removeAssignment(reading_, this, assignments_[static_cast<std::size_t>(index)].id,
                     [this](const QString& said, const QString& failure) {
                         // className_ is read now, not when the button was clicked, so a class
                         // chosen in the meantime is the one read again. The reading is made after
                         // a refusal too: it brings the message to the notice and, through
                         // showChosen, the button back.
                         showClass(className_);
                         // Told once the class's assignments are read again.
                         removal_ = failure.isEmpty() ? said
                                                      : QStringLiteral("Le devoir n'est pas "
                                                                       "retiré : %1.")
                                                            .arg(failure);
                     });
}
