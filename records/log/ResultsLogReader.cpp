#include "records/log/ResultsLogReader.h"

#include "host/Error.h"
#include "host/RegionalFormats.h"
#include "records/RowLimits.h"
#include "records/log/ResultsLogFormat.h"

#include <QFile>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <utility>

namespace {

// The fields after the date and time. "Rapidité" is also read as a UTF-8 "é" seen through
// Windows-1252, for a log an editor saved in UTF-8.
const QRegularExpression seriesLine(QStringLiteral(
    R"(^(.*\S)\s+Orbelune\s*,\s*([^,]+?)\s*,\s*Questions:\s*(\d+)\s*,\s*Justes:\s*(\d+)\s*,\s*)"
    R"(Fausses:\s*(\d+)\s*,\s*Abandons:\s*(\d+)\s*,\s*Rapidit(?:é|Ã©):\s*(\S+)\s+sec\.\s*,\s*)"
    R"((?:Note:\s*(\S+)|Pas de notation)\s*$)"));

// A number cut to a few characters: digits, maybe a separator and decimals, maybe an exponent
// whose end was cut too ("6,666", "123,", "1,5E", "5E-5").
const QRegularExpression cutNumber(QStringLiteral(R"(^(\d+)(?:[.,](\d*))?(?:E([+-]?\d*))?$)"));

// The namespace of the logged series' name-based identifiers (version 5 UUIDs).
const QUuid loggedSeriesNamespace(QStringLiteral("6f1d0c52-9a4b-4f0e-8d53-2b7c1e5a90d4"));

const QRegularExpression digitGroup(QStringLiteral(R"(\d+)"));
// The lookarounds keep letters inside a longer word from passing for the marker; "PM", "p.m." and
// "P M" all match.
const QRegularExpression
    meridiem(QStringLiteral(R"((?<![A-Za-z])([AaPp])\.?\s?[Mm]\.?(?![A-Za-z]))"));

// None for a number past what a double holds ("1E400", four hundred digits): no series took
// that long, and the figures read go on to be summed and charted.
std::optional<double> number(const QString& text) {
    const QRegularExpressionMatch m = cutNumber.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    double value = (m.captured(1) + u'.' + m.captured(2) + u'0').toDouble();
    const QString exponent = m.captured(3);
    if (!exponent.isEmpty() && exponent != u"+" && exponent != u"-") {
        bool whole = false;
        const int power = exponent.toInt(&whole);
        if (!whole)
            return std::nullopt;
        value *= std::pow(10.0, power);
    }
    return std::isfinite(value) ? std::optional(value) : std::nullopt;
}

// None for a count past what an int holds, which would otherwise read as 0.
std::optional<int> count(const QString& digits) {
    bool whole = false;
    const int value = digits.toInt(&whole);
    return whole ? std::optional(value) : std::nullopt;
}

struct Group {
    int value;
    int digits;
};

// The date of three groups in an order, if they make one: a four-digit group is the year, a
// two-digit year is of this century.
std::optional<QDate> date(const std::array<Group, 3>& groups, DateOrder order) {
    // The rows follow the declaration order of DateOrder, whose value is the index; reordering one
    // without the other would swap the fields.
    static constexpr int positions[][3] = {
        // day, month, year
        {0, 1, 2}, // DayMonthYear
        {1, 0, 2}, // MonthDayYear
        {2, 1, 0}, // YearMonthDay
    };
    const int* p = positions[static_cast<int>(order)];
    for (int i = 0; i < 3; ++i)
        if (groups[i].digits == 4 && i != p[2])
            return std::nullopt;
    const Group& year = groups[p[2]];
    // One or two digits count from 2000, so 24 is 2024; three digits, or more than four, are
    // refused.
    if (year.digits != 4 && year.digits > 2)
        return std::nullopt;
    const QDate d(year.digits == 4 ? year.value : 2000 + year.value, groups[p[1]].value,
                  groups[p[0]].value);
    // Validity rules out a wrong order: 11/22/2033 fails day first, as there is no month 22.
    return d.isValid() ? std::optional(d) : std::nullopt;
}

} // namespace

std::optional<DateOrder> shortDateOrder() {
    // A date whose day, month and year cannot be mistaken for each other.
    const QString probe = RegionalFormats::shortDate(QDate(2033, 11, 22));
    QString order;
    // Each number of the probe adds a letter, so "22/11/2033" gives DMY. A month written as a word
    // adds none and an unexpected number adds "?", so neither matches an order below.
    for (const auto& m : digitGroup.globalMatch(probe)) {
        const int value = m.captured().toInt();
        order += value == 22                    ? u'D'
                 : value == 11                  ? u'M'
                 : value == 2033 || value == 33 ? u'Y'
                                                : u'?';
    }
    if (order == u"DMY")
        return DateOrder::DayMonthYear;
    if (order == u"MDY")
        return DateOrder::MonthDayYear;
    if (order == u"YMD")
        return DateOrder::YearMonthDay;
    return std::nullopt;
}

ResultsLogReader::ResultsLogReader(std::optional<DateOrder> preferred)
    : preferred_(preferred.value_or(DateOrder::DayMonthYear)) {}

