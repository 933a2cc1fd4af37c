/*
 * Merges a student's rows from the class server into the progression figures, the drill names, the
 * assignments' counts and the question list. The constructor drops the series this machine's log
 * already holds; the other methods only read what was kept, so they can be called in any order.
 * Questions and series are kept as separate lists: questions feed the answer figures row by row,
 * while series feed the series counts and the charts.
 */
#include "progression/OtherMachinesRows.h"

#include "records/log/ResultsLogFormat.h"

#include <QHash>

#include <algorithm>
#include <limits>

OtherMachinesRows::OtherMachinesRows(const StudentRows& server, const QSet<QString>& loggedHere)
    : questions_(server.questions), setAside_(server.setAside) {
    for (const SeriesSummary& s : server.series)
        if (!loggedHere.contains(s.uuid))
            series_.append(s);
}

void OtherMachinesRows::addTo(const std::optional<QDateTime>& from,
                              const std::optional<QString>& drill,
                              ProgressionFigures& figures) const {
    // Without a start the limit is the lowest possible time, so that the comparisons below need no
    // special case.
    const qint64 start = from ? from->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    const auto playedIn = [&drill](int mode, const QString& named) {
        return !drill || ResultsLogFormat::seriesName(mode, named) == *drill;
    };
    // The rows set aside have no moment to place them in a period, nor a drill: told in every
    // one.
    figures.setAside += setAside_;
    // The order of the tests matters: a row outside the period or drill is skipped silently, and
    // only one that belongs here but cannot be counted is set aside.
    for (const StudentQuestionRow& q : questions_)
        if (q.askedAtMs >= start && playedIn(q.mode, q.drill) &&
            !figures.countAnswers(q.expected, q.wrongAnswers, q.outcome, 1))
            ++figures.setAside;
    bool added = false;
    for (const SeriesSummary& s : series_) {
        if (s.endedAt.toMSecsSinceEpoch() < start || !playedIn(s.mode, s.drill))
            continue;
        // Summed on a copy: if a later sum overflows, the earlier ones are dropped with it and the
        // series counts nowhere.
        ProgressionTotals t = figures.totals;
        // As a series of this machine's results log, one sent from a log is known only by its
        // figures; sums past 64 bits set it aside.
        if (!ProgressionFigures::add(t.series, 1) ||
            (s.fromLog && (!ProgressionFigures::add(t.loggedSeries, 1) ||
                           !ProgressionFigures::add(t.questions, s.questions) ||
                           !ProgressionFigures::add(t.right, s.right) ||
                           !ProgressionFigures::add(t.wrong, s.wrong) ||
                           !ProgressionFigures::add(t.abandons, s.abandons)))) {
            ++figures.setAside;
            continue;
        }
        figures.totals = t;
        // As the history's, a series without a question has no point on the charts.
        if (s.questions > 0) {
            figures.series.append(s);
            added = true;
        }
    }
    // Sorted only when something was appended; among equal ends, the series already in the figures
    // stay first.
    if (added)
        std::stable_sort(
            figures.series.begin(), figures.series.end(),
            [](const SeriesSummary& a, const SeriesSummary& b) { return a.endedAt < b.endedAt; });
}

QStringList OtherMachinesRows::drills() const {
    QStringList names;
    for (const SeriesSummary& s : series_)
        if (const QString name = ResultsLogFormat::seriesName(s.mode, s.drill);
            !names.contains(name))
            names.append(name);
    return names;
}

std::vector<AssignmentSeries> OtherMachinesRows::assignmentSeries() const {
    struct Counted {
        int questions = 0;
        int rightFirst = 0;
    };
    QHash<QString, Counted> counted;
    for (const StudentQuestionRow& q : questions_) {
        Counted& c = counted[q.seriesUuid];
        ++c.questions;
        // Of three questions, one right at once, one right after "3" and one abandoned, this
        // counts 1 right first answer out of 3 questions.
        if (q.outcome == u"right" && q.wrongAnswers.isEmpty())
            ++c.rightFirst;
    }
    std::vector<AssignmentSeries> found;
    found.reserve(static_cast<std::size_t>(series_.size()));
    for (const SeriesSummary& s : series_) {
        // A series without question rows gets zeros, not an entry missing from the result.
        const Counted c = counted.value(s.uuid);
        found.push_back({s.uuid, s.drill, s.endedAt, c.questions, c.rightFirst, s.grade});
    }
    return found;
}

QList<AskedQuestion> OtherMachinesRows::questions(const std::optional<QDateTime>& from,
                                                  QuestionFilter filter) const {
    const qint64 start = from ? from->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    QList<AskedQuestion> kept;
    for (const StudentQuestionRow& row : questions_) {
        // Throwaway figures: only the verdict of countAnswers is used, so that the list leaves out
        // the same unreadable rows as addTo.
        ProgressionFigures alone;
        if (row.askedAtMs < start ||
            !alone.countAnswers(row.expected, row.wrongAnswers, row.outcome, 1))
            continue;
        AskedQuestion q;
        q.askedAtMs = row.askedAtMs;
        q.mode = row.mode;
        q.tonic = row.tonic;
        q.major = row.major;
        q.expected = row.expected;
        q.drill = row.drill;
        // countAnswers has already checked that each part is a button's number, so toInt needs no
        // check here: "3,7" gives 3 and 7.
        for (const QStringView button :
             QStringView(row.wrongAnswers).split(u',', Qt::SkipEmptyParts))
            q.wrongAnswers.append(button.toInt());
        // Only three outcomes pass countAnswers, so what is neither right nor abandoned is open.
        q.outcome = row.outcome == u"right"       ? Outcome::Right
                    : row.outcome == u"abandoned" ? Outcome::Abandoned
                                                  : Outcome::Open;
        // An open question counts as missed once it has a wrong answer; without one, its first
        // answer is still to come.
        const bool missedFirst = !q.wrongAnswers.isEmpty() || q.outcome == Outcome::Abandoned;
        if ((filter == QuestionFilter::MissedFirst && !missedFirst) ||
            (filter == QuestionFilter::Abandoned && q.outcome != Outcome::Abandoned))
            continue;
        kept.append(q);
    }
    // ProgressionReader::questions merges this list with this machine's own, which works only if
    // both run from newest to oldest.
    std::stable_sort(kept.begin(), kept.end(), [](const AskedQuestion& a, const AskedQuestion& b) {
        return a.askedAtMs > b.askedAtMs;
    });
    return kept;
}
