/*
 * Shows a whole class's practice figures in one window and a single student's in another, both
 * read through one ClassReading. The class window first reads the list of classes, then read
 * fetches students and figures for the chosen class and period; a timer and F5 repeat it quietly.
 * Callbacks compare their number with asked_ and drop answers that a later choice has overtaken.
 * shown_ and figuresShown_ keep the last reading, so that a refresh redraws only what changed and
 * a failed one leaves the figures standing. The student windows and the assignment table borrow
 * the class window's ClassReading, which must outlive them.
 */
#include "class/ClassProgressionWindow.h"

#include "class/AssignmentDialog.h"
#include "class/AssignmentTable.h"
#include "class/ClassReading.h"
#include "class/StudentQuestionPages.h"
#include "progression/ConfusionTable.h"
#include "progression/FirstAnswersChart.h"
#include "progression/ReviewPane.h"
#include "progression/SeriesChart.h"
#include "records/class/ClassConnection.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

struct PeriodChoice {
    const char* name;
    int days; // 0: all
};
constexpr PeriodChoice periods[] = {
    {"7 jours", 7},
    {"30 jours", 30},
    {"tout", 0},
};
constexpr int shownFirst = 0;

// The index is that of the period box, which periodChoice fills in the order of this array; it is
// not checked here. 7 gives this same time of day seven days ago, not midnight; 0 gives nullopt,
// which sets no start at all.
std::optional<QDateTime> periodStart(int index) {
    const int days = periods[index].days;
    return days > 0 ? std::optional(QDateTime::currentDateTime().addDays(-days)) : std::nullopt;
}

// Used by both windows. The first period is chosen before the caller connects the box, so building
// it starts no reading.
QComboBox* periodChoice() {
    auto* period = new QComboBox;
    period->setObjectName(QStringLiteral("period"));
    for (const auto& p : periods)
        period->addItem(QString::fromUtf8(p.name));
    period->setCurrentIndex(shownFirst);
    return period;
}

// A figure that does not exist is a dash, not a zero. The French locale writes a decimal comma:
// 12.5 gives "12,5", and 80 with the unit " %" gives "80,0 %".
QString decimal(const std::optional<double>& value, const QString& unit = QString()) {
    if (!value)
        return QStringLiteral("—");
    return QLocale(QLocale::French).toString(*value, 'f', 1) + unit;
}

// The student's table: the name, then the figures, right-aligned.
struct Column {
    // The header and the way to get the cell's text sit in one entry, so a column is added or
    // moved in a single place. The lambdas capture nothing, which is what lets them convert to a
    // plain function pointer.
    const char* title;
    QString (*text)(const StudentSummary&);
};
// The name has to stay first: showFigures reads column 0 to find the selected student again, and
// right-aligns the columns after it.
const Column columns[] = {
    {"Élève", [](const StudentSummary& s) { return s.name; }},
    {"Séries", [](const StudentSummary& s) { return QString::number(s.series); }},
    {"Questions", [](const StudentSummary& s) { return QString::number(s.questions); }},
    {"Justes du premier coup",
     [](const StudentSummary& s) { return decimal(s.firstRightPercent, QStringLiteral(" %")); }},
    {"Note moyenne /20", [](const StudentSummary& s) { return decimal(s.averageGrade); }},
    {"Réflexion moyenne",
     [](const StudentSummary& s) { return decimal(s.averageReflection, QStringLiteral(" s")); }},
    {"Dernière pratique",
     [](const StudentSummary& s) {
         return s.lastPractice
                    ? s.lastPractice->toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"))
                    : QStringLiteral("jamais");
     }},
};

QLabel* title(const char* text) { return new QLabel(QString::fromUtf8(text)); }

QString failureText(const QString& failure) {
    return QStringLiteral("Le serveur de la classe ne peut être lu : %1.").arg(failure);
}

// Whether two readings show the same answers: a chart set again is drawn again.
bool sameAnswers(const ProgressionFigures& a, const ProgressionFigures& b) {
    // Only what the class window's charts are given is compared: asked and right for the first
    // answers, then the confusion table. Other differences between two readings do not lead to a
    // redraw.
    for (std::size_t i = 0; i < a.firstAnswers.size(); ++i)
        if (a.firstAnswers.at(i).asked != b.firstAnswers.at(i).asked ||
            a.firstAnswers.at(i).right != b.firstAnswers.at(i).right)
            return false;
    return a.confusion == b.confusion;
}

