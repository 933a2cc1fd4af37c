#pragma once

#include "progression/ProgressionFigures.h"

#include <QChartView>

class QBarCategoryAxis;
class QBarSet;

// The share of right first answers for each of the five answers of one kind of home key, in
// percent, each answer named with the number of questions counted ("II (12)").
class FirstAnswersChart : public QChartView {
public:
    explicit FirstAnswersChart(bool major, QWidget* parent = nullptr);

    void setFigures(const std::array<FirstAnswers, 10>& firstAnswers);

private:
    bool major_;
    QBarSet* shares_;
    QBarCategoryAxis* answers_;
};
