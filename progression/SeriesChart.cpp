#include "progression/SeriesChart.h"

#include <QDateTimeAxis>
#include <QLineSeries>
#include <QLocale>
#include <QScatterSeries>
#include <QScreen>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

const QColor recordedColour(31, 119, 180);
const QColor loggedColour(224, 123, 0);

// In milliseconds, the unit of the points' abscissas.
constexpr qint64 hour = qint64{3600} * 1000;
constexpr qint64 day = 24 * hour;
// Five ticks leave four gaps: an axis of one hour has them 15 minutes apart, and one of four days
// a day apart.
constexpr int ticks = 5;

// The time axis is never narrower than an hour, so that its ticks a quarter of an hour apart
// read differently to the minute; from four days on, they are a day or more apart and the date
// alone tells them apart.
constexpr qint64 narrowest = hour;
constexpr qint64 datesAlone = 4 * day;

// A change of the fitted figure over the period below this share of the axis's height is
// steady.
constexpr double steadyShare = 0.05;

// "14,5", "14": French, to the tenth.
QString number(double value) {
    // Rounds before choosing the number of decimals: 13.96 becomes 14.0 and reads "14", not
    // "14,0", while 14.46 reads "14,5".
    const double tenths = std::round(value * 10) / 10;
    return QLocale(QLocale::French).toString(tenths, 'f', tenths == std::round(tenths) ? 0 : 1);
}

QString dayOf(const QDateTime& at) { return at.toString(QStringLiteral("dd/MM/yyyy")); }

QString momentOf(const QDateTime& at) {
    return QStringLiteral("le %1 à %2").arg(dayOf(at), at.toString(QStringLiteral("HH:mm")));
}

