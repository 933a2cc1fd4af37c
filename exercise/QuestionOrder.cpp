#include "exercise/QuestionOrder.h"

QuestionSlots drawQuestionOrder(std::int32_t n, const std::function<int(int)>& draw) {
    QuestionSlots ordre{};
    for (int slot = 1; slot <= 40; ++slot)
        ordre[slot] = 100;
    int previous = 0; // no draw yet: the first answer takes its first draw
    for (int i = 1; i <= n; ++i) {
        int d = draw(n) + 1;
        // With the clock's generator, this waits for the clock to tick to a time that gives
        // another number.
        while (d == previous)
            d = draw(n) + 1;
        previous = d;
        int j = d;
        while (ordre[j] != 100)
            j = j + 1 > n ? 1 : j + 1;
        ordre[j] = i;
    }
    return ordre;
}
