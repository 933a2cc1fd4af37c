/*
 * Checks how a string of notes is cut into two-character numbers, and that a pair which is not a
 * number throws Error.
 */
#include "sound/NoteString.h"
#include "host/Error.h"

#include <gtest/gtest.h>

namespace {
std::vector<int> read(const QString& notes) {
    std::vector<int> out;
    for (int k = 0; k < NoteString::tokenCount(notes); ++k)
        out.push_back(NoteString::token(notes, k));
    return out;
}
} // namespace

TEST(NoteString, ReadsTwoCharacterTokensIgnoringAnOddLastCharacter) {
    EXPECT_EQ(read(QStringLiteral("60647")), (std::vector<int>{60, 64}));
    // Cut as "-5", "05", "00" and a dropped "9", so a sign takes up one of the two characters.
    EXPECT_EQ(read(QStringLiteral("-505009")), (std::vector<int>{-5, 5, 0}));
    EXPECT_EQ(read(QStringLiteral("0411141620")), (std::vector<int>{4, 11, 14, 16, 20}));
    EXPECT_TRUE(read(QString()).empty());
    EXPECT_TRUE(read(QStringLiteral("7")).empty());
}

TEST(NoteString, TokenThatIsNotANumberIsAnError) {
    // Each string is exactly two characters long, so the failure comes from its content and not
    // from a missing character.
    for (const char* bad : {"6x", "--", "- ", "5-", "ab"})
        EXPECT_THROW(NoteString::token(QString::fromLatin1(bad), 0), Error) << bad;
}
