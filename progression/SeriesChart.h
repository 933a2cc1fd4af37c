#pragma once

#include "records/log/SeriesSummary.h"

#include <QChartView>
#include <QList>

#include <functional>
#include <optional>

class QDateTimeAxis;
class QValueAxis;

// One figure of every series over time: the series of the history joined by a line, those
// of the results log as separate squares of another colour, named "du journal".
class SeriesChart : public QChartView {
public:
    // The figure of a series; none leaves the series out.
    using Figure = std::function<std::optional<double>(const SeriesSummary&)>;

    // The vertical axis goes from 0 to `top`, or to above the highest figure when none.
    SeriesChart(const QString& title, const QString& axisTitle, Figure figure,
                std::optional<double> top, QWidget* parent = nullptr);

    void setSeries(const QList<SeriesSummary>& series);

private:
    Figure figure_;
    std::optional<double> top_;
    QDateTimeAxis* time_;
    QValueAxis* values_;
};
