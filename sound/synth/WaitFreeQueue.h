#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>

// A queue of fixed size between exactly two threads, one that pushes and one that pops, where
// neither ever waits for the other, takes a lock or allocates: how values reach the audio
// thread, which must never wait.
template <typename T, std::size_t Capacity> class WaitFreeQueue {
    static_assert(Capacity > 0 && (Capacity & (Capacity - 1)) == 0,
                  "the counters wrap around cleanly only for a power of two");

public:
    // The pushing thread. False, and the value left out, when the queue is full.
    bool push(const T& value) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == Capacity)
            return false;
        slots_[tail % Capacity] = value;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // The popping thread. Empty when nothing waits.
    std::optional<T> pop() {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire))
            return std::nullopt;
        T value = slots_[head % Capacity];
        head_.store(head + 1, std::memory_order_release);
        return value;
    }

    // The popping thread: whether nothing waits.
    bool empty() const {
        return head_.load(std::memory_order_relaxed) == tail_.load(std::memory_order_acquire);
    }

private:
    std::array<T, Capacity> slots_{};
    // Apart, so that the two threads do not share the cache line they each write.
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};
