#pragma once

// What a row of the records can hold, wherever it is kept: the local history writes within
// these limits, the class server refuses what lies outside them, and the readers of the
// server's rows set aside a row outside them as unreadable. A row outside them was never
// written by the program.
namespace RowLimits {

// The wrong answers kept for one question. Every wrong press counts in the series' figures,
// but a question keeps only its first ones: a student who presses a wrong button again and
// again must not make a row too large for the server's indexes ("10" a hundred times, with
// the commas, is 299 characters).
constexpr int wrongAnswers = 100;
constexpr int wrongAnswersCharacters = 3 * wrongAnswers - 1;

// The moments a row may hold, in UTC: a series played before the program existed, or in the
// next century, is a wrong clock or a forged row.
constexpr const char* earliestMoment = "2000-01-01T00:00:00Z";
constexpr const char* latestMoment = "2100-01-01T00:00:00Z";
constexpr long long earliestMsSinceEpoch = 946684800000LL;
constexpr long long latestMsSinceEpoch = 4102444800000LL;

// A drill's name, in characters: a title on the mode label and in the results log's line.
constexpr int drillNameCharacters = 100;

// A grade is out of 20.
constexpr double highestGrade = 20;

} // namespace RowLimits
