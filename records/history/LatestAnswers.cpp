/*
 * Derives each recent question's first answer from its stored outcome and wrong answers. The query
 * takes the newest rows up to the limit, and the list is then reversed into chronological order;
 * the plain variant reuses that result and drops identifier and time.
 */
#include "records/history/LatestAnswers.h"

#include "records/history/History.h"
#include "records/history/HistoryConnection.h"

#include <QSqlQuery>

#include <algorithm>

std::vector<TimedAnswer> latestTimedAnswers(History& history, int count) {
    std::vector<TimedAnswer> answers;
    if (history.path().isEmpty())
        return answers;
    // INDEXED BY makes SQLite refuse the statement if that index cannot serve it, so the query's
    // conditions and the index must change together. Rounding comes before the cast, which would
    // otherwise truncate a floating-point error into a lost millisecond.
    const std::unique_ptr<HistoryConnection> connection = history.reading();
    // Newest first on the index of times, so that a long history is not read whole; the time
    // from its Julian day, which takes the UTC offset that asked_at carries into account.
    QSqlQuery rows = connection->run(
        QStringLiteral("SELECT expected, wrong_answers, outcome, uuid, "
                       "CAST(round((julianday(asked_at) - 2440587.5) * 86400000) AS INTEGER) "
                       "FROM questions INDEXED BY questions_by_time WHERE asked_at IS NOT NULL "
                       "AND (outcome <> 'open' OR wrong_answers <> '') "
                       "ORDER BY julianday(asked_at) DESC, id DESC LIMIT ?"),
        {count});
    while (rows.next()) {
        const int expected = rows.value(0).toInt();
        const QString wrong = rows.value(1).toString();
        const QString outcome = rows.value(2).toString();
        // A wrong answer came before any right one, so it wins: expected 5 with "3,7" gives 3,
        // even if the outcome is right. Without wrong answers, a right outcome gives 5 and any
        // other gives 0.
        const int given = !wrong.isEmpty()      ? QStringView(wrong).split(u',').front().toInt()
                          : outcome == u"right" ? expected
                                                : 0;
        answers.push_back(
            {rows.value(3).toString(), rows.value(4).toLongLong(), {expected, given}});
    }
    connection->finish(rows);
    std::reverse(answers.begin(), answers.end());
    return answers;
}

std::vector<FirstAnswer> latestFirstAnswers(History& history, int count) {
    std::vector<FirstAnswer> answers;
    for (const TimedAnswer& timed : latestTimedAnswers(history, count))
        answers.push_back(timed.answer);
    return answers;
}
