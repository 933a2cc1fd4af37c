#pragma once

#include <array>
#include <cstdint>
#include <functional>

// The order in which a series asks the ten answers: slot p of the 40 holds the answer number
// asked at position p; slots 1 to n are used, every other slot holds 100.
using QuestionSlots = std::array<std::int32_t, 41>; // slot 0 unused

// Draws a new order for the answers 1 to n (at most 40) with `draw`, which gives a whole
// number from 0 to n - 1 (the generator reseeded from the clock before each draw). A draw equal
// to the one kept for the answer before is thrown away and drawn again; each answer takes the
// first free slot from its draw upward, wrapping from n + 1 to slot 1.
QuestionSlots drawQuestionOrder(std::int32_t n, const std::function<int(int)>& draw);
