#include "progression/FirstAnswersChart.h"

#include "progression/AnswerNames.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QHorizontalBarSeries>
#include <QValueAxis>

#include <cmath>

FirstAnswersChart::FirstAnswersChart(bool major, QWidget* parent)
    : QChartView(parent), major_(major),
      shares_(new QBarSet(QStringLiteral("justes du premier coup"))),
      answers_(new QBarCategoryAxis) {
    setRenderHint(QPainter::Antialiasing);
    QChart* c = chart();
    c->setTitle(AnswerNames::homeKeys(major));
    setAccessibleName(QStringLiteral("Réponses justes du premier coup, ") +
                      AnswerNames::homeKeys(major));
    c->legend()->hide();
    // Lying bars, so that each answer's name and count have the room they need beside it.
    auto* bars = new QHorizontalBarSeries;
    shares_->setColor(major ? QColor(31, 119, 180) : QColor(44, 160, 44));
    bars->append(shares_);
    // Each bar carries its share; the room above 100 % is for its label.
    bars->setLabelsVisible(true);
    bars->setLabelsFormat(QStringLiteral("@value %"));
    bars->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    shares_->setLabelColor(Qt::black);
    c->addSeries(bars);
    auto* percent = new QValueAxis;
    percent->setRange(0, 115);
    percent->setVisible(false);
    c->addAxis(answers_, Qt::AlignLeft);
    c->addAxis(percent, Qt::AlignBottom);
    bars->attachAxis(answers_);
    bars->attachAxis(percent);
    setFigures({});
}

void FirstAnswersChart::setFigures(const std::array<FirstAnswers, 10>& firstAnswers) {
    QStringList names;
    QList<qreal> shares;
    // From the bottom up, so that the first answer is at the top.
    const int first = major_ ? 1 : 6;
    for (int button = first + 4; button >= first; --button) {
        const FirstAnswers& f = firstAnswers[button - 1];
        names += QStringLiteral("%1 (%2)").arg(AnswerNames::degree(button)).arg(f.asked);
        shares += f.asked > 0 ? std::round(100.0 * f.right / f.asked) : 0.0;
    }
    answers_->setCategories(names);
    shares_->remove(0, shares_->count());
    shares_->append(shares);
}
