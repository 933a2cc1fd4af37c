#pragma once

// A question as the targeted drill remembers it: the answer it expected and the first answer
// given. Whoever keeps questions (the history) hands them over in this shape, oldest first.
struct FirstAnswer {
    int expected = 0; // the button of the right answer, 1 to 10
    int given = 0;    // the first button pressed; `expected` when right at once, 0 when given up
                      // without any answer

    bool right() const { return given == expected; }
    bool operator==(const FirstAnswer&) const = default;
};
