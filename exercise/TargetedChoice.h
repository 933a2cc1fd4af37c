#pragma once

#include "records/FirstAnswer.h"

#include <functional>
#include <vector>

// The numbers of the targeted drill's rule, in one place. Gaps are counted in questions, not in
// days: a student who comes back a week later takes up where they stopped.
struct TargetedRule {
    // A missed answer is asked again once this many questions have passed since.
    int firstGap = 3;
    // Each right first answer since the miss multiplies the gap: 3, then 6, then 12 questions.
    int gapGrowth = 2;
    // Right first answers in a row after which a missed answer leaves the rotation.
    int masteredAfter = 3;
    // One question in this many is a new or rarely asked answer, whatever is due.
    int mixEvery = 4;
    // The latest questions of the history the rule is rebuilt from at start.
    int historyRead = 2000;
};
inline constexpr TargetedRule targetedRule{};

// Chooses the next answer of a targeted drill from the student's own past questions. Nothing is
// kept but what the past gives: the same past and the same draws give the same choice, so the
// state survives a restart by reading the history again.
//
// - A question missed at the first answer puts its answer in the rotation: it is due after
//   firstGap questions, then after gaps that grow with each right first answer, and it leaves the
//   rotation after masteredAfter right first answers in a row.
// - The answer given by mistake is asked right after the miss, if the drill asks it, so that the
//   two confused keys are heard side by side.
// - Never the same answer twice in a row (unless the drill asks only one).
// - Every mixEvery-th question, and whenever nothing is due, the answer is one of the least asked
//   outside the rotation (a new one first), the ties drawn.
class TargetedChoice {
public:
    // `answers`: the numbers of the answers the drill asks (at least one).
    explicit TargetedChoice(std::vector<int> answers, TargetedRule rule = targetedRule);

    // The answer to ask after `past` (oldest first; questions of answers the drill does not ask
    // count as questions passed). `draw(n)` gives a whole number from 0 to n - 1.
    int next(const std::vector<FirstAnswer>& past, const std::function<int(int)>& draw) const;

private:
    std::vector<int> answers_;
    TargetedRule rule_;
};
