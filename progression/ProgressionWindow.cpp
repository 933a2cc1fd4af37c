/*
 * Shows a student's progress: the period and drill chosen at the top decide what is read, and the
 * answer fills totals, charts, a confusion table and the review tab. showPeriod hands the reading
 * thread a work function that fills a shared structure, then a second function on the window's
 * thread passes it to showFigures. Requests are numbered by asked_, so figures that arrive after a
 * newer request are dropped. readClassServer makes the label and the tab that showClassRows and
 * showAssignments write to, so it has to run before them. The same start of period, from_, serves
 * the figures, the review and the export.
 */
#include "progression/ProgressionWindow.h"

#include "exercise/DrillPresets.h"
#include "host/Error.h"
#include "progression/AssignmentList.h"
#include "progression/ConfusionTable.h"
#include "progression/CsvExport.h"
#include "progression/DrillChoice.h"
#include "progression/FirstAnswersChart.h"
#include "progression/ProgressionReader.h"
#include "progression/ProgressionReading.h"
#include "progression/ReviewPane.h"
#include "progression/SeriesChart.h"
#include "records/class/StudentRows.h"
#include "records/history/History.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <malloc.h>

#include <optional>

namespace {

// Room left on the screen for the window manager's frame and title bar.
constexpr int frameAllowance = 60;

// The name is UTF-8 and is decoded wherever it is shown: in the list and in the title of the
// export dialog.
struct PeriodChoice {
    const char* name;
    int days; // 0: all
};
// The list's entries are made in this order, and its current index is used directly as an index
// into this table by showPeriod and exportQuestions. Moving an entry changes what shownFirst
// points to.
constexpr PeriodChoice periods[] = {
    {"7 jours", 7},
    {"30 jours", 30},
    {"tout", 0},
};
// An index into periods, not a number of days: 2 is "tout", so the window opens on the whole
// history.
constexpr int shownFirst = 2;

// Positions of the two widgets in pages_. The constructor inserts them in this order and
// showFigures switches between them by these values.
enum Page { EmptyPage, FiguresPage };

// The label has no parent when it is returned; it gets one, and with it an owner, when it joins
// the layout of totals_.
QLabel* figureLabel(const QString& objectName) {
    auto* label = new QLabel;
    label->setObjectName(objectName);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// The figures of a long history are read on the reading thread, in that thread's own arena of
// the C library's allocator. Left to itself, the allocator raises its bounds as large blocks
// are freed: the next ones are then carved out of that arena, whose free top malloc_trim does
// not give back (some openings kept 18 to 20 MiB so). Fixed bounds map each large block on its
// own, returned to the system as it is freed, whichever thread freed it.
void keepLargeBlocksApart() {
    // The initializer of a static local runs once in the process, however many windows are opened.
    // The second bound is set if the first was accepted.
    static const bool set = [] {
        // 262144 bytes: a block of 300 KiB gets a mapping of its own, while one of 100 KiB still
        // comes out of an arena.
        constexpr int largeBlock = 256 * 1024;
        return mallopt(M_MMAP_THRESHOLD, largeBlock) == 1 &&
               mallopt(M_TRIM_THRESHOLD, largeBlock) == 1;
    }();
    // A refusal by the allocator changes how much memory is kept, not what the window shows, so
    // the result is not acted on.
    static_cast<void>(set);
}

} // namespace

// The order of construction matters. The review pane takes a reference to reading_, showPeriod
// writes to notice_ and reads drillShown_, and the two lists are connected last, so that filling
// them starts no reading.
ProgressionWindow::ProgressionWindow(History& history, const QString& resultsLogPath, TMidi* port,
                                     QWidget* parent)
    : QWidget(parent), history_(history) {
    setObjectName(QStringLiteral("Progression"));
    setWindowTitle(QStringLiteral("Progression — Orbelune"));
    // As large as it was drawn for, within the screen's free area (1024 x 768 included), and
    // resizable.
    const QSize available =
        screen()->availableGeometry().size() - QSize(frameAllowance, frameAllowance);
    // Each side is bounded by itself: with 1024 x 768 free, less 60 both ways, the window opens at
    // 964 x 708.
    resize(QSize(1180, 800).boundedTo(available));
    // Ctrl+W closes it, as it closes the windows of a desktop; Escape too (keyPressEvent).
    auto* closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);