std::optional<QDateTime> ResultsLogReader::dateTime(const QString& text) const {
    QList<Group> groups;
    qsizetype dateEnd = 0;
    for (const auto& m : digitGroup.globalMatch(text)) {
        groups.append({m.captured().toInt(), static_cast<int>(m.capturedLength())});
        // The search for AM or PM starts here, past the third group, so that letters within the
        // date are not taken for it.
        if (groups.size() == 3)
            dateEnd = m.capturedEnd();
    }
    // Three groups are a date alone, five add hours and minutes, six add seconds.
    if (groups.size() != 3 && groups.size() != 5 && groups.size() != 6)
        return std::nullopt;

    const std::array<Group, 3> dateGroups = {groups[0], groups[1], groups[2]};
    std::optional<QDate> day;
    // The first order that gives a valid date wins, so 03/04/2024 is 3 April when day first is
    // preferred. Meeting the preferred order a second time only repeats its failure.
    for (const DateOrder order :
         {preferred_, DateOrder::DayMonthYear, DateOrder::MonthDayYear, DateOrder::YearMonthDay}) {
        day = date(dateGroups, order);
        if (day)
            break;
    }
    if (!day)
        return std::nullopt;

    QTime time(0, 0);
    if (groups.size() > 3) {
        int hour = groups[3].value;
        const QRegularExpressionMatch marker = meridiem.match(text, dateEnd);
        if (marker.hasMatch()) {
            if (hour < 1 || hour > 12)
                return std::nullopt;
            // The remainder turns 12 into 0 before the afternoon's 12 hours are added: 12 AM is 0,
            // 12 PM is 12 and 3 PM is 15.
            hour =
                hour % 12 + (marker.captured(1).compare(u"p", Qt::CaseInsensitive) == 0 ? 12 : 0);
        }
        time = QTime(hour, groups[4].value, groups.size() == 6 ? groups[5].value : 0);
        if (!time.isValid())
            return std::nullopt;
    }
    const QDateTime result(*day, time);
    return result.isValid() ? std::optional(result) : std::nullopt;
}

std::optional<SeriesSummary> ResultsLogReader::series(const QString& line) const {
    const QRegularExpressionMatch m = seriesLine.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    SeriesSummary s;
    s.fromLog = true;
    s.uuid =
        QUuid::createUuidV5(loggedSeriesNamespace, line.trimmed()).toString(QUuid::WithoutBraces);
    const std::optional<QDateTime> ended = dateTime(m.captured(1));
    if (!ended)
        return std::nullopt;
    s.endedAt = *ended;
    // A mode's name, or the name of the drill the series was played in: a drill's line does not
    // say its chord tables, which are root position (mode 1) unless its drill says otherwise.
    const QString named = m.captured(2);
    if (const std::optional<int> mode = ResultsLogFormat::modeNamed(named))
        s.mode = *mode;
    else if (!named.trimmed().isEmpty() && named.size() <= RowLimits::drillNameCharacters &&
             std::none_of(named.begin(), named.end(),
                          [](QChar c) { return c.category() == QChar::Other_Control; }))
        s.drill = named;
    else
        return std::nullopt;
    const std::pair<int, int*> counts[] = {
        {3, &s.questions}, {4, &s.right}, {5, &s.wrong}, {6, &s.abandons}};
    for (const auto& [group, field] : counts) {
        const std::optional<int> value = count(m.captured(group));
        if (!value)
            return std::nullopt;
        *field = *value;
    }
    const std::optional<double> reflection = number(m.captured(7));
    if (!reflection)
        return std::nullopt;
    s.reflectionSeconds = *reflection;
    if (m.capturedLength(8) > 0) {
        s.grade = number(m.captured(8));
        if (!s.grade)
            return std::nullopt;
    }
    return s;
}

LoggedSeries ResultsLogReader::read(const QString& path) const {
    return readLast(path, std::numeric_limits<qsizetype>::max());
}

LoggedSeries ResultsLogReader::readLast(const QString& path, qsizetype kept) const {
    LoggedSeries logged;
    std::deque<SeriesSummary> last;
    QFile file(path);
    if (!file.exists())
        return logged;
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Ne peut ouvrir le fichier %1").arg(path));
    bool first = true;
    while (!file.atEnd()) {
        const QByteArray bytes = file.readLine();
        // A lone CR ends a line too.
        for (const QByteArray& piece : bytes.split('\r')) {
            const QString line = ResultsLogFormat::decode(piece).trimmed();
            if (line.isEmpty())
                continue;
            const bool isHeader = first && line == ResultsLogFormat::header();
            first = false;
            if (isHeader)
                continue;
            if (const auto s = series(line)) {
                last.push_back(*s);
                if (static_cast<qsizetype>(last.size()) > kept) {
                    last.pop_front();
                    ++logged.leftOut;
                }
            } else {
                ++logged.skipped;
            }
        }
    }
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Ne peut lire le fichier %1").arg(path));
    logged.series.reserve(static_cast<qsizetype>(last.size()));
    for (SeriesSummary& s : last)
        logged.series.append(std::move(s));
    return logged;
}
