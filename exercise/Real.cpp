#include "exercise/Real.h"

#include <cmath>

double Real::rounded(double value) {
    if (value == 0 || !std::isfinite(value))
        return value;
    int exponent = 0;
    const double mantissa = std::frexp(value, &exponent); // 0.5 <= |mantissa| < 1
    // std::round takes halfway cases away from zero, as the stored form does.
    return std::ldexp(std::round(std::ldexp(mantissa, 40)), exponent - 40);
}
