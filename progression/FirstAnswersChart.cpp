/*
 * Draws, for major or for minor home keys, five horizontal bars with the percentage of questions
 * answered right at the first try. The constructor builds the axes and one text item per bar;
 * setFigures then refills the names, bar lengths, label texts and spoken description together, and
 * placeLabels puts the texts at the bar ends. Bars and labels_ share one index, so both must be
 * filled in the same order.
 */
#include "progression/FirstAnswersChart.h"

#include "progression/AnswerNames.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QGraphicsSimpleTextItem>
#include <QHorizontalBarSeries>
#include <QValueAxis>

#include <cmath>

namespace {

constexpr int answerCount = 5;
// Between a bar's end and its label.
constexpr qreal labelGap = 4;
// Above the bars and the grid.
constexpr qreal labelDepth = 100;

} // namespace

FirstAnswersChart::FirstAnswersChart(bool major, QWidget* parent)
    : QChartView(parent), major_(major), bars_(new QHorizontalBarSeries),
      shares_(new QBarSet(QStringLiteral("justes du premier coup"))),
      answers_(new QBarCategoryAxis) {
    setRenderHint(QPainter::Antialiasing);
    QChart* c = chart();
    c->setTitle(AnswerNames::homeKeys(major));
    setAccessibleName(QStringLiteral("Réponses justes du premier coup, ") +
                      AnswerNames::homeKeys(major));
    c->legend()->hide();
    // Lying bars, so that each answer's name and count have the room they need beside it.
    shares_->setColor(major ? QColor(31, 119, 180) : QColor(44, 160, 44));
    bars_->append(shares_);
    // The chart must hold the series and both axes before attachAxis can tie them together.
    c->addSeries(bars_);
    auto* percent = new QValueAxis;
    // The room above 100 % is for the labels.
    percent->setRange(0, 115);
    percent->setVisible(false);
    c->addAxis(answers_, Qt::AlignLeft);
    c->addAxis(percent, Qt::AlignBottom);
    bars_->attachAxis(answers_);
    bars_->attachAxis(percent);
    // The chart's own labels leave out the bars at 0: each bar's label is drawn here instead.
    for (int i = 0; i < answerCount; ++i) {
        auto* label = new QGraphicsSimpleTextItem(c);
        label->setZValue(labelDepth);
        label->setBrush(Qt::black);
        label->setFont(answers_->labelsFont());
        labels_.append(label);
    }
    connect(c, &QChart::plotAreaChanged, this, [this] { placeLabels(); });
    // Zeros for a start, so that the five bars, names and dashes exist before any figures come.
    setFigures({});
}

void FirstAnswersChart::setFigures(
    const std::array<FirstAnswers, Drill::answerCount>& firstAnswers) {
    QStringList names;
    QList<qreal> shares;
    QStringList words;
    // From the bottom up, so that the first answer is at the top.
    const int first = major_ ? 1 : 6;
    // Major keys take buttons 5 down to 1, minor keys 10 down to 6: button 10 lands at index 0,
    // the bottom bar.
    for (int button = first + answerCount - 1; button >= first; --button) {
        const FirstAnswers& f = firstAnswers[button - 1];
        const QString degree = AnswerNames::degree(button);
        names += QStringLiteral("%1 (%2)").arg(degree).arg(f.asked);
        // 2 right out of 3 gives 67; without questions the division is skipped and the bar stays
        // at 0.
        const double share = f.asked > 0 ? std::round(100.0 * f.right / f.asked) : 0.0;
        shares += share;
        const int i = int(shares.size()) - 1;
        labels_[i]->setText(f.asked > 0 ? QStringLiteral("%1 %").arg(share) : QStringLiteral("—"));
        // Prepending undoes the loop's order, so that the description is read from the top bar
        // down.
        words.prepend(f.asked == 0 ? QStringLiteral("%1 : aucune question").arg(degree)
                                   : QStringLiteral("%1 : %2 % (%3 question%4)")
                                         .arg(degree)
                                         .arg(share)
                                         .arg(f.asked)
                                         .arg(f.asked > 1 ? QStringLiteral("s") : QString()));
    }
    answers_->setCategories(names);
    shares_->remove(0, shares_->count());
    shares_->append(shares);
    setAccessibleDescription(words.join(QStringLiteral(" ; ")) + u'.');
    // New shares move the bar ends even when the plot area stays as it was, so its signal alone
    // would not do.
    placeLabels();
}

QStringList FirstAnswersChart::labels() const {
    QStringList texts;
    for (auto it = labels_.rbegin(); it != labels_.rend(); ++it)
        texts += (*it)->text();
    return texts;
}

void FirstAnswersChart::placeLabels() {
    // The plot area may change while the set is still empty or being refilled; the second bound
    // keeps at() within it.
    for (int i = 0; i < answerCount && i < shares_->count(); ++i) {
        QGraphicsSimpleTextItem* label = labels_[i];
        const QPointF end = chart()->mapToPosition(QPointF(shares_->at(i), i), bars_);
        const QRectF box = label->boundingRect();
        label->setPos(end.x() + labelGap, end.y() - box.height() / 2);
    }
}
