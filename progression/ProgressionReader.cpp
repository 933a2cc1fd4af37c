#include "progression/ProgressionReader.h"

#include "host/Error.h"
#include "records/history/History.h"
#include "records/history/HistoryConnection.h"
#include "records/history/KeptAssignments.h"
#include "records/log/ResultsLogFormat.h"

#include <QSqlQuery>

#include <algorithm>
#include <iterator>

namespace {

// Milliseconds since the epoch of a stored time, whatever its offset.
const QString epochMilliseconds =
    QStringLiteral("CAST(round((julianday(%1) - 2440587.5) * 86400000.0) AS INTEGER)");

// Starts with AND, so it must follow a WHERE clause. It holds one placeholder exactly when
// periodValues() gives one value: the two must be called with the same `from`, or the bound values
// no longer match the statement.
QString periodCondition(const QString& column, const std::optional<QDateTime>& from) {
    // The indexes hold julianday(column): the condition must name it just so.
    return from ? QStringLiteral(" AND julianday(%1) >= julianday(?)").arg(column) : QString();
}

QVariantList periodValues(const std::optional<QDateTime>& from) {
    return from ? QVariantList{HistoryText::time(*from)} : QVariantList{};
}

// The series of one drill: those that name it, and those that name none in the mode whose
// exercise as it always was bears that name.
const QString seriesOfDrill = QStringLiteral("(drill = ? OR (drill IS NULL AND mode = ?))");

QVariantList drillValues(const std::optional<QString>& drill) {
    if (!drill)
        return {};
    return {*drill, ResultsLogFormat::modeNamed(*drill).value_or(0)};
}

QString drillName(const QVariant& drill, int mode) {
    return ResultsLogFormat::seriesName(mode, drill.toString());
}

bool playedIn(const SeriesSummary& s, const std::optional<QString>& drill) {
    return !drill || ResultsLogFormat::seriesName(s.mode, s.drill) == *drill;
}

} // namespace

// The totals are not consulted: a history series without a question raises totals.series but has
// no entry in the list, so it does not by itself make the figures non-empty.
bool ProgressionFigures::empty() const {
    if (!series.isEmpty())
        return false;
    return std::all_of(firstAnswers.begin(), firstAnswers.end(),
                       [](const FirstAnswers& f) { return f.asked == 0; }) &&
           std::all_of(confusion.begin(), confusion.end(), [](const auto& row) {
               return std::all_of(row.begin(), row.end(), [](int n) { return n == 0; });
           });
}

ProgressionReader::ProgressionReader(History& history, QList<SeriesSummary> loggedSeries)
    : path_(history.path()), loggedSeries_(std::move(loggedSeries)) {
    try {
        // On failure connection_ stays null, which is what figures() and questions() test before
        // they read.
        connection_ = history.reading();
    } catch (const Error& e) {
        problem_ = e.message();
    }
    // Every time is kept in UTC: a local time asks the C library for the time zone at each
    // comparison, which thousands of series would feel.
    for (SeriesSummary& s : loggedSeries_)
        s.endedAt = s.endedAt.toUTC();
    // addLoggedSeries() goes through the history's series once, forwards only: it needs the log's
    // in the same order.
    std::stable_sort(
        loggedSeries_.begin(), loggedSeries_.end(),
        [](const SeriesSummary& a, const SeriesSummary& b) { return a.endedAt < b.endedAt; });
}

// Defined here, where HistoryConnection is a complete type: the header only declares it, and
// unique_ptr could not delete it there.
ProgressionReader::~ProgressionReader() = default;

QString ProgressionReader::problem() const { return problem_; }

ProgressionFigures ProgressionReader::figures(const std::optional<QDateTime>& from,
                                              const std::optional<QString>& drill) {
    ProgressionFigures figures;
    if (connection_) {
        try {
            readSeries(from, drill, figures);
            readQuestions(from, drill, figures);
        } catch (const Error& e) {
            problem_ =
                QStringLiteral("L'historique %1 ne peut être lu : %2.").arg(path_, e.message());
            figures = ProgressionFigures();
        }
    }
    addLoggedSeries(from, drill, figures);
    if (otherMachines_)
        otherMachines_->addTo(from, drill, figures);
    return figures;
}

