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

} // namespace

TargetedChoice::TargetedChoice(std::vector<int> answers, TargetedRule rule)
    : answers_(std::move(answers)), rule_(rule) {}

int TargetedChoice::next(const std::vector<FirstAnswer>& past,
                         const std::function<int(int)>& draw) const {
    if (answers_.size() == 1)
        return answers_.front();
    std::map<int, Standing> standing;
    for (int answer : answers_)
        standing[answer];
    long position = 0;
    for (const FirstAnswer& question : past) {
        ++position;
        const auto it = standing.find(question.expected);
        if (it == standing.end())
            continue;
        Standing& s = it->second;
        ++s.asked;
        if (!question.right()) {
            s.inRotation = true;
            s.streak = 0;
            s.due = position + rule_.firstGap;
        } else if (s.inRotation) {
            ++s.streak;
            if (s.streak >= rule_.masteredAfter) {
                s.inRotation = false;
            } else {
                long gap = rule_.firstGap;
                for (int k = 0; k < s.streak; ++k)
                    gap *= rule_.gapGrowth;
                s.due = position + gap;
            }
        }
    }
    const int previous = past.empty() ? 0 : past.back().expected;

    // The confused answer right after the miss.
    if (!past.empty() && !past.back().right()) {
        const int given = past.back().given;
        if (given != previous && standing.contains(given))
            return given;
    }

    const auto drawn = [&draw](const std::vector<int>& among) {
        return among[static_cast<std::size_t>(draw(static_cast<int>(among.size())))];
    };
    // The most overdue answer of the rotation, unless this question is one to mix in.
    const bool mixIn = position % rule_.mixEvery == rule_.mixEvery - 1;
    if (!mixIn) {
        std::vector<int> due;
        long earliest = std::numeric_limits<long>::max();
        for (const auto& [answer, s] : standing) {
            if (answer == previous || !s.inRotation || s.due > position)
                continue;
            if (s.due < earliest)
                due.clear();
            if (s.due <= earliest) {
                earliest = s.due;
                due.push_back(answer);
            }
        }
        if (!due.empty())
            return drawn(due);
    }

    // One of the least asked outside the rotation; all but the previous one when every answer
    // is in it.
    std::vector<int> least;
    long fewest = std::numeric_limits<long>::max();
    for (bool outsideOnly : {true, false}) {
        for (const auto& [answer, s] : standing) {
            if (answer == previous || (outsideOnly && s.inRotation))
                continue;
            if (s.asked < fewest)
                least.clear();
            if (s.asked <= fewest) {
                fewest = s.asked;
                least.push_back(answer);
            }
        }
        if (!least.empty())
            break;
    }
    return drawn(least);
}