    // Set before the reading object exists, so that the first figures are already allocated under
    // the fixed bounds.
    keepLargeBlocksApart();
    reading_ = std::make_unique<ProgressionReading>(history, resultsLogPath);

    period_ = new QComboBox;
    period_->setObjectName(QStringLiteral("period"));
    for (const auto& p : periods)
        period_->addItem(QString::fromUtf8(p.name));
    drillShown_ = new QComboBox;
    drillShown_->setObjectName(QStringLiteral("drillShown"));
    // This entry carries no data, so currentData() is an invalid QVariant for it, which showPeriod
    // takes as "no drill chosen".
    drillShown_->addItem(QStringLiteral("tous les exercices"));
    // The name is given twice, as the text shown and as the item's data: showPeriod filters by the
    // data, and offerRecordedDrills looks names up in it.
    for (const DrillPresets::Preset& preset : DrillPresets::all())
        drillShown_->addItem(preset.drill.name, preset.drill.name);
    auto* exportButton = new QPushButton(QStringLiteral("Exporter les questions en CSV…"));
    exportButton->setObjectName(QStringLiteral("export"));
    connect(exportButton, &QPushButton::clicked, this, &ProgressionWindow::exportQuestions);

    auto* top = new QHBoxLayout;
    auto* periodLabel = new QLabel(QStringLiteral("Période :"));
    // A screen reader reads the list with its label (the list's relation "labelled by").
    periodLabel->setBuddy(period_);
    top->addWidget(periodLabel);
    top->addWidget(period_);
    auto* drillLabel = new QLabel(QStringLiteral("Exerc&ice :"));
    drillLabel->setBuddy(drillShown_);
    top->addWidget(drillLabel);
    top->addWidget(drillShown_);
    top->addStretch();
    top->addWidget(exportButton);

    notice_ = new QLabel;
    notice_->setObjectName(QStringLiteral("notice"));
    notice_->setWordWrap(true);

    auto* empty = new QLabel(QStringLiteral("Aucune série enregistrée pour cette période."));
    empty->setObjectName(QStringLiteral("empty"));
    empty->setAlignment(Qt::AlignCenter);

    series_ = figureLabel(QStringLiteral("series"));
    questions_ = figureLabel(QStringLiteral("questions"));
    right_ = figureLabel(QStringLiteral("right"));
    wrong_ = figureLabel(QStringLiteral("wrong"));
    abandons_ = figureLabel(QStringLiteral("abandons"));
    totals_ = new QWidget;
    totals_->setObjectName(QStringLiteral("totals"));
    totals_->setAccessibleName(QStringLiteral("Totaux"));
    auto* totals = new QHBoxLayout(totals_);
    totals->setContentsMargins(0, 0, 0, 0);
    // The order here is the order on screen. The names hold accented letters, hence fromUtf8
    // below.
    const std::pair<const char*, QLabel*> totalNames[] = {
        {"Séries :", series_}, {"Questions :", questions_}, {"Justes :", right_},
        {"Fausses :", wrong_}, {"Abandons :", abandons_},
    };
    for (const auto& [name, value] : totalNames) {
        totals->addWidget(new QLabel(QString::fromUtf8(name)));
        totals->addWidget(value);
        totals->addSpacing(24);
    }
    totals->addStretch();