void showReading(QLabel* notice) {
    notice->setText(QStringLiteral("Lecture…"));
    notice->setVisible(true);
}

} // namespace

ClassProgressionWindow::ClassProgressionWindow(const QByteArray& connection,
                                               const QString& className, QWidget* parent,
                                               std::chrono::milliseconds refreshEvery)
    : QWidget(parent), reading_(std::make_unique<ClassReading>(connection)) {
    setObjectName(QStringLiteral("ProgressionClasse"));
    setWindowTitle(QStringLiteral("Progression de la classe — Orbelune"));
    resize(1180, 800);

    class_ = new QComboBox;
    class_->setObjectName(QStringLiteral("class"));
    period_ = periodChoice();
    auto* top = new QHBoxLayout;
    top->addWidget(title("Classe :"));
    top->addWidget(class_);
    top->addSpacing(24);
    top->addWidget(title("Période :"));
    top->addWidget(period_);
    top->addStretch();
    auto* exportButton = new QPushButton(QStringLiteral("&Exporter les questions en CSV…"));
    exportButton->setObjectName(QStringLiteral("export"));
    connect(exportButton, &QPushButton::clicked, this, &ClassProgressionWindow::chooseExport);
    top->addWidget(exportButton);

    notice_ = new QLabel;
    notice_->setObjectName(QStringLiteral("notice"));
    notice_->setWordWrap(true);

    // The column count and the headers both come from the columns array, as do the cells in
    // showFigures.
    students_ = new QTableWidget(0, static_cast<int>(std::size(columns)));
    students_->setObjectName(QStringLiteral("students"));
    QStringList headers;
    for (const Column& c : columns)
        headers += QString::fromUtf8(c.title);
    students_->setHorizontalHeaderLabels(headers);
    students_->verticalHeader()->hide();
    students_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    students_->setSelectionBehavior(QAbstractItemView::SelectRows);
    students_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    students_->horizontalHeader()->setStretchLastSection(true);
    connect(students_, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { openStudent(row); });

    majorAnswers_ = new FirstAnswersChart(true);
    majorAnswers_->setObjectName(QStringLiteral("majorFirstAnswers"));
    minorAnswers_ = new FirstAnswersChart(false);
    minorAnswers_->setObjectName(QStringLiteral("minorFirstAnswers"));
    confusion_ = new ConfusionTable;
    confusion_->setObjectName(QStringLiteral("confusion"));

    auto* answerCharts = new QHBoxLayout;
    answerCharts->addWidget(majorAnswers_);
    answerCharts->addWidget(minorAnswers_);
    auto* grid = new QGridLayout;
    grid->addWidget(title("Élèves (double clic : la progression de l'élève)"), 0, 0);
    // Spans three rows, so the students stand beside the answer charts, the second title and the
    // confusion table.
    grid->addWidget(students_, 1, 0, 3, 1);
    grid->addWidget(
        title("Réponses justes du premier coup de la classe (entre parenthèses : questions "
              "comptées)"),
        0, 1);
    grid->addLayout(answerCharts, 1, 1);
    grid->addWidget(title("Réponses données par la classe selon la réponse attendue"), 2, 1);
    grid->addWidget(confusion_, 3, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    // Borrows the window's own ClassReading, as the dialog and the student windows do.
    assignments_ = new AssignmentTable(*reading_);
    assignments_->setObjectName(QStringLiteral("assignmentTable"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(notice_);
    layout->addLayout(grid, 1);
    auto* give = new QPushButton(QStringLiteral("&Donner un devoir…"));
    give->setObjectName(QStringLiteral("giveAssignment"));
    connect(give, &QPushButton::clicked, this, [this] {
        // The dialog gets a copy of the list as it stands in the box, with the current class
        // chosen.
        QStringList classes;
        for (int index = 0; index < class_->count(); ++index)
            classes += class_->itemText(index);
        auto* dialog = new AssignmentDialog(*reading_, classes, class_->currentText(), this);
        // Without this, each closed dialog would remain as a child of the window until the window
        // itself goes.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The table is read again only if the class given the work is still the one on screen. If
        // the teacher has moved to another class, its own assignments were read at that choice,
        // and going back reads the first class afresh.
        connect(dialog, &AssignmentDialog::given, this, [this](const QString& className) {
            if (className == class_->currentText())
                assignments_->showClass(className);
        });
        // open returns at once, unlike exec, so the window's timer and reading callbacks carry on
        // while the dialog is up.
        dialog->open();
    });
    auto* assignmentsTitle = new QHBoxLayout;
    assignmentsTitle->addWidget(title("Devoirs de la classe"));
    assignmentsTitle->addStretch();
    assignmentsTitle->addWidget(give);
    layout->addLayout(assignmentsTitle);
    layout->addWidget(assignments_);

    // One slot serves both the timer and F5, so a refresh asked for by hand is as quiet as a timed
    // one and is likewise skipped while a reading is under way.
    refresh_ = new QTimer(this);
    refresh_->setInterval(refreshEvery);
    connect(refresh_, &QTimer::timeout, this, &ClassProgressionWindow::refresh);
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(f5, &QShortcut::activated, this, &ClassProgressionWindow::refresh);

    showReading(notice_);
    // Sets readingFigures_ before the timer starts, so a tick that comes before the classes have
    // arrived does not ask for them twice.
    readClasses(className);
    refresh_->start();
}

// Reads the classes open to this connection, then hands them to showClasses. The flag is the one
// read uses, so refresh holds back for either kind of reading.
void ClassProgressionWindow::readClasses(const QString& wanted) {
    auto classes = std::make_shared<QStringList>();
    readingFigures_ = true;
    reading_->read(
        this, [classes](ClassReader& reader) { *classes = reader.classes(); },
        [this, classes, wanted](const QString& failure) {
            readingFigures_ = false;
            if (!failure.isEmpty()) {
                notice_->setText(failureText(failure));
                notice_->setVisible(true);
                // classesRead_ is still false here, and that is what makes refresh call
                // readClasses again instead of read.
                return; // read again at the next refresh
            }
            // Set once, after which refresh no longer comes back to readClasses. showClasses
            // therefore fills the box and makes its connections a single time.
            classesRead_ = true;
            showClasses(*classes, wanted);
        });
}

// Defined here because a unique_ptr needs the complete type to destroy what it owns, and this is
// where ClassReading's header is included.
ClassProgressionWindow::~ClassProgressionWindow() = default;

void ClassProgressionWindow::showClasses(const QStringList& classes, const QString& wanted) {
    // The choice handlers are connected at the end, so adding the classes and selecting the wanted
    // one start no reading; the direct call to showChoice makes exactly one. A wanted class that
    // is not in the list leaves the box on its first entry.
    class_->addItems(classes);
    if (const int index = class_->findText(wanted); index >= 0)
        class_->setCurrentIndex(index);
    if (class_->currentText().isEmpty()) {
        notice_->setText(QStringLiteral("Aucune classe ne vous est ouverte sur le serveur."));
        notice_->setVisible(true);
        return;
    }
    showChoice();
    connect(class_, &QComboBox::currentIndexChanged, this, &ClassProgressionWindow::showChoice);
    connect(period_, &QComboBox::currentIndexChanged, this, &ClassProgressionWindow::showChoice);
}

// A choice made by the user is a loud reading: it shows the notice and forgets the figures of the
// choice before.
void ClassProgressionWindow::showChoice() { read(false); }

void ClassProgressionWindow::refresh() {
    // Readings are not piled up: with a slow server, a tick that finds one still under way does
    // nothing, and the next tick tries again.
    if (readingFigures_)
        return; // the reading under way is as new
    if (!classesRead_) {
        readClasses(class_->currentText());
        return;
    }
    // With no class in the box there is nothing to ask for, and the notice from showClasses stays.
    if (!class_->currentText().isEmpty())
        read(true);
}

// The common path of a choice and a refresh. A quiet reading keeps the notice, the table and the
// charts in place until the answer is there; a loud one first drops what belonged to the earlier
// choice. Class and period are taken from the boxes here, on the window's thread, and copied into
// the job.
void ClassProgressionWindow::read(bool quietly) {
    const QString className = class_->currentText();
    // Worked out again at each reading, so with "7 jours" the start moves forward with the clock
    // while the window stays open.
    const std::optional<QDateTime> from = periodStart(period_->currentIndex());
    struct Read {
        QList<StudentSummary> students;
        ProgressionFigures figures;
    };
    auto read = std::make_shared<Read>();
    // Every reading takes a new number, quiet ones included, and the callback acts only if its
    // number is still the latest.
    const int asked = ++asked_;
    readingFigures_ = true;
    // Resetting figuresShown_ has two effects later: showFigures sets the charts without
    // comparing, and a failure clears the window rather than leaving another class's figures under
    // this name.
    if (!quietly) {
        showReading(notice_);
        // Another class or period: nothing of the one before is kept.
        exported_.clear();
        shown_.clear();
        figuresShown_.reset();
    }
    // The assignments do not depend on the period.
    if (className != assignmentsShown_) {
        // Remembered at once, so a change of period or a refresh of the same class does not read
        // the assignments again. The table has its own counter and notice, apart from this
        // reading's.
        assignmentsShown_ = className;
        assignments_->showClass(className);
    }
    reading_->read(
        this,
        [read, className, from](ClassReader& reader) {
            // Both are read in the same job with the same start, so the table and the charts cover
            // the same period.
            read->students = reader.students(className, from);
            read->figures = reader.classFigures(className, from);
        },
        [this, read, asked](const QString& failure) {
            // Returns before touching readingFigures_: the later reading is still under way, and
            // clearing the flag here would let refresh start another beside it.
            if (asked != asked_)
                return; // a later choice is on its way
            readingFigures_ = false;
            if (failure.isEmpty()) {
                // The export's line stays until another class or period is chosen.
                notice_->setText(read->figures.setAside > 0 ? setAsideNotice(read->figures.setAside)
                                                            : exported_);
                // Has to come before showFigures, which takes its rows from shown_ and not from
                // its argument.
                shown_ = read->students;
                showFigures(read->figures);
            } else {
                // The figures of the last reading stay, said to be no longer read.
                notice_->setText(failureText(failure));
                // figuresShown_ is empty here if no reading has succeeded since the last choice.
                // shown_ is then empty too, so this removes the old rows and empties the charts.
                // After a failed quiet refresh it still has a value, and the figures stay.
                if (!figuresShown_)
                    showFigures({});
                // Needed on its own: a failed refresh that keeps the figures does not pass through
                // showFigures, which would otherwise show the notice.
                notice_->setVisible(true);
            }
        });
}

void ClassProgressionWindow::showFigures(const ProgressionFigures& figures) {
    // Only the cells that changed are set: the selection, the scroll and the cells a reader
    // is on stay as they were.
    const QString selected =
        students_->currentRow() >= 0 && students_->item(students_->currentRow(), 0)
            ? students_->item(students_->currentRow(), 0)->text()
            : QString();
    // Rows past the new count go with their cells; added rows start without items, which the loop
    // below creates.
    students_->setRowCount(static_cast<int>(shown_.size()));
    for (int row = 0; row < shown_.size(); ++row)
        for (int column = 0; column < static_cast<int>(std::size(columns)); ++column) {
            const QString text = columns[column].text(shown_.at(row));
            // An existing item is kept and its text set only if it differs; a missing one is made
            // once, and the table takes ownership of it.
            if (QTableWidgetItem* item = students_->item(row, column)) {
                if (item->text() != text)
                    item->setText(text);
                continue;
            }
            auto* item = new QTableWidgetItem(text);
            if (column > 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            students_->setItem(row, column, item);
        }
    // A student who came or left moves the lines: the one selected stays selected.
    if (!selected.isEmpty() && (students_->currentRow() < 0 ||
                                students_->item(students_->currentRow(), 0)->text() != selected))
        for (int row = 0; row < shown_.size(); ++row)
            if (shown_.at(row).name == selected)
                students_->selectRow(row);
    // The first reading after a choice sets the charts without a comparison, as there is nothing
    // to compare with; later ones do so only if the answers differ.
    if (!figuresShown_ || !sameAnswers(*figuresShown_, figures)) {
        majorAnswers_->setFigures(figures.firstAnswers);
        minorAnswers_->setFigures(figures.firstAnswers);
        confusion_->setConfusion(figures.confusion);
    }
    // Kept for the next comparison. From here on it holds a value, even when the figures are the
    // empty ones shown after a failure.
    figuresShown_ = figures;
    // The caller sets the text beforehand; an empty one hides the label so that it takes no room.
    notice_->setVisible(!notice_->text().isEmpty());
}

void ClassProgressionWindow::chooseExport() {
    const QString className = class_->currentText();
    if (className.isEmpty())
        return;
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Exporter les questions de la classe « %1 »").arg(className),
        QDir::home().filePath(QStringLiteral("orbelune-classe-%1.csv").arg(className)),
        QStringLiteral("CSV (*.csv)"));
    // The path is empty when the file dialog was cancelled.
    if (!path.isEmpty())
        exportTo(path);
}

// Writes the class's questions on the reading thread and reports in the notice. The chosen period
// is not passed on. It takes no number from asked_ and leaves readingFigures_ alone, so an export
// neither overtakes a reading of figures nor holds back a refresh.
void ClassProgressionWindow::exportTo(const QString& path) {
    const QString className = class_->currentText();
    // Two things can fail apart: the reading itself, told by the callback's failure, and the
    // export, told by the optional that exportCsv returns. Having no value there means it was
    // written.
    struct Written {
        std::optional<QString> failure;
        qint64 setAside = 0;
    };
    auto written = std::make_shared<Written>();
    reading_->read(
        this,
        [written, className, path](ClassReader& reader) {
            written->failure = reader.exportCsv(className, path, &written->setAside);
        },
        [this, written, className, path](const QString& failure) {
            // The class and path are those captured at the start, so the message stays true if the
            // box has changed since. Both go into one arg call, which replaces in a single pass: a
            // "%1" inside a class name is not taken for a placeholder.
            if (!failure.isEmpty())
                notice_->setText(failureText(failure));
            else if (written->failure)
                notice_->setText(QStringLiteral("Les questions ne sont pas exportées : %1.")
                                     .arg(*written->failure));
            else
                exported_ =
                    QStringLiteral("Les questions de la classe « %1 » sont exportées dans %2.")
                        .arg(className, QDir::toNativeSeparators(path)) +
                    (written->setAside > 0 ? u' ' + setAsideNotice(written->setAside) : QString());
            // The line is also kept in exported_, because the next quiet refresh sets the notice
            // anew and would otherwise wipe it after a few moments.
            if (failure.isEmpty() && !written->failure)
                notice_->setText(exported_);
            notice_->setVisible(true);
        });
}

void ClassProgressionWindow::openStudent(int row) {
    // Row n of the table is filled from shown_ at n, so the clicked row leads straight to the
    // student. The bounds are checked before at() is called.
    if (row < 0 || row >= shown_.size())
        return;
    // port_ is null until playThrough has been called; the window is opened all the same and is
    // given the port later. The vector owns the windows, so the student windows live on after they
    // are closed, hidden, and still receive the port.
    auto window = std::make_unique<StudentProgressionWindow>(*reading_, shown_.at(row).name, port_);
    window->show();
    studentWindows_.push_back(std::move(window));
}

void ClassProgressionWindow::playThrough(TMidi& port) {
    // Kept for windows opened afterwards, while the loop tells those already there. The pointer is
    // not owned: the port must outlive this window's use of it.
    port_ = &port;
    for (const auto& window : studentWindows_)
        window->playThrough(port);
}

StudentProgressionWindow::StudentProgressionWindow(ClassReading& reading, const QString& student,
                                                   TMidi* port, QWidget* parent)
    : QWidget(parent), reading_(reading), student_(student),
      pages_(std::make_unique<StudentQuestionPages>(reading, student)) {
    setObjectName(QStringLiteral("ProgressionEleve"));
    setWindowTitle(QStringLiteral("Progression de %1 — Orbelune").arg(student));
    resize(1180, 800);

    period_ = periodChoice();
    auto* top = new QHBoxLayout;
    top->addWidget(title("Période :"));
    top->addWidget(period_);
    top->addStretch();
    notice_ = new QLabel;
    notice_->setObjectName(QStringLiteral("notice"));
    totals_ = new QLabel;
    totals_->setObjectName(QStringLiteral("totals"));

    // Both charts are given the same list of series in showFigures; the function passed here picks
    // the value each one draws. A grade is already optional, a reflection time is wrapped to fit
    // the same signature.
    grades_ = new SeriesChart(
        QStringLiteral("Note de chaque série"), QStringLiteral("note sur 20"),
        [](const SeriesSummary& s) { return s.grade; }, 20.0);
    grades_->setObjectName(QStringLiteral("grades"));
    reflection_ = new SeriesChart(
        QStringLiteral("Réflexion moyenne par question"), QStringLiteral("secondes"),
        [](const SeriesSummary& s) { return std::optional(s.reflectionSeconds); }, std::nullopt);
    reflection_->setObjectName(QStringLiteral("reflection"));
    majorAnswers_ = new FirstAnswersChart(true);
    majorAnswers_->setObjectName(QStringLiteral("majorFirstAnswers"));
    minorAnswers_ = new FirstAnswersChart(false);
    minorAnswers_->setObjectName(QStringLiteral("minorFirstAnswers"));
    confusion_ = new ConfusionTable;
    confusion_->setObjectName(QStringLiteral("confusion"));

    auto* answerCharts = new QHBoxLayout;
    answerCharts->addWidget(majorAnswers_);
    answerCharts->addWidget(minorAnswers_);
    auto* grid = new QGridLayout;
    grid->addWidget(grades_, 0, 0);
    grid->addLayout(answerCharts, 0, 1);
    grid->addWidget(reflection_, 1, 0);
    grid->addWidget(confusion_, 1, 1);

    auto* figures = new QWidget;
    auto* figuresLayout = new QVBoxLayout(figures);
    figuresLayout->setContentsMargins(0, 0, 0, 0);
    figuresLayout->addWidget(totals_);
    figuresLayout->addLayout(grid, 1);
    // The same review as the student's own window, of the questions on the server.
    review_ = new ReviewPane(*pages_, port);
    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->addTab(figures, QStringLiteral("&Figures"));
    tabs->addTab(review_, QStringLiteral("&Revoir ses questions"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(notice_);
    layout->addWidget(tabs, 1);

    // The first reading is started by hand, then the box is connected. This has to come after
    // review_ is made, since showPeriod uses it at once.
    showPeriod(period_->currentIndex());
    connect(period_, &QComboBox::currentIndexChanged, this, &StudentProgressionWindow::showPeriod);
}

// The review reads its pages through pages_: it goes first.
StudentProgressionWindow::~StudentProgressionWindow() { delete review_; }

void StudentProgressionWindow::playThrough(TMidi& port) { review_->playThrough(port); }

// Reads one student's figures for the period and passes the same period to the review, which gets
// its pages separately. This window has no timer, so figures change only when the period does.
void StudentProgressionWindow::showPeriod(int index) {
    review_->showPeriod(periodStart(index), 0);
    auto figures = std::make_shared<ProgressionFigures>();
    // With two quick changes of period, the first answer finds its number behind asked_ and is
    // dropped, so the figures shown match the box.
    const int asked = ++asked_;
    showReading(notice_);
    // student_ is copied into the job, so the reading thread works on its own string and not on a
    // member of the window.
    reading_.read(
        this,
        [figures, student = student_, from = periodStart(index)](ClassReader& reader) {
            *figures = reader.studentFigures(student, from);
        },
        [this, figures, asked](const QString& failure) {
            if (asked != asked_)
                return; // a later period is on its way
            if (failure.isEmpty())
                notice_->setText(figures->setAside > 0 ? setAsideNotice(figures->setAside)
                                                       : QString());
            else
                notice_->setText(failureText(failure));
            notice_->setVisible(!notice_->text().isEmpty());
            // Unlike the class window, a failure empties the figures: the reading was for a newly
            // chosen period, and the old numbers would stand under the wrong one.
            showFigures(failure.isEmpty() ? *figures : ProgressionFigures());
        });
}

void StudentProgressionWindow::showFigures(const ProgressionFigures& figures) {
    const ProgressionTotals& t = figures.totals;
    totals_->setText(QStringLiteral("Séries : %1    Questions : %2    Justes : %3    Fausses : "
                                    "%4    Abandons : %5")
                         .arg(t.series)
                         .arg(t.questions)
                         .arg(t.right)
                         .arg(t.wrong)
                         .arg(t.abandons));
    // Totals, charts and confusion table are all set from one ProgressionFigures, so they agree
    // with each other; a default-made one clears them together.
    grades_->setSeries(figures.series);
    reflection_->setSeries(figures.series);
    majorAnswers_->setFigures(figures.firstAnswers);
    minorAnswers_->setFigures(figures.firstAnswers);
    confusion_->setConfusion(figures.confusion);
}
