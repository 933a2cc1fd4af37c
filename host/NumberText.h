#pragma once

#include <QString>

// How a real number is written on screen and in the results log.
namespace NumberText {

// General format with 15 significant digits: plain notation from 0.0001 up to 10^15, else one
// digit, the decimal part and an exponent ("5E-5", "1E15"); trailing zeros dropped; no group
// separator.
QString general(double value, const QString& decimalSeparator);

// The first n characters of a text (code points, never half of one), or the whole text when
// it is shorter. Numbers are cut, not rounded: 6.6666… cut to 5 reads 6.666.
QString firstCharacters(const QString& text, int n);

// The general text of a value cut to its first n characters: 4 for times, 5 for grades.
QString cut(double value, int n, const QString& decimalSeparator);

} // namespace NumberText