    // Both charts are given the same series and differ by the function that picks the value. A
    // grade is out of 20; the seconds of the other chart have no set maximum, so it is given none.
    grades_ = new SeriesChart(
        QStringLiteral("Note de chaque série"), QStringLiteral("note sur 20"),
        [](const SeriesSummary& s) { return s.grade; }, 20.0);
    grades_->setObjectName(QStringLiteral("grades"));
    reflection_ = new SeriesChart(
        QStringLiteral("Réflexion moyenne par question"), QStringLiteral("secondes"),
        [](const SeriesSummary& s) { return std::optional(s.reflectionSeconds); }, std::nullopt);
    reflection_->setObjectName(QStringLiteral("reflection"));
    // Both charts receive the same firstAnswers in showFigures; this flag is what tells the major
    // one from the minor one.
    majorAnswers_ = new FirstAnswersChart(true);
    majorAnswers_->setObjectName(QStringLiteral("majorFirstAnswers"));
    minorAnswers_ = new FirstAnswersChart(false);
    minorAnswers_->setObjectName(QStringLiteral("minorFirstAnswers"));
    confusion_ = new ConfusionTable;
    confusion_->setObjectName(QStringLiteral("confusion"));
    auto* confusionTitle = new QLabel(QStringLiteral("Réponses données selon la réponse attendue"));

    auto* answersTitle = new QLabel(
        QStringLiteral("Réponses justes du premier coup (entre parenthèses : questions comptées)"));
    auto* answerCharts = new QHBoxLayout;
    answerCharts->addWidget(majorAnswers_);
    answerCharts->addWidget(minorAnswers_);
    auto* answers = new QVBoxLayout;
    answers->addWidget(answersTitle);
    answers->addLayout(answerCharts, 1);
    auto* confusionBox = new QVBoxLayout;
    confusionBox->addWidget(confusionTitle);
    confusionBox->addWidget(confusion_);
    confusionBox->addStretch();

