/*
 * Hashes the clock's millisecond of the day into 32 bits and scales that to the range asked for.
 */
#include "host/RandomDraw.h"

#include <cstdint>

namespace {

// SplitMix64: neighbouring seeds (one millisecond apart) give unrelated outputs.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

} // namespace

int RandomDraw::draw(int n) {
    const auto seed = static_cast<std::uint64_t>(clock_.utcMillisecondsOfDay());
    const std::uint64_t high32 = mix(seed) >> 32;
    // high32 is below 2^32, so the result stays below n: 2^31 with n = 40 gives 20.
    return static_cast<int>((high32 * static_cast<std::uint64_t>(n)) >> 32);
}
