/*
 * Checks how numbers become text: general() writes up to fifteen significant digits with the
 * separator it is given, firstCharacters() cuts that text, and Real narrows a value to forty bits
 * beforehand. The cases chain them in that order, so what Real loses shows in the text.
 */
#include "host/NumberText.h"
#include "exercise/Real.h"

#include <gtest/gtest.h>

using NumberText::firstCharacters;
using NumberText::general;

// The rows sit on both edges of the plain form: 0.0001 keeps it but 0.00005 turns to an exponent,
// and 999999999999999 keeps it but 1e15 does not. The exponent has neither a plus sign nor leading
// zeros.
TEST(NumberText, GeneralFormatWithFifteenSignificantDigits) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {3, "3"},
        {20, "20"},
        {6.35, "6.35"},
        {20.0 / 3, "6.66666666666667"},
        {160.0 / 13, "12.3076923076923"},
        {2345.6, "2345.6"},
        {-12.5, "-12.5"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {0.00005, "5E-5"},
        {-0.000015, "-1.5E-5"},
        {999999999999999, "999999999999999"},
        {1e15, "1E15"},
        {1.5e20, "1.5E20"},
        {123456789012345678.0, "1.23456789012346E17"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(general(c.value, QStringLiteral(".")), QString::fromLatin1(c.text)) << c.value;
}

// The cut forms of the results log's fields 8 (4 characters) and 9 (5), with a comma.
TEST(NumberText, CutNotRoundedWithTheRegionalSeparator) {
    // 20/3 gives 6,66 where rounding would give 6,67. The sign and the separator count as
    // characters, so -12.5 cut to four ends on its comma.
    struct Case {
        double value;
        const char* four;
        const char* five;
    } cases[] = {
        {0, "0", "0"},
        {3, "3", "3"},
        {6.35, "6,35", "6,35"},
        {12.5, "12,5", "12,5"},
        {20, "20", "20"},
        {20.0 / 3, "6,66", "6,666"},
        {160.0 / 13, "12,3", "12,30"},
        {123.45, "123,", "123,4"},
        {2345.6, "2345", "2345,"},
        {12345, "1234", "12345"},
        {-12.5, "-12,", "-12,5"},
    };
    for (const auto& c : cases) {
        const QString text = general(c.value, QStringLiteral(","));
        EXPECT_EQ(firstCharacters(text, 4), QString::fromLatin1(c.four)) << c.value;
        EXPECT_EQ(firstCharacters(text, 5), QString::fromLatin1(c.five)) << c.value;
    }
}

TEST(NumberText, CutCountsCharactersNotCodeUnits) {
    const QString wide = QString::fromUtf8("\U0001D7D8"); // one character, two UTF-16 units
    const QString text = general(2.5, wide);
    EXPECT_EQ(text.size(), 4); // "2", the separator's two units, "5"
    // Two characters are three units here; a cut after two units would split the separator's pair.
    EXPECT_EQ(firstCharacters(text, 2), text.left(3));
    EXPECT_EQ(firstCharacters(text, 3), text);
    EXPECT_EQ(firstCharacters(QStringLiteral("Réflexion"), 2), QStringLiteral("Ré"));
}

TEST(Real, StoresFortySignificantBitsRoundingHalfAwayFromZero) {
    EXPECT_EQ(general(Real(13 * 20.0 / 25), "."), QStringLiteral("10.3999999999942"));
    EXPECT_EQ(general(Real(4 * 20.0 / 25), "."), QStringLiteral("3.20000000000073"));
    // The double 0.8 would print as 0.8; the stored value lies slightly above it, so its text has
    // zeros to cut.
    EXPECT_EQ(firstCharacters(general(Real(1 * 20.0 / 25), "."), 5), QStringLiteral("0.800"));
    EXPECT_EQ(general(Real(20.0 / 3), "."), QStringLiteral("6.66666666666424")); // 40 bits
    EXPECT_EQ(firstCharacters(general(Real(20.0 / 3), "."), 5), QStringLiteral("6.666"));
    EXPECT_EQ(double(Real(15)), 15);
    // 1 + 2^-40 lies exactly halfway between two stored values: away from zero.
    EXPECT_EQ(double(Real(1 + std::ldexp(1.0, -40))), 1 + std::ldexp(1.0, -39));
    EXPECT_EQ(double(Real(-1 - std::ldexp(1.0, -40))), -1 - std::ldexp(1.0, -39));
    // A quarter of the 2^-39 step above 1, so it falls back to 1.
    EXPECT_EQ(double(Real(1 + std::ldexp(1.0, -41))), 1);
}
