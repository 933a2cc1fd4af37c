#include "progression/ProgressionFigures.h"

void ProgressionFigures::countAnswers(int expected, QStringView wrongAnswers, QStringView outcome,
                                      int count) {
    if (expected < 1 || expected > 10)
        return;
    auto& given = confusion[expected - 1];
    for (const QStringView button : wrongAnswers.split(u',', Qt::SkipEmptyParts)) {
        const int b = button.toInt();
        if (b >= 1 && b <= 10) {
            given[b - 1] += count;
            totals.wrong += count;
        }
    }
    if (outcome == u"right") {
        given[expected - 1] += count;
        totals.right += count;
    } else if (outcome == u"abandoned") {
        given[givenUp] += count;
        totals.abandons += count;
    }
    // A question still open without an answer has no first answer yet: it counts neither in the
    // first answers nor in the totals, whether its series ended or not.
    if (outcome != u"open" || !wrongAnswers.isEmpty()) {
        FirstAnswers& first = firstAnswers[expected - 1];
        first.asked += count;
        totals.questions += count;
        if (outcome == u"right" && wrongAnswers.isEmpty())
            first.right += count;
    }
}
