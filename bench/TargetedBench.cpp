// How many questions a simulated student needs to reach 90 % right first answers on every
// answer, with the shuffle of the exercise as it always was and with the targeted drill, over
// many seeds; the ratio of the two is printed, whatever it is.
//
//   cmake --build <dir> --target targeted_bench
//   <dir>/bin/targeted_bench [SEEDS [SERIES_LENGTH]]   # 1000 seeds, series of 20 by default
//
// The learner (a model, stated so that the figure can be judged by it):
// - Each of the ten answers has a chance of being named right at the first answer. It starts at
//   70 %, and at 35 % for the answers of three confused pairs: II and IV of a major home key
//   (the "IV heard as II"), VI of a major key and III of a minor one (two relatives),
//   V of a major key and V of a minor one.
// - A confused answer missed is heard as its partner; another missed answer as any other answer.
// - Every question asked teaches a little: its answer's chance moves 4 % of the way to 100 %,
//   right or wrong (the student hears the cadence and the right answer).
// - Hearing the two answers of a confused pair one right after the other teaches more: both
//   chances move 12 % of the way to 100 %. Nothing else is learnt, nothing is forgotten.
// The student has reached the goal once every answer's chance is 90 % or more; the questions
// asked until then are counted, up to 5000.
//
// The shuffle is the exercise's own order: an order of the ten answers drawn at the start of
// each series, asked round after round, a series ending after SERIES_LENGTH questions. The
// targeted drill chooses each question from every question asked before, across series.
#include "exercise/QuestionOrder.h"
#include "exercise/TargetedChoice.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr int answers = 10;
constexpr int ceiling = 5000;
constexpr double start = 0.70, confusedStart = 0.35, goal = 0.90;
constexpr double practice = 0.04, contrast = 0.12;
// The answers' numbers: 1 to 5 the degrees II to VI of a major home key, 6 to 10 III to VII of
// a minor one.
constexpr int partnerOf[answers + 1] = {0, 3, 0, 1, 8, 6, 5, 0, 4, 0, 0};

class Student {
public:
    explicit Student(unsigned seed) : random_(seed) {
        for (int a = 1; a <= answers; ++a)
            chance_[a] = partnerOf[a] ? confusedStart : start;
    }

    // The first answer given to a question of answer `a`; what it teaches is learnt.
    int answer(int a) {
        const bool right = std::bernoulli_distribution(chance_[a])(random_);
        int given = a;
        if (!right) {
            given = partnerOf[a];
            if (given == 0) {
                given = std::uniform_int_distribution<int>(1, answers - 1)(random_);
                given += given >= a ? 1 : 0;
            }
        }
        learn(a, practice);
        if (previous_ != 0 && partnerOf[a] == previous_) {
            learn(a, contrast);
            learn(previous_, contrast);
        }
        previous_ = a;
        return given;
    }

    bool atGoal() const {
        return std::all_of(chance_ + 1, chance_ + answers + 1, [](double c) { return c >= goal; });
    }

    std::mt19937& random() { return random_; }

private:
    void learn(int a, double share) { chance_[a] += share * (1 - chance_[a]); }

    std::mt19937 random_;
    double chance_[answers + 1] = {};
    int previous_ = 0;
};

int drawn(std::mt19937& random, int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(random);
}

int withShuffle(unsigned seed, int seriesLength) {
    Student student(seed);
    std::mt19937 order(seed ^ 0x5bd1e995U);
    QuestionSlots slots{};
    for (int asked = 0; asked < ceiling; ++asked) {
        if (asked % seriesLength == 0)
            slots = drawQuestionOrder(answers, [&order](int n) { return drawn(order, n); });
        student.answer(slots[static_cast<std::size_t>(asked % seriesLength % answers + 1)]);
        if (student.atGoal())
            return asked + 1;
    }
    return ceiling;
}

int withTargeted(unsigned seed) {
    Student student(seed);
    std::mt19937 draws(seed ^ 0x5bd1e995U);
    std::vector<int> numbers(answers);
    std::iota(numbers.begin(), numbers.end(), 1);
    const TargetedChoice choice(numbers);
    std::vector<FirstAnswer> past;
    for (int asked = 0; asked < ceiling; ++asked) {
        const int next = choice.next(past, [&draws](int n) { return drawn(draws, n); });
        past.push_back({next, student.answer(next)});
        if (student.atGoal())
            return asked + 1;
    }
    return ceiling;
}

double median(std::vector<int> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double mean(const std::vector<int>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

} // namespace

int main(int argc, char** argv) {
    const int seeds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int seriesLength = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    std::vector<int> shuffle, targeted;
    for (int seed = 1; seed <= seeds; ++seed) {
        shuffle.push_back(withShuffle(static_cast<unsigned>(seed), seriesLength));
        targeted.push_back(withTargeted(static_cast<unsigned>(seed)));
    }
    const auto unfinished = [](const std::vector<int>& v) {
        return std::count(v.begin(), v.end(), ceiling);
    };
    std::printf("%d seeds, series of %d questions for the shuffle\n", seeds, seriesLength);
    std::printf("shuffle:  median %.1f, mean %.1f questions (%ld not at the goal by %d)\n",
                median(shuffle), mean(shuffle), static_cast<long>(unfinished(shuffle)), ceiling);
    std::printf("targeted: median %.1f, mean %.1f questions (%ld not at the goal by %d)\n",
                median(targeted), mean(targeted), static_cast<long>(unfinished(targeted)), ceiling);
    std::printf("targeted / shuffle: %.2f (medians), %.2f (means)\n",
                median(targeted) / median(shuffle), mean(targeted) / mean(shuffle));
    return 0;
}
