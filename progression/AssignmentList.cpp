/*
 * Fills a table of assignments and keeps beside it, for each row, a drill or the reason it cannot
 * be read, so that the current row's number indexes both vectors. showAssignments rebuilds the
 * table and the vectors together. A change of row, of the assignments or of the start callback
 * then goes through showChosen, which sets the notice and the button from that state. The button
 * and a row's activation both lead to startChosen, which hands the row's drill to the callback.
 */
#include "progression/AssignmentList.h"

#include "exercise/DrillFile.h"
#include "host/Error.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The values are column indexes, so their order must be that of the header labels set in the
// constructor.
enum AssignmentColumn {
    TitleColumn,
    DueColumn,
    MarkColumn,
    SeriesColumn,
    BestColumn,
    PassedColumn
};

// A pass outweighs lateness: with both flags set the text is "oui".
QString passedText(const AssignmentProgress& progress) {
    if (progress.passed)
        return QStringLiteral("oui");
    return progress.late ? QStringLiteral("non, échéance passée") : QStringLiteral("pas encore");
}

} // namespace

AssignmentList::AssignmentList(QWidget* parent) : QWidget(parent) {
    auto* title = new QLabel(QStringLiteral("Devoirs donnés par le professeur :"));
    list_ = new QTreeWidget;
    list_->setObjectName(QStringLiteral("assignments"));
    list_->setAccessibleName(QStringLiteral("Devoirs"));
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({QStringLiteral("Devoir"), QStringLiteral("Échéance"),
                            QStringLiteral("Réussite demandée"), QStringLiteral("Séries faites"),
                            QStringLiteral("Meilleur résultat"), QStringLiteral("Réussi")});
    list_->header()->setSectionResizeMode(TitleColumn, QHeaderView::Stretch);
    title->setBuddy(list_);
    notice_ = new QLabel;
    notice_->setObjectName(QStringLiteral("assignmentNotice"));
    notice_->setWordWrap(true);
    play_ = new QPushButton(QStringLiteral("&Jouer ce devoir"));
    play_->setObjectName(QStringLiteral("playAssignment"));
    play_->setAccessibleDescription(
        QStringLiteral("Commence une nouvelle série de l'exercice du devoir dans la fenêtre de "
                       "l'exercice ; la série en cours est enregistrée"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(list_, 1);
    layout->addWidget(notice_);
    layout->addWidget(play_, 0, Qt::AlignLeft);

    connect(list_, &QTreeWidget::currentItemChanged, this, &AssignmentList::showChosen);
    connect(list_, &QTreeWidget::itemActivated, this, &AssignmentList::startChosen);
    connect(play_, &QPushButton::clicked, this, &AssignmentList::startChosen);
    // The list is still empty and no signal has fired, so this call sets the first notice and
    // disables the button.
    showChosen();
}

void AssignmentList::offerStart(std::function<void(const Drill&)> start) {
    start_ = std::move(start);
    // Rows may already be shown, and both their notice and the button depend on start_.
    showChosen();
}

void AssignmentList::showAssignments(const std::vector<Standing>& standings,
                                     const QString& problem) {
    // Taken before clear(), which loses the current row; -1 when there was none.
    const int chosen = list_->currentIndex().row();
    list_->clear();
    drills_.clear();
    faults_.clear();
    problem_ = problem;
    for (const Standing& s : standings) {
        const Assignment& a = s.assignment;
        const AssignmentProgress& p = s.progress;
        auto* item = new QTreeWidgetItem(list_);
        item->setText(TitleColumn, a.title);
        item->setText(DueColumn,
                      a.dueAt.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
        // The mark asked is the grade when one is set, else the share, else 1 when neither is.
        item->setText(MarkColumn, assignmentResultText(a, a.passGrade ? *a.passGrade
                                                                      : a.passShare.value_or(1)));
        item->setText(SeriesColumn, QStringLiteral("%1 / %2").arg(p.done).arg(a.series));
        item->setText(BestColumn,
                      p.best ? assignmentResultText(a, *p.best) : QStringLiteral("aucun"));
        item->setText(PassedColumn, passedText(p));
        // Either branch adds one entry to each vector, which keeps them level with the rows: a
        // drill with an empty reason, or no drill with the error's message. A drill that cannot be
        // read costs only its own row, and the loop goes on.
        try {
            drills_.push_back(DrillFile::read(a.drillFile, a.drillName));
            faults_.emplace_back();
            item->setToolTip(TitleColumn, drills_.back()->name);
        } catch (const Error& e) {
            drills_.emplace_back();
            faults_.push_back(e.message());
            item->setToolTip(TitleColumn, e.message());
        }
    }
    // The choice is kept by position and clamped: row 4 of a list now three long becomes row 2,
    // and -1 becomes row 0.
    if (list_->topLevelItemCount() > 0)
        list_->setCurrentItem(
            list_->topLevelItem(qBound(0, chosen, list_->topLevelItemCount() - 1)));
    showChosen();
}

void AssignmentList::showChosen() {
    const int row = list_->currentIndex().row();
    const bool chosen = row >= 0 && row < static_cast<int>(drills_.size());
    const bool readable = chosen && drills_[static_cast<std::size_t>(row)].has_value();
    // The first case that applies wins, from the widest to the narrowest: the whole list unread,
    // no row chosen, this row's drill unread, then no callback to start it with.
    if (!problem_.isEmpty())
        notice_->setText(QStringLiteral("Les devoirs ne peuvent être lus : %1.").arg(problem_));
    else if (!chosen)
        notice_->setText(drills_.empty() ? QStringLiteral("Aucun devoir pour le moment.")
                                         : QString());
    else if (!readable)
        notice_->setText(QStringLiteral("Ce devoir ne peut être fait avec cette version "
                                        "d'Orbelune : %1.")
                             .arg(faults_[static_cast<std::size_t>(row)]));
    else if (!start_)
        notice_->setText(QStringLiteral("Ouvrez la progression depuis l'exercice (Ctrl+P) pour "
                                        "faire ce devoir."));
    else
        notice_->clear();
    play_->setEnabled(readable && start_);
}

// A row can be activated while the button is disabled, so the conditions are tested again here.
// The callback gets a reference into drills_, which showAssignments clears.
void AssignmentList::startChosen() {
    const int row = list_->currentIndex().row();
    if (!start_ || row < 0 || row >= static_cast<int>(drills_.size()) ||
        !drills_[static_cast<std::size_t>(row)])
        return;
    start_(*drills_[static_cast<std::size_t>(row)]);
}
