#pragma once

#include "progression/ProgressionFigures.h"

#include <QChartView>

class QBarCategoryAxis;
class QBarSet;
class QGraphicsSimpleTextItem;
class QHorizontalBarSeries;

// The share of right first answers for each of the five answers of one kind of home key, in
// percent, each answer named with the number of questions counted ("II (12)"). Every bar
// carries its share, 0 % included; an answer without questions carries a dash. A screen
// reader gets the shares in words, as the chart's accessible description.
class FirstAnswersChart : public QChartView {
public:
    explicit FirstAnswersChart(bool major, QWidget* parent = nullptr);

    void setFigures(const std::array<FirstAnswers, Drill::answerCount>& firstAnswers);

    // The bars' labels, from the top bar down.
    QStringList labels() const;

private:
    void placeLabels();

    bool major_;
    QHorizontalBarSeries* bars_;
    QBarSet* shares_;
    QBarCategoryAxis* answers_;
    // From the bottom bar up, as the bars are.
    QList<QGraphicsSimpleTextItem*> labels_;
};
