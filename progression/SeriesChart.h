#pragma once

#include "records/log/SeriesSummary.h"

#include <QChartView>
#include <QList>

#include <functional>
#include <optional>

class QDateTimeAxis;
class QValueAxis;

// One figure of every series over time: the series of the history joined by a line, those
// of the results log as separate squares of another colour, named "du journal". The time axis
// shows the time of day when the series fall within one day, dates otherwise, so that no two
// ticks read alike. A screen reader gets it in words, as its accessible description: how many
// series, the last one's grade and reflection, and whether the figure went up, down or stayed.
class SeriesChart : public QChartView {
public:
    // The figure of a series; none leaves the series out.
    using Figure = std::function<std::optional<double>(const SeriesSummary&)>;

    // The vertical axis goes from 0 to `top`, or to above the highest figure when none.
    SeriesChart(const QString& title, const QString& axisTitle, Figure figure,
                std::optional<double> top, QWidget* parent = nullptr);

    void setSeries(const QList<SeriesSummary>& series);

    // The time axis's range and format, as setSeries leaves them.
    QDateTimeAxis* timeAxis() const { return time_; }

private:
    // `fromLog`: how many of the series are the results log's.
    QString inWords(const QList<SeriesSummary>& series, qsizetype fromLog,
                    const QList<QPointF>& points) const;
    void placeInTime(const QList<QPointF>& points);

    Figure figure_;
    std::optional<double> top_;
    QDateTimeAxis* time_;
    QValueAxis* values_;
};
