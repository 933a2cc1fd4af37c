#pragma once

// The 6-byte real in which the grade and the times are kept: a sign, an 8-bit exponent and 40
// significant bits (a hidden leading 1 and 39 fraction bits). Storing a wider value rounds it
// to the nearest 40-bit value, halfway away from zero; reading it back is exact. The rounding
// shows in the grade's text (13 × 20 / 25 reads 10.39), so the grade is stored before it is
// written. Every value this program stores (grades up to 20, sums of seconds) lies well inside
// the exponent's range.
class Real {
public:
    Real() = default;
    Real(double value) : value_(rounded(value)) {}
    operator double() const { return value_; }

    static double rounded(double value);

private:
    double value_ = 0;
};
