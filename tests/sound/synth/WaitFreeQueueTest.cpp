#include "sound/synth/WaitFreeQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// A value wider than one machine word, every part of it derived from its place in the run: a
// slot read while it is being written, or read twice, shows as parts that disagree.
struct Stamped {
    std::uint64_t sequence = 0;
    std::array<std::uint64_t, 3> checks{};

    static Stamped at(std::uint64_t sequence) {
        return {sequence, {~sequence, sequence * 2654435761u, sequence ^ 0x5a5a5a5a5a5a5a5au}};
    }
    bool whole() const { return *this == at(sequence); }
    bool operator==(const Stamped&) const = default;
};

std::vector<int> drain(WaitFreeQueue<int, 4>& queue) {
    std::vector<int> taken;
    while (const auto value = queue.pop())
        taken.push_back(*value);
    return taken;
}

} // namespace

TEST(WaitFreeQueue, AnEmptyQueueGivesNothingAndSaysSo) {
    WaitFreeQueue<int, 4> queue;
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.pop(), std::nullopt);
    ASSERT_TRUE(queue.push(7));
    EXPECT_FALSE(queue.empty());
    EXPECT_EQ(queue.pop(), 7);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.pop(), std::nullopt);
}

// A full queue refuses the next value without touching those it holds, and takes one again as
// soon as a slot is freed.
TEST(WaitFreeQueue, AFullQueueRefusesTheValueAndKeepsThoseItHolds) {
    WaitFreeQueue<int, 4> queue;
    for (int value : {1, 2, 3, 4})
        ASSERT_TRUE(queue.push(value)) << value;
    EXPECT_FALSE(queue.push(5));
    EXPECT_FALSE(queue.push(6)) << "still full after a refusal";

    EXPECT_EQ(queue.pop(), 1);
    EXPECT_TRUE(queue.push(7));
    EXPECT_FALSE(queue.push(8));
    EXPECT_EQ(drain(queue), (std::vector<int>{2, 3, 4, 7}));
}

// The counters run on past the capacity and the slots are reused round after round, at every
// fill level: the values come out in the order pushed whichever slot they landed in.
TEST(WaitFreeQueue, ValuesComeOutInOrderAcrossManyRoundsOfTheSlots) {
    WaitFreeQueue<int, 4> queue;
    int next = 0;
    int expected = 0;
    for (int round = 0; round < 100; ++round) {
        // 1 to 4 values at a time as room allows, so that each round starts on another slot.
        const int fill = std::min(round % 4 + 1, 4 - (next - expected));
        for (int k = 0; k < fill; ++k)
            ASSERT_TRUE(queue.push(next++)) << "round " << round;
        // Leaves one value behind now and then, so a round begins with the queue not empty.
        const int taking = next - expected - (round % 3 == 0 ? 1 : 0);
        for (int k = 0; k < taking; ++k)
            ASSERT_EQ(queue.pop(), expected++) << "round " << round;
    }
    for (int value : drain(queue))
        EXPECT_EQ(value, expected++);
    EXPECT_EQ(expected, next);
}

// One thread pushes a long run through a small queue while another pops it, both as fast as
// they can, so that the queue is often full, often empty, and its slots reused thousands of
// times: every value arrives once, whole, in the order pushed. Built with ThreadSanitizer
// (scripts/check), this also checks that the hand-over orders the slot's writes before its read.
TEST(WaitFreeQueue, TwoThreadsHandOverEveryValueOnceWholeAndInOrder) {
    WaitFreeQueue<Stamped, 8> queue;
    constexpr std::uint64_t count = 200000;
    std::vector<Stamped> taken;
    taken.reserve(count);
    std::thread popper([&] {
        while (taken.size() < count)
            if (const auto value = queue.pop())
                taken.push_back(*value);
    });
    for (std::uint64_t k = 0; k < count;)
        if (queue.push(Stamped::at(k)))
            ++k;
    popper.join();

    EXPECT_TRUE(queue.empty());
    ASSERT_EQ(taken.size(), count);
    for (std::uint64_t k = 0; k < count; ++k) {
        ASSERT_TRUE(taken[k].whole()) << "value " << k << " torn";
        ASSERT_EQ(taken[k].sequence, k) << "out of order";
    }
}