QStringList ProgressionReader::drills() {
    QStringList names;
    if (connection_) {
        std::vector<DrillAndMode> played = playedDrills();
        std::sort(played.begin(), played.end(), [](const DrillAndMode& a, const DrillAndMode& b) {
            return a.firstId < b.firstId;
        });
        for (const DrillAndMode& p : played) {
            const QString name = drillName(p.drill, p.mode.toInt());
            if (!name.isEmpty() && !names.contains(name))
                names.append(name);
        }
    }
    QStringList others;
    for (const SeriesSummary& s : loggedSeries_)
        others.append(ResultsLogFormat::seriesName(s.mode, s.drill));
    if (otherMachines_)
        others += otherMachines_->drills();
    for (const QString& name : others)
        if (!names.contains(name))
            names.append(name);
    return names;
}

std::vector<ProgressionReader::DrillAndMode> ProgressionReader::playedDrills() {
    // Each drill and mode of the ended series found on their index from the one before, rather
    // than by reading every series: a long history has thousands of series and few drills.
    const QString ended =
        QStringLiteral("SELECT drill, mode FROM series WHERE ended_at IS NOT NULL");
    const auto after = [](const char* column, const QVariant& value) {
        return value.isNull() ? QStringLiteral(" AND %1 IS NOT NULL").arg(QLatin1String(column))
                              : QStringLiteral(" AND %1 > ?").arg(QLatin1String(column));
    };
    const auto bound = [](const QVariant& value) {
        return value.isNull() ? QVariantList{} : QVariantList{value};
    };
    const auto first = [this](const QString& sql,
                              const QVariantList& values) -> std::optional<DrillAndMode> {
        QSqlQuery row =
            connection_->run(sql + QStringLiteral(" ORDER BY drill, mode LIMIT 1"), values);
        std::optional<DrillAndMode> found;
        if (row.next())
            found = DrillAndMode{row.value(0), row.value(1), 0};
        connection_->finish(row);
        return found;
    };
    std::vector<DrillAndMode> played;
    for (std::optional<DrillAndMode> next = first(ended, {}); next;) {
        next->firstId = connection_
                            ->value(QStringLiteral("SELECT min(id) FROM series WHERE ended_at IS "
                                                   "NOT NULL AND drill IS ? AND mode IS ?"),
                                    {next->drill, next->mode})
                            .toLongLong();
        played.push_back(*next);
        const DrillAndMode& last = played.back();
        next = first(ended + QStringLiteral(" AND drill IS ?") + after("mode", last.mode),
                     QVariantList{last.drill} + bound(last.mode));
        if (!next)
            next = first(ended + after("drill", last.drill), bound(last.drill));
    }
    return played;
}

