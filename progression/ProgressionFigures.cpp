#include "progression/ProgressionFigures.h"

#include <algorithm>
#include <array>

bool ProgressionFigures::add(qint64& total, qint64 count) {
    qint64 sum = 0;
    if (__builtin_add_overflow(total, count, &sum))
        return false;
    total = sum;
    return true;
}

bool ProgressionFigures::countAnswers(int expected, QStringView wrongAnswers, QStringView outcome,
                                      qint64 count) {
    const bool right = outcome == u"right";
    const bool abandoned = outcome == u"abandoned";
    if (!Drill::numbered(expected) || count < 0 || (!right && !abandoned && outcome != u"open"))
        return false;
    AnswerSums one;
    for (const QStringView button : wrongAnswers.split(u',', Qt::SkipEmptyParts)) {
        bool number = false;
        const int b = button.toInt(&number);
        if (!number || !Drill::numbered(b))
            return false;
        ++one.given[static_cast<std::size_t>(b - 1)];
        ++one.wrong;
    }
    // A question still open without an answer has no first answer yet: it counts neither in the
    // first answers nor in the totals, whether its series ended or not.
    one.asked = outcome != u"open" || !wrongAnswers.isEmpty() ? 1 : 0;
    one.firstRight = right && wrongAnswers.isEmpty() ? 1 : 0;
    one.right = right ? 1 : 0;
    one.abandons = abandoned ? 1 : 0;
    AnswerSums all;
    const auto times = [count](qint64 figure, qint64& total) {
        return !__builtin_mul_overflow(figure, count, &total);
    };
    bool fits = times(one.asked, all.asked) && times(one.firstRight, all.firstRight) &&
                times(one.right, all.right) && times(one.abandons, all.abandons) &&
                times(one.wrong, all.wrong);
    for (std::size_t g = 0; g < one.given.size(); ++g)
        fits = fits && times(one.given[g], all.given[g]);
    return fits && addSums(expected, all);
}

bool ProgressionFigures::addSums(int expected, const AnswerSums& sums) {
    if (!Drill::numbered(expected))
        return false;
    // The answers given: the wrong ones by button, the right one when it came, and the
    // questions given up.
    std::array<qint64, givenUp + 1> times{};
    std::copy(sums.given.begin(), sums.given.end(), times.begin());
    times[givenUp] = sums.abandons;
    if (!add(times[static_cast<std::size_t>(expected - 1)], sums.right))
        return false;
    // Every figure the questions add to, and by how much, checked before any is changed: the
    // questions count everywhere or nowhere.
    auto& given = confusion[static_cast<std::size_t>(expected - 1)];
    FirstAnswers& answers = firstAnswers[static_cast<std::size_t>(expected - 1)];
    struct Change {
        qint64* total;
        qint64 added;
    };
    std::array<Change, givenUp + 7> changes{};
    std::size_t n = 0;
    for (std::size_t g = 0; g < times.size(); ++g)
        changes[n++] = {&given[g], times[g]};
    changes[n++] = {&totals.wrong, sums.wrong};
    changes[n++] = {&totals.right, sums.right};
    changes[n++] = {&totals.abandons, sums.abandons};
    changes[n++] = {&answers.asked, sums.asked};
    changes[n++] = {&totals.questions, sums.asked};
    changes[n++] = {&answers.right, sums.firstRight};
    std::array<qint64, changes.size()> after{};
    for (std::size_t i = 0; i < n; ++i) {
        after[i] = *changes[i].total;
        if (changes[i].added < 0 || !add(after[i], changes[i].added))
            return false;
    }
    for (std::size_t i = 0; i < n; ++i)
        *changes[i].total = after[i];
    return true;
}

QString setAsideNotice(qint64 rows) {
    return QStringLiteral("Le serveur de la classe a %1 ligne(s) illisible(s), laissée(s) hors "
                          "des chiffres.")
        .arg(rows);
}