// The line that fits the points best (least squares), at the first and the last moment.
std::pair<double, double> fittedEnds(const QList<QPointF>& points) {
    // Needs at least one point, since it divides by their number; inWords calls it with two or
    // more.
    double meanX = 0, meanY = 0;
    for (const QPointF& p : points) {
        meanX += p.x();
        meanY += p.y();
    }
    meanX /= points.size();
    meanY /= points.size();
    // Sums deviations from the means, as squares of epoch milliseconds would exceed a double's
    // precision. For (0, 10), (1, 15) and (2, 14) the means are 1 and 13, the covariance sum 4 and
    // the variance sum 2: the slope is 2 and the ends are 11 and 15.
    double covariance = 0, variance = 0;
    for (const QPointF& p : points) {
        covariance += (p.x() - meanX) * (p.y() - meanY);
        variance += (p.x() - meanX) * (p.x() - meanX);
    }
    // The variance is zero when all points share one moment; the line is then flat at the mean.
    const double slope = variance > 0 ? covariance / variance : 0.0;
    // The extremes are searched for because the points are not in time order: setSeries puts the
    // recorded ones before the logged ones.
    const auto [first, last] =
        std::minmax_element(points.begin(), points.end(),
                            [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    return {meanY + slope * (first->x() - meanX), meanY + slope * (last->x() - meanX)};
}

// The points that draw the same line as all of them, at most four for each column of pixels of
// a time axis `columns` pixels wide: in each column, the first, the lowest, the highest and the
// last, in their order. A line through them covers the same pixels as a line through all, and a
// long history draws in the time of a screen's width rather than of its number of series.
QList<QPointF> linePixelOutline(const QList<QPointF>& points, int columns) {
    if (points.size() <= 4 * qsizetype{columns} || columns < 1)
        return points;
    const double first = points.front().x();
    const double width = (points.back().x() - first) / columns;
    QList<QPointF> kept;
    kept.reserve(4 * qsizetype{columns} + 4);
    qsizetype begin = 0;
    while (begin < points.size()) {
        const double column =
            width > 0 ? std::min(std::floor((points[begin].x() - first) / width), columns - 1.0)
                      : 0;
        qsizetype end = begin + 1;
        qsizetype lowest = begin, highest = begin;
        for (; end < points.size(); ++end) {
            const double at =
                width > 0 ? std::min(std::floor((points[end].x() - first) / width), columns - 1.0)
                          : 0;
            if (at != column)
                break;
            if (points[end].y() < points[lowest].y())
                lowest = end;
            if (points[end].y() > points[highest].y())
                highest = end;
        }
        const qsizetype last = end - 1;
        qsizetype chosen[] = {begin, std::min(lowest, highest), std::max(lowest, highest), last};
        qsizetype previous = -1;
        for (const qsizetype i : chosen)
            if (i != previous) {
                kept.append(points[i]);
                previous = i;
            }
        begin = end;
    }
    return kept;
}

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
    time_->setTickCount(ticks);
    values_->setTitleText(axisTitle);
    values_->setLabelFormat(QStringLiteral("%g"));
    c->addAxis(time_, Qt::AlignBottom);
    c->addAxis(values_, Qt::AlignLeft);
    setAccessibleDescription(inWords({}, 0, {}));
}

void SeriesChart::setSeries(const QList<SeriesSummary>& series) {
    QList<QPointF> recorded, logged;
    recorded.reserve(series.size());
    // Counted on the way: a long history's list is gone through once, not once more for its
    // description.
    qsizetype fromLog = 0;
    for (const SeriesSummary& s : series) {
        fromLog += s.fromLog ? 1 : 0;
        if (const std::optional<double> value = figure_(s))
            (s.fromLog ? logged : recorded).append(QPointF(s.endedAt.toMSecsSinceEpoch(), *value));
    }

    QChart* c = chart();
    c->removeAllSeries();
    // A line through the points that a single path draws, fast for thousands of series.
    auto* line = new QLineSeries;
    line->setName(QStringLiteral("séries enregistrées"));
    line->setColor(recordedColour);
    line->setPointsVisible(true);
    // The series are in the order of their ends; the screen's width bounds the axis's.
    line->replace(linePixelOutline(
        recorded,
        screen() ? qRound(screen()->geometry().width() * screen()->devicePixelRatio()) : 4096));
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

    // The history's points alone are not copied again.
    const QList<QPointF> all = logged.isEmpty() ? recorded : recorded + logged;
    setAccessibleDescription(inWords(series, fromLog, all));
    if (all.isEmpty())
        return;
    placeInTime(all);
    const double highest =
        std::max_element(all.begin(), all.end(), [](const QPointF& a, const QPointF& b) {
            return a.y() < b.y();
        })->y();
    values_->setRange(0, top_.value_or(std::max(1.0, highest * 1.1)));
    values_->applyNiceNumbers();
}

void SeriesChart::placeInTime(const QList<QPointF>& points) {
    const auto [earliest, latest] =
        std::minmax_element(points.begin(), points.end(),
                            [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    const qint64 first = qint64(earliest->x());
    const qint64 last = qint64(latest->x());
    // The first and last points clear the chart's edges.
    const qint64 span = last - first;
    // A fiftieth of the span on each side, or what is missing to reach an hour. Points 10 minutes
    // apart get 25 minutes on each side, and a single point gets 30. The added 1 rounds the half
    // up, so an odd remainder does not leave the axis a millisecond short.
    const qint64 margin = std::max(span / 50, (narrowest - span + 1) / 2);
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(first - margin);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(last + margin);
    time_->setRange(from, to);
    // Judged on the points and not on the margins, which may reach into a neighbouring day.
    const bool oneDay =
        QDateTime::fromMSecsSinceEpoch(first).date() == QDateTime::fromMSecsSinceEpoch(last).date();
    if (oneDay) {
        // The day is told once, under the times.
        time_->setFormat(QStringLiteral("HH:mm"));
        time_->setTitleText(dayOf(QDateTime::fromMSecsSinceEpoch(first)));
    } else {
        // Here the margins count: points 3.9 days apart give an axis of about 4.06 days, hence
        // dates alone.
        time_->setFormat(to.toMSecsSinceEpoch() - from.toMSecsSinceEpoch() < datesAlone
                             ? QStringLiteral("dd/MM HH:mm")
                             : QStringLiteral("dd/MM/yy"));
        time_->setTitleText(QString());
    }
}

QString SeriesChart::inWords(const QList<SeriesSummary>& series, qsizetype fromLog,
                             const QList<QPointF>& points) const {
    if (series.isEmpty())
        return QStringLiteral("Aucune série dans la période.");
    QString words = series.size() == 1 ? QStringLiteral("1 série")
                                       : QStringLiteral("%1 séries").arg(series.size());
    if (fromLog > 0)
        words += QStringLiteral(" (dont %1 du journal)").arg(fromLog);
    const QDateTime first = series.front().endedAt.toLocalTime();
    const SeriesSummary& lastSeries = series.back();
    const QDateTime last = lastSeries.endedAt.toLocalTime();
    if (series.size() > 1)
        words += first.date() == last.date()
                     ? QStringLiteral(" le %1, de %2 à %3")
                           .arg(dayOf(first), first.toString(QStringLiteral("HH:mm")),
                                last.toString(QStringLiteral("HH:mm")))
                     : QStringLiteral(" du %1 au %2").arg(dayOf(first), dayOf(last));
    words +=
        QStringLiteral(". Dernière série, %1 : %2, réflexion moyenne %3 s par question.")
            .arg(momentOf(last),
                 lastSeries.grade ? QStringLiteral("note %1 sur 20").arg(number(*lastSeries.grade))
                                  : QStringLiteral("sans note"),
                 number(lastSeries.reflectionSeconds));
    if (points.size() < 2)
        return words + QStringLiteral(" Pas de tendance sur une seule série.");
    const auto [start, end] = fittedEnds(points);
    const double highest =
        std::max_element(points.begin(), points.end(), [](const QPointF& a, const QPointF& b) {
            return a.y() < b.y();
        })->y();
    const double height = top_.value_or(std::max(1.0, highest));
    const QString trend =
        std::abs(end - start) < steadyShare * height
            ? QStringLiteral("stable, autour de %1").arg(number((start + end) / 2))
        : end > start ? QStringLiteral("en hausse, de %1 à %2").arg(number(start), number(end))
                      : QStringLiteral("en baisse, de %1 à %2").arg(number(start), number(end));
    return words + QStringLiteral(" Tendance sur la période : %1.").arg(trend);
}