void ProgressionReader::readSeries(const std::optional<QDateTime>& from,
                                   const std::optional<QString>& drill,
                                   ProgressionFigures& figures) {
    // Found and sorted by their ends kept in milliseconds, on their index.
    const QString condition =
        (from
             ? QStringLiteral(" AND ended_ms >= %1").arg(epochMilliseconds.arg(QStringLiteral("?")))
             : QString()) +
        (drill ? QStringLiteral(" AND ") + seriesOfDrill : QString());
    const QVariantList values = periodValues(from) + drillValues(drill);
    // The questions' totals are counted with their answers (readQuestions); the series' are
    // counted on the same reading of their index as their figures, rather than on one more.
    // The list is made once at a size it cannot exceed, every series of the history, which
    // SQLite counts from its pages without reading each row: grown a row at a time, a long
    // history's list was copied again and again on its way, and the pages of what no series
    // fills are never touched.
    figures.series.reserve(
        connection_->value(QStringLiteral("SELECT count(*) FROM series")).toLongLong());
    int counted = 0;
    connection_->eachRow(
        QStringLiteral("SELECT ended_ms, mode, questions, \"right\", wrong, abandons, "
                       "CAST(reflection_s AS REAL) / questions, grade, drill "
                       "FROM series WHERE ended_ms IS NOT NULL") +
            condition + QStringLiteral(" ORDER BY ended_ms"),
        values, [&figures, &counted](const HistoryRow& row) {
            ++counted;
            if (row.integer(2) <= 0)
                return;
            SeriesSummary& s = figures.series.emplace_back();
            // In UTC as the results log's series are kept: a zone's time would look the zone up
            // for each series.
            s.endedAt = QDateTime::fromMSecsSinceEpoch(row.integer(0), Qt::UTC);
            s.mode = int(row.integer(1));
            s.questions = int(row.integer(2));
            s.right = int(row.integer(3));
            s.wrong = int(row.integer(4));
            s.abandons = int(row.integer(5));
            s.reflectionSeconds = row.real(6);
            if (!row.isNull(7))
                s.grade = row.real(7);
            if (!row.isNull(8))
                s.drill = row.text(8);
        });
    figures.totals.series = counted;
}

void ProgressionReader::readQuestions(const std::optional<QDateTime>& from,
                                      const std::optional<QString>& drill,
                                      ProgressionFigures& figures) {
    if (!drill) {
        // The days' sums, which the history keeps as it writes the questions; of the period's
        // first day, only the questions asked from its start on, counted one by one.
        if (from)
            countQuestions(QStringLiteral("INDEXED BY questions_by_time WHERE julianday(asked_at) "
                                          ">= julianday(?) AND julianday(asked_at) < "
                                          "CAST(julianday(?) + 0.5 AS INTEGER) + 0.5"),
                           {HistoryText::time(*from), HistoryText::time(*from)}, figures);
        addDaySums(from, figures);
        return;
    }
    const QString ofDrill =
        QStringLiteral(" AND series_id IN (SELECT id FROM series WHERE %1)").arg(seriesOfDrill);
    // Left to itself, the planner takes the index of answers for a period too, and reads the
    // whole table through it.
    countQuestions(from ? QStringLiteral("INDEXED BY questions_by_time "
                                         "WHERE julianday(asked_at) >= julianday(?)") +
                              ofDrill
                        : QStringLiteral("INDEXED BY questions_by_answer WHERE 1") + ofDrill,
                   periodValues(from) + drillValues(drill), figures);
}

void ProgressionReader::countQuestions(const QString& condition, const QVariantList& values,
                                       ProgressionFigures& figures) {
    // Each right answer has few different lists of wrong answers: SQLite counts the questions
    // of each list and outcome, and each list is split once here.
    QSqlQuery rows = connection_->run(
        QStringLiteral("SELECT expected, wrong_answers, outcome, COUNT(*) FROM questions ") +
            condition + QStringLiteral(" GROUP BY expected, wrong_answers, outcome"),
        values);
    // The history's rows are the program's own: one it cannot count is left out, as it always
    // was; only the class server's are told as set aside.
    while (rows.next())
        static_cast<void>(figures.countAnswers(rows.value(0).toInt(), rows.value(1).toString(),
                                               rows.value(2).toString(),
                                               rows.value(3).toLongLong()));
    connection_->finish(rows);
}

