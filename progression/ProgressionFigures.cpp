#include "progression/ProgressionFigures.h"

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
    // Every figure the questions add to, and by how much, checked before any is changed: a
    // question counts everywhere or nowhere.
    std::array<qint64, givenUp + 1> times{};
    qint64 wrongs = 0;
    for (const QStringView button : wrongAnswers.split(u',', Qt::SkipEmptyParts)) {
        bool number = false;
        const int b = button.toInt(&number);
        if (!number || !Drill::numbered(b))
            return false;
        ++times[static_cast<std::size_t>(b - 1)];
        ++wrongs;
    }
    if (right)
        ++times[static_cast<std::size_t>(expected - 1)];
    else if (abandoned)
        ++times[givenUp];
    // A question still open without an answer has no first answer yet: it counts neither in the
    // first answers nor in the totals, whether its series ended or not.
    const bool first = outcome != u"open" || !wrongAnswers.isEmpty();
    const bool firstRight = right && wrongAnswers.isEmpty();

    auto& given = confusion[static_cast<std::size_t>(expected - 1)];
    FirstAnswers& answers = firstAnswers[static_cast<std::size_t>(expected - 1)];
    struct Change {
        qint64* total;
        qint64 times;
    };
    std::array<Change, 17> changes{};
    std::size_t n = 0;
    for (std::size_t g = 0; g < times.size(); ++g)
        if (times[g] > 0)
            changes[n++] = {&given[g], times[g]};
    changes[n++] = {&totals.wrong, wrongs};
    changes[n++] = {&totals.right, right ? 1 : 0};
    changes[n++] = {&totals.abandons, abandoned ? 1 : 0};
    changes[n++] = {&answers.asked, first ? 1 : 0};
    changes[n++] = {&totals.questions, first ? 1 : 0};
    changes[n++] = {&answers.right, first && firstRight ? 1 : 0};
    std::array<qint64, 17> after{};
    for (std::size_t i = 0; i < n; ++i) {
        qint64 added = 0;
        after[i] = *changes[i].total;
        if (__builtin_mul_overflow(changes[i].times, count, &added) || !add(after[i], added))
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
