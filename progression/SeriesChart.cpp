#include "progression/SeriesChart.h"

#include <QDateTimeAxis>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>

namespace {

const QColor recordedColour(31, 119, 180);
const QColor loggedColour(224, 123, 0);

} // namespace

SeriesChart::SeriesChart(const QString& title, const QString& axisTitle, Figure figure,
                         std::optional<double> top, QWidget* parent)
    : QChartView(parent), figure_(std::move(figure)), top_(top), time_(new QDateTimeAxis),
      values_(new QValueAxis) {
    setRenderHint(QPainter::Antialiasing);
    QChart* c = chart();
    c->setTitle(title);
    setAccessibleName(title);
    c->legend()->setAlignment(Qt::AlignBottom);
    time_->setFormat(QStringLiteral("dd/MM/yy"));
    time_->setTickCount(5);
    values_->setTitleText(axisTitle);
    values_->setLabelFormat(QStringLiteral("%g"));
    c->addAxis(time_, Qt::AlignBottom);
    c->addAxis(values_, Qt::AlignLeft);
}

void SeriesChart::setSeries(const QList<SeriesSummary>& series) {
    QList<QPointF> recorded, logged;
    for (const SeriesSummary& s : series)
        if (const std::optional<double> value = figure_(s))
            (s.fromLog ? logged : recorded).append(QPointF(s.endedAt.toMSecsSinceEpoch(), *value));

    QChart* c = chart();
    c->removeAllSeries();
    // A line through the points that a single path draws, fast for thousands of series.
    auto* line = new QLineSeries;
    line->setName(QStringLiteral("séries enregistrées"));
    line->setColor(recordedColour);
    line->setPointsVisible(true);
    line->replace(recorded);
    c->addSeries(line);
    line->attachAxis(time_);
    line->attachAxis(values_);
    if (!logged.isEmpty()) {
        auto* squares = new QScatterSeries;
        squares->setName(QStringLiteral("du journal"));
        squares->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
        squares->setMarkerSize(7);
        squares->setColor(loggedColour);
        squares->setBorderColor(loggedColour);
        squares->replace(logged);
        c->addSeries(squares);
        squares->attachAxis(time_);
        squares->attachAxis(values_);
    }

    QList<QPointF> all = recorded + logged;
    if (all.isEmpty())
        return;
    const auto [earliest, latest] = std::minmax_element(
        all.begin(), all.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    // The first and last points clear the chart's edges; a lone one has half a day each side.
    const qint64 span = qint64(latest->x() - earliest->x());
    const qint64 margin = span > 0 ? span / 50 : qint64{12} * 3600 * 1000;
    time_->setRange(QDateTime::fromMSecsSinceEpoch(qint64(earliest->x()) - margin),
                    QDateTime::fromMSecsSinceEpoch(qint64(latest->x()) + margin));
    const double highest =
        std::max_element(all.begin(), all.end(), [](const QPointF& a, const QPointF& b) {
            return a.y() < b.y();
        })->y();
    values_->setRange(0, top_.value_or(std::max(1.0, highest * 1.1)));
    values_->applyNiceNumbers();
}