void ProgressionReader::addDaySums(const std::optional<QDateTime>& from,
                                   ProgressionFigures& figures) {
    QSqlQuery rows = connection_->run(
        QStringLiteral("SELECT expected, sum(questions), sum(first_right), sum(right_answers), "
                       "sum(abandons), sum(wrong), sum(given1), sum(given2), sum(given3), "
                       "sum(given4), sum(given5), sum(given6), sum(given7), sum(given8), "
                       "sum(given9), sum(given10) FROM answer_days") +
            (from ? QStringLiteral(" WHERE day > CAST(julianday(?) + 0.5 AS INTEGER)")
                  : QString()) +
            QStringLiteral(" GROUP BY expected"),
        periodValues(from));
    while (rows.next()) {
        AnswerSums sums;
        sums.asked = rows.value(1).toLongLong();
        sums.firstRight = rows.value(2).toLongLong();
        sums.right = rows.value(3).toLongLong();
        sums.abandons = rows.value(4).toLongLong();
        sums.wrong = rows.value(5).toLongLong();
        for (int b = 0; b < Drill::answerCount; ++b)
            sums.given[static_cast<std::size_t>(b)] = rows.value(6 + b).toLongLong();
        static_cast<void>(figures.addSums(rows.value(0).toInt(), sums));
    }
    connection_->finish(rows);
}

QList<AskedQuestion> ProgressionReader::questions(const std::optional<QDateTime>& from,
                                                  QuestionFilter filter, int offset, int count) {
    if (!otherMachines_)
        return historyQuestions(from, filter, offset, count);
    // The other machines' questions among this machine's, newest first: the page is cut from
    // both lists merged, this machine's read up to its end.
    const QList<AskedQuestion> others = otherMachines_->questions(from, filter);
    const QList<AskedQuestion> here = historyQuestions(from, filter, 0, offset + count);
    QList<AskedQuestion> merged;
    merged.reserve(here.size() + others.size());
    std::merge(
        here.begin(), here.end(), others.begin(), others.end(), std::back_inserter(merged),
        [](const AskedQuestion& a, const AskedQuestion& b) { return a.askedAtMs > b.askedAtMs; });
    return merged.mid(offset, count);
}

QList<AskedQuestion> ProgressionReader::historyQuestions(const std::optional<QDateTime>& from,
                                                         QuestionFilter filter, int offset,
                                                         int count) {
    QList<AskedQuestion> out;
    if (!connection_)
        return out;
    const QString kept =
        filter == QuestionFilter::MissedFirst ? QStringLiteral(" AND (wrong_answers <> '' OR "
                                                               "outcome = 'abandoned')")
        : filter == QuestionFilter::Abandoned ? QStringLiteral(" AND outcome = 'abandoned'")
                                              : QString();
    // The index of times gives the rows in their order, newest first, from the period's start;
    // a page far down the list skips the rows before it on the index.
    QVariantList values = periodValues(from);
    values << count << offset;
    QSqlQuery rows = connection_->run(
        QStringLiteral("SELECT %1, mode, tonic, major, expected, wrong_answers, outcome, "
                       "(SELECT drill FROM series WHERE series.id = questions.series_id), "
                       "(SELECT definition FROM series JOIN drills ON drills.name = series.drill "
                       "AND drills.hash = series.drill_hash "
                       "WHERE series.id = questions.series_id) "
                       "FROM questions INDEXED BY questions_by_time WHERE asked_at IS NOT NULL")
                .arg(epochMilliseconds.arg(QStringLiteral("asked_at"))) +
            periodCondition(QStringLiteral("asked_at"), from) + kept +
            QStringLiteral(" ORDER BY julianday(asked_at) DESC, id DESC LIMIT ? OFFSET ?"),
        values);
    while (rows.next()) {
        AskedQuestion q;
        q.askedAtMs = rows.value(0).toLongLong();
        q.mode = rows.value(1).toInt();
        q.tonic = rows.value(2).toInt();
        q.major = rows.value(3).toBool();
        q.expected = rows.value(4).toInt();
        const QString wrong = rows.value(5).toString();
        for (const QStringView button : QStringView(wrong).split(u',', Qt::SkipEmptyParts))
            q.wrongAnswers.append(button.toInt());
        const QString outcome = rows.value(6).toString();
        q.outcome = outcome == u"right"       ? Outcome::Right
                    : outcome == u"abandoned" ? Outcome::Abandoned
                                              : Outcome::Open;
        q.drill = rows.value(7).toString();
        q.drillDefinition = rows.value(8).toString().toUtf8();
        out.append(q);
    }
    connection_->finish(rows);
    return out;
}

