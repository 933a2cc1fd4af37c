#include "exercise/TargetedChoice.h"

#include <algorithm>
#include <limits>
#include <map>

namespace {

// What the past says of one answer.
struct Standing {
    long asked = 0;
    bool inRotation = false;
    int streak = 0; // right first answers since the last miss
    long due = 0;   // the position from which it is asked again, while in the rotation
};

using Standings = std::map<int, Standing>;

// One more question of that answer, at that position (the first question is 1).
void count(Standing& s, const FirstAnswer& question, long position, const TargetedRule& rule) {
    ++s.asked;
    if (!question.right()) {
        s.inRotation = true;
        s.streak = 0;
        s.due = position + rule.firstGap;
        return;
    }
    if (!s.inRotation)
        return;
    ++s.streak;
    if (s.streak >= rule.masteredAfter) {
        s.inRotation = false;
        return;
    }
    long gap = rule.firstGap;
    for (int k = 0; k < s.streak; ++k)
        gap *= rule.gapGrowth;
    s.due = position + gap;
}

// The answers that `keep` keeps and that are first by `rank` (the smallest), all of them tied.
template <typename Keep, typename Rank>
std::vector<int> firstOf(const Standings& standings, Keep keep, Rank rank) {
    std::vector<int> first;
    long best = std::numeric_limits<long>::max();
    for (const auto& [answer, s] : standings) {
        if (!keep(answer, s))
            continue;
        const long r = rank(s);
        if (r < best) {
            first.clear();
            best = r;
        }
        if (r == best)
            first.push_back(answer);
    }
    return first;
}

} // namespace

TargetedChoice::TargetedChoice(std::vector<int> answers, TargetedRule rule)
    : answers_(std::move(answers)), rule_(rule) {}

int TargetedChoice::next(const std::vector<FirstAnswer>& past,
                         const std::function<int(int)>& draw) const {
    if (answers_.size() == 1)
        return answers_.front();
    Standings standings;
    for (int answer : answers_)
        standings[answer];
    long position = 0;
    for (const FirstAnswer& question : past) {
        ++position;
        if (const auto it = standings.find(question.expected); it != standings.end())
            count(it->second, question, position, rule_);
    }
    const int previous = past.empty() ? 0 : past.back().expected;

    // The confused answer right after the miss.
    if (!past.empty() && !past.back().right()) {
        const int given = past.back().given;
        if (given != previous && standings.contains(given))
            return given;
    }

    const auto drawn = [&draw](const std::vector<int>& among) {
        return among[static_cast<std::size_t>(draw(static_cast<int>(among.size())))];
    };
    // The most overdue answer of the rotation, unless this question is one to mix in.
    if (position % rule_.mixEvery != rule_.mixEvery - 1) {
        const std::vector<int> due = firstOf(
            standings,
            [&](int answer, const Standing& s) {
                return answer != previous && s.inRotation && s.due <= position;
            },
            [](const Standing& s) { return s.due; });
        if (!due.empty())
            return drawn(due);
    }
    // One of the least asked outside the rotation; of all but the previous one when every
    // answer is in it.
    const auto asked = [](const Standing& s) { return s.asked; };
    std::vector<int> least = firstOf(
        standings,
        [previous](int answer, const Standing& s) { return answer != previous && !s.inRotation; },
        asked);
    if (least.empty())
        least = firstOf(
            standings, [previous](int answer, const Standing&) { return answer != previous; },
            asked);
    return drawn(least);
}
