/*
 * Lists the preset drills in the order of DrillPresets::all(), so that a row's number is also the
 * index of its drill there and no copy is kept here. Moving through the list refreshes the
 * description and the button through showChosen. The button or a row's activation leads to
 * startChosen, which passes the preset to the start callback.
 */
#include "progression/DrillChoice.h"

#include "exercise/DrillPresets.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

// start must hold a callable: startChosen calls it without testing it.
DrillChoice::DrillChoice(std::function<void(const Drill&)> start, QWidget* parent)
    : QWidget(parent), start_(std::move(start)) {
    auto* title = new QLabel(QStringLiteral("&Exercices installés :"));
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("drills"));
    list_->setAccessibleName(QStringLiteral("Exercices installés"));
    title->setBuddy(list_);
    for (const DrillPresets::Preset& preset : DrillPresets::all()) {
        auto* item = new QListWidgetItem(preset.drill.name, list_);
        item->setToolTip(preset.drill.description);
    }
    description_ = new QLabel;
    description_->setObjectName(QStringLiteral("drillDescription"));
    description_->setWordWrap(true);
    play_ = new QPushButton(QStringLiteral("&Jouer cet exercice"));
    play_->setObjectName(QStringLiteral("playDrill"));
    play_->setAccessibleDescription(
        QStringLiteral("Commence une nouvelle série de cet exercice dans la fenêtre de "
                       "l'exercice ; la série en cours est enregistrée"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(list_, 1);
    layout->addWidget(description_);
    layout->addWidget(play_, 0, Qt::AlignLeft);

    connect(list_, &QListWidget::currentRowChanged, this, &DrillChoice::showChosen);
    connect(list_, &QListWidget::itemActivated, this, &DrillChoice::startChosen);
    connect(play_, &QPushButton::clicked, this, &DrillChoice::startChosen);
    // Done after the connections, so that the change from no row to row 0 runs showChosen and
    // fills in the first description.
    list_->setCurrentRow(0);
}

void DrillChoice::showChosen() {
    const int row = list_->currentRow();
    // currentRow() is -1 when no row is current; the description is then emptied and the button
    // disabled.
    const bool chosen = row >= 0 && row < static_cast<int>(DrillPresets::all().size());
    description_->setText(
        chosen ? DrillPresets::all()[static_cast<std::size_t>(row)].drill.description : QString());
    play_->setEnabled(chosen);
}

// Activating a row does not depend on the button's state, so the range is checked again before the
// row is used as an index.
void DrillChoice::startChosen() {
    const int row = list_->currentRow();
    if (row < 0 || row >= static_cast<int>(DrillPresets::all().size()))
        return;
    start_(DrillPresets::all()[static_cast<std::size_t>(row)].drill);
}