void ProgressionReader::addLoggedSeries(const std::optional<QDateTime>& from,
                                        const std::optional<QString>& drill,
                                        ProgressionFigures& figures) const {
    const QList<SeriesSummary> recorded = figures.series;
    const auto sameAsRecorded = [&recorded](const SeriesSummary& logged) {
        const qint64 at = logged.endedAt.toMSecsSinceEpoch();
        auto it = std::lower_bound(
            recorded.begin(), recorded.end(), at - sameSeriesMilliseconds,
            [](const SeriesSummary& s, qint64 t) { return s.endedAt.toMSecsSinceEpoch() < t; });
        for (;
             it != recorded.end() && it->endedAt.toMSecsSinceEpoch() <= at + sameSeriesMilliseconds;
             ++it)
            if (ResultsLogFormat::seriesName(it->mode, it->drill) ==
                    ResultsLogFormat::seriesName(logged.mode, logged.drill) &&
                it->questions == logged.questions)
                return true;
        return false;
    };
    const std::optional<QDateTime> start = from ? std::optional(from->toUTC()) : std::nullopt;
    const auto counted = [&](const SeriesSummary& logged) {
        return (!start || logged.endedAt >= *start) && playedIn(logged, drill) &&
               !sameAsRecorded(logged);
    };
    // Without any series of the log to add, the history's list stays as read, uncopied.
    auto firstCounted = std::find_if(loggedSeries_.begin(), loggedSeries_.end(), counted);
    if (firstCounted == loggedSeries_.end())
        return;
    QList<SeriesSummary> merged;
    merged.reserve(recorded.size() + loggedSeries_.size());
    auto next = recorded.begin();
    for (auto it = firstCounted; it != loggedSeries_.end(); ++it) {
        const SeriesSummary& logged = *it;
        if (it != firstCounted && !counted(logged))
            continue;
        for (; next != recorded.end() && next->endedAt <= logged.endedAt; ++next)
            merged.append(*next);
        merged.append(logged);
        ProgressionTotals& t = figures.totals;
        ++t.series;
        ++t.loggedSeries;
        t.questions += logged.questions;
        t.right += logged.right;
        t.wrong += logged.wrong;
        t.abandons += logged.abandons;
    }
    for (; next != recorded.end(); ++next)
        merged.append(*next);
    figures.series = merged;
}

void ProgressionReader::addClassRows(const StudentRows& rows) {
    QSet<QString> logged;
    for (const SeriesSummary& s : loggedSeries_)
        logged.insert(s.uuid);
    // Replaces the rows of an earlier call, so they never add up. They show in the next call to
    // figures().
    otherMachines_.emplace(rows, logged);
}

std::vector<std::pair<Assignment, AssignmentProgress>>
ProgressionReader::assignments(const QDateTime& now) {
    if (!connection_)
        throw Error(problem_);
    // A history not yet brought to the schema that keeps them has none.
    if (connection_
            ->value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = "
                                   "'assignments'"))
            .toInt() == 0)
        return {};
    const std::vector<Assignment> kept = KeptAssignments::read(*connection_);
    QStringList drills;
    for (const Assignment& a : kept)
        if (!drills.contains(a.drillName))
            drills += a.drillName;
    std::vector<AssignmentSeries> series = KeptAssignments::seriesIn(*connection_, drills);
    // The series of the student's other machines, once the class server has answered; each is
    // counted once by its identifier, whichever machine holds it.
    if (otherMachines_) {
        const std::vector<AssignmentSeries> others = otherMachines_->assignmentSeries();
        series.insert(series.end(), others.begin(), others.end());
    }
    std::vector<std::pair<Assignment, AssignmentProgress>> standings;
    standings.reserve(kept.size());
    for (const Assignment& a : kept)
        standings.emplace_back(a, AssignmentProgress::of(a, series, now));
    return standings;
}