    auto* figures = new QWidget;
    auto* grid = new QGridLayout(figures);
    grid->setContentsMargins(0, 0, 0, 0);
    // The totals span both columns. Below them the charts over time stand on the left and the
    // answers on the right, the two columns sharing the width equally.
    grid->addWidget(totals_, 0, 0, 1, 2);
    grid->addWidget(grades_, 1, 0);
    grid->addLayout(answers, 1, 1);
    grid->addWidget(reflection_, 2, 0);
    grid->addLayout(confusionBox, 2, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    pages_ = new QStackedWidget;
    pages_->setObjectName(QStringLiteral("pages"));
    // The empty page goes in first: insertWidget appends when the index is beyond the end, so the
    // other order would not give the positions that Page names.
    pages_->insertWidget(EmptyPage, empty);
    pages_->insertWidget(FiguresPage, figures);
    // The pane keeps this reference and asks it for its pages of questions, so reading_ must be
    // set by now. The port may be null.
    review_ = new ReviewPane(*reading_, port);
    // Kept as a member as well, because offerDrills and readClassServer add their tabs later.
    auto* tabs = tabs_ = new QTabWidget;
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->addTab(pages_, QStringLiteral("&Figures"));
    tabs->addTab(review_, QStringLiteral("&Revoir mes questions"));

    writeFailure_ = new QLabel;
    writeFailure_->setObjectName(QStringLiteral("historyFailure"));
    writeFailure_->setWordWrap(true);
    writeFailure_->setStyleSheet(QStringLiteral("color: #a00000"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(notice_);
    layout->addWidget(tabs, 1);
    layout->addWidget(writeFailure_);

    // A failure that began before the window opened is shown at once, without waiting to be told.
    showWriteFailure();
    // Told on the history's writing thread; shown on the window's.
    history_.watchFailure([this] {
        QMetaObject::invokeMethod(this, &ProgressionWindow::showWriteFailure, Qt::QueuedConnection);
    });

    // The index is set before the signal is connected and the period is then shown by hand: one
    // reading at the opening, not two.
    period_->setCurrentIndex(shownFirst);
    showPeriod(shownFirst);
    connect(period_, &QComboBox::currentIndexChanged, this, &ProgressionWindow::showPeriod);
    // The signal carries the index of a drill, which must not reach showPeriod as the index of a
    // period; the lambda passes the period's own.
    connect(drillShown_, &QComboBox::currentIndexChanged, this,
            [this] { showPeriod(period_->currentIndex()); });
}

ProgressionWindow::~ProgressionWindow() {
    // Done first, so that the function capturing this window is no longer registered while its
    // members are destroyed.
    history_.watchFailure({});
    // Before the panes it tells go.
    reading_.reset();
    // The figures of a long history and the charts drawn from them, once the window and its
    // panes are gone, would stay with the process, the exercise running on: their memory goes
    // back to the system at the next turn of the event loop.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { malloc_trim(0); }, Qt::QueuedConnection);
}

void ProgressionWindow::playThrough(TMidi& port) { review_->playThrough(port); }

void ProgressionWindow::keyPressEvent(QKeyEvent* event) {
    // The keys that its focused control leaves: Enter presses a focused button, as Space does;
    // Escape closes the window.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Without a focused button, Enter goes on to the base class. animateClick shows the button
        // pressed, then emits clicked as a mouse click would.
        if (auto* button = qobject_cast<QAbstractButton*>(focusWidget())) {
            button->animateClick();
            return;
        }
    }
    // With the focus inside the review pane, the pane's own Escape shortcut takes the key and
    // stops the cadence, so the key does not arrive here.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Asks the history for its state now instead of being handed one: if several calls are queued,
// each shows what holds when it runs, and the line disappears once there is no failure.
void ProgressionWindow::showWriteFailure() {
    const std::optional<History::Failure> failure = history_.failure();
    // The three texts go into one call of arg(), which replaces all the markers at once, so a
    // reason that contains "%1" is left as it is.
    if (failure)
        writeFailure_->setText(QStringLiteral("Depuis le %1 à %2, %3.")
                                   .arg(failure->since.toString(QStringLiteral("dd/MM/yyyy")),
                                        failure->since.toString(QStringLiteral("HH:mm:ss")),
                                        failure->reason));
    writeFailure_->setVisible(failure.has_value());
}

// The index must be one of periods. Returns at once; the figures come later, through the second
// function given to the reading thread.
void ProgressionWindow::showPeriod(int index) {
    const int days = periods[index].days;
    // Counted back from this very moment, not from midnight: at 15:00, "7 jours" starts at 15:00
    // seven days earlier. No start means the whole history.
    const std::optional<QDateTime> from =
        days > 0 ? std::optional(QDateTime::currentDateTime().addDays(-days)) : std::nullopt;
    // If request 1 is still being read when request 2 is made, asked_ is 2 by the time the first
    // answer comes; 1 differs from 2 and its figures are not shown.
    const int asked = ++asked_;
    notice_->setText(QStringLiteral("Lecture…"));
    notice_->setVisible(true);
    const QVariant chosen = drillShown_->currentData();
    const std::optional<QString> drill =
        chosen.isValid() ? std::optional(chosen.toString()) : std::nullopt;
    // Filled by the work function, then read by the second one, which runs after it. Both hold it
    // through a shared pointer, so it outlives this call.
    struct Read {
        ProgressionFigures figures;
        QString problem;
        QString logNotice;
        QStringList drills;
    };
    auto read = std::make_shared<Read>();
    // The work function touches no widget. If it throws, the fields not yet filled keep their
    // defaults, and the failure's text is shown in place of the reader's own problem.
    reading_->read(
        this,
        [read, from, drill, reading = reading_.get()](ProgressionReader& reader) {
            read->figures = reader.figures(from, drill);
            read->problem = reader.problem();
            read->logNotice = reading->logNotice();
            read->drills = reader.drills();
        },
        [this, read, from, asked](const QString& failure) {
            // Done before the number is compared: the names of recorded drills are worth offering
            // even when the figures they came with are out of date.
            offerRecordedDrills(read->drills);
            if (asked == asked_)
                showFigures(read->figures,
                            failure.isEmpty()
                                ? read->problem
                                : QStringLiteral("L'historique ne peut être lu : %1.").arg(failure),
                            read->logNotice, from);
        });
}

// Names are added at the end and none is removed, so the current choice keeps its index and no new
// reading starts.
void ProgressionWindow::offerRecordedDrills(const QStringList& names) {
    for (const QString& name : names)
        if (drillShown_->findData(name) < 0)
            drillShown_->addItem(name, name);
}

void ProgressionWindow::showFigures(const ProgressionFigures& figures, const QString& problem,
                                    const QString& logNotice,
                                    const std::optional<QDateTime>& from) {
    // One line for each notice: what could not be read comes first, then the log's notice, then
    // the rows set aside. With none, the line that said "Lecture…" is hidden.
    QStringList notices;
    if (!problem.isEmpty())
        notices += problem;
    if (!logNotice.isEmpty())
        notices += logNotice;
    if (figures.setAside > 0)
        notices += setAsideNotice(figures.setAside);
    notice_->setText(notices.join(u'\n'));
    notice_->setVisible(!notices.isEmpty());

    review_->showPeriod(from, figures.totals.loggedSeries);
    // Kept for exportQuestions, which starts from the moment these figures were counted from
    // instead of working it out again at the click.
    from_ = from;
    const ProgressionTotals& t = figures.totals;
    // 12 series of which 3 come from the results log read "12 (dont 3 du journal)"; with none from
    // the log, plain "12".
    const QString seriesCount =
        t.loggedSeries > 0
            ? QStringLiteral("%1 (dont %2 du journal)").arg(t.series).arg(t.loggedSeries)
            : QString::number(t.series);
    series_->setText(seriesCount);
    questions_->setText(QString::number(t.questions));
    right_->setText(QString::number(t.right));
    wrong_->setText(QString::number(t.wrong));
    abandons_->setText(QString::number(t.abandons));
    // A screen reader gets the five totals as one sentence instead of ten separate labels. The
    // first text holds no "%" marker, so the later arguments fall where they should.
    totals_->setAccessibleDescription(
        QStringLiteral("Séries : %1 ; questions : %2 ; justes : %3 ; fausses : %4 ; abandons : %5.")
            .arg(seriesCount)
            .arg(t.questions)
            .arg(t.right)
            .arg(t.wrong)
            .arg(t.abandons));
    // Every description follows the period, the empty one too.
    grades_->setSeries(figures.series);
    reflection_->setSeries(figures.series);
    majorAnswers_->setFigures(figures.firstAnswers);
    minorAnswers_->setFigures(figures.firstAnswers);
    confusion_->setConfusion(figures.confusion);
    pages_->setCurrentIndex(figures.empty() ? EmptyPage : FiguresPage);
}

// The period's start is the one limit passed on: the drill chosen in the list does not narrow the
// export.
void ProgressionWindow::exportQuestions() {
    // The questions of the period shown, in a file named after it.
    const PeriodChoice& period = periods[period_->currentIndex()];
    // The period of 7 days proposes "orbelune-questions-7-jours.csv"; the whole history has no
    // number in its name.
    const QString name = period.days > 0
                             ? QStringLiteral("orbelune-questions-%1-jours.csv").arg(period.days)
                             : QStringLiteral("orbelune-questions.csv");
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Exporter les questions (%1)").arg(QString::fromUtf8(period.name)),
        QDir::home().filePath(name), QStringLiteral("Fichiers CSV (*.csv)"));
    // The dialog returns an empty path when it is cancelled.
    if (path.isEmpty())
        return;
    // Written on the reading thread, which may wait for the history.
    auto failure = std::make_shared<std::optional<QString>>();
    // from_ is copied into the function, so choosing another period while the export waits its
    // turn does not change what is written. An empty optional means success; a text is the cause,
    // whether the export returned it or threw it.
    reading_->read(
        this,
        [failure, history = &history_, path, from = from_](ProgressionReader&) {
            *failure = exportQuestionsCsv(*history, path, from);
        },
        [this, failure](const QString& thrown) {
            if (!thrown.isEmpty())
                *failure = thrown;
            if (*failure)
                QMessageBox::warning(this, QStringLiteral("Orbelune"), **failure);
        });
}

// A second call does nothing: once the tab is there, the first function given stays in use.
void ProgressionWindow::offerDrills(std::function<void(const Drill&)> start) {
    if (findChild<DrillChoice*>())
        return;
    // Copied before the move below, which would leave nothing to copy. If the tab of assignments
    // does not exist yet, readClassServer hands it this copy when it makes it.
    start_ = start;
    auto* choice = new DrillChoice(std::move(start));
    choice->setObjectName(QStringLiteral("drillChoice"));
    tabs_->addTab(choice, QStringLiteral("E&xercices"));
    if (assignments_)
        assignments_->offerStart(start_);
}

// Needs assignments_, which readClassServer makes before the first call. When the reading fails,
// the list receives the cause along with whatever standings were gathered.
void ProgressionWindow::showAssignments() {
    struct Read {
        std::vector<AssignmentList::Standing> standings;
    };
    auto read = std::make_shared<Read>();
    reading_->read(
        this,
        [read](ProgressionReader& reader) {
            for (auto& [assignment, progress] : reader.assignments(QDateTime::currentDateTimeUtc()))
                read->standings.push_back({std::move(assignment), progress});
        },
        [this, read](const QString& failure) {
            assignments_->showAssignments(read->standings, failure);
        });
}

// May be called again: the label and the tab are made once, while the reading of the server starts
// afresh.
void ProgressionWindow::readClassServer(const QByteArray& connection) {
    if (!source_) {
        source_ = new QLabel;
        source_->setObjectName(QStringLiteral("source"));
        // A cause may be long: a file's name, what puts it right.
        source_->setWordWrap(true);
        // Smaller than the window's text, whether its font is set in points or in pixels.
        QFont small = source_->font();
        // pointSizeF() is -1 for a font set in pixels. 10 points become 8.5; 13 pixels become 11
        // by integer division, and the result does not go below 8.
        if (small.pointSizeF() > 0)
            small.setPointSizeF(small.pointSizeF() * 0.85);
        else
            small.setPixelSize(qMax(8, small.pixelSize() * 85 / 100));
        source_->setFont(small);
        source_->setStyleSheet(QStringLiteral("color: #606060"));
        layout()->addWidget(source_);
    }
    if (!assignments_) {
        assignments_ = new AssignmentList;
        assignments_->setObjectName(QStringLiteral("assignmentList"));
        if (start_)
            assignments_->offerStart(start_);
        tabs_->addTab(assignments_, QStringLiteral("&Devoirs"));
    }
    // Shows at once what this machine keeps, without waiting for the server; showClassRows reads
    // it again once the rows have come.
    showAssignments();
    source_->setText(QStringLiteral("Ce poste ; le serveur de la classe est interrogé…"));
    source_->setToolTip(QString());
    // Told on the reading thread; shown on the window's.
    classRead_.reset();
    // The reset above ends an earlier reading first: assigning alone would build the new one while
    // the old one was still alive.
    classRead_ = std::make_unique<StudentRowsReading>(connection, history_.path(), [this] {
        QMetaObject::invokeMethod(this, &ProgressionWindow::showClassRows, Qt::QueuedConnection);
    });
}

void ProgressionWindow::showClassRows() {
    // A call queued by an earlier reading may arrive once another has started, or once the result
    // has been taken; there is then nothing to take yet.
    if (!classRead_ || !classRead_->finished())
        return;
    if (std::optional<StudentRows> rows = classRead_->take()) {
        // Asked before showPeriod, whose figures are to count these rows. The shared pointer lets
        // the function be copied without copying them.
        reading_->read(
            this,
            [rows = std::make_shared<StudentRows>(std::move(*rows))](ProgressionReader& reader) {
                reader.addClassRows(*rows);
            },
            [](const QString&) {});
        source_->setText(QStringLiteral("Ce poste et le serveur de la classe"));
        showPeriod(period_->currentIndex());
        // The sender may have fetched newer ones meanwhile.
        showAssignments();
    } else {
        // The cause said once, here, as the user can act on it.
        const QString why = classRead_->failure();
        // A refusal and a failed encryption each have their own wording; whatever else went wrong
        // is told as a server that does not answer.
        if (classRead_->denied())
            source_->setText(
                QStringLiteral("Ce poste seulement : le serveur de la classe refuse la "
                               "connexion (%1)")
                    .arg(why));
        else if (classRead_->encryptionFailed())
            source_->setText(QStringLiteral("Ce poste seulement : %1").arg(why));
        else
            source_->setText(
                QStringLiteral("Ce poste seulement : le serveur de la classe ne répond pas (%1)")
                    .arg(why));
        source_->setToolTip(why);
    }
    // Dropped after the cause has been copied out of it; a later queued call then stops at the
    // first test.
    classRead_.reset();
}
