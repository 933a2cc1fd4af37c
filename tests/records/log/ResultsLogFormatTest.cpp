// The results log's code page, both ways: what the writer makes of a text and what the reader
// makes of the bytes, including the bytes that Windows-1252 leaves undefined.
#include "records/log/ResultsLogFormat.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// The label only names the failing case in the output; bytes is the exact Windows-1252 form
// expected for text.
struct Encoded {
    const char* label;
    QString text;
    QByteArray bytes;
};

} // namespace

// The expected length is one byte for a character, not for a UTF-16 unit. Re with U+0301 has three
// units but gives the two bytes R and E9, since letter and accent are composed first; U+1F3B5 has
// two units but gives one question mark.
TEST(ResultsLogFormat, EncodesEachCharacterAsOneByteOrAQuestionMark) {
    const Encoded cases[] = {
        {"plain ASCII", QStringLiteral("Note: 12"), QByteArray("Note: 12")},
        {"accented letters", QStringLiteral("Résultat à"), QByteArray("R\xE9sultat \xE0")},
        {"letter and combining accent, composed first", QStringLiteral("Re\u0301"),
         QByteArray("R\xE9")},
        {"euro sign, from the 0x80 row", QStringLiteral("€"), QByteArray("\x80")},
        {"degree sign", QStringLiteral("N°"), QByteArray("N\xB0")},
        {"outside the code page", QStringLiteral("a中b"), QByteArray("a?b")},
        {"outside the plane", QStringLiteral("a\U0001F3B5b"), QByteArray("a?b")},
    };
    for (const Encoded& c : cases)
        EXPECT_EQ(ResultsLogFormat::encode(c.text), c.bytes) << c.label;
}

// The literal holding the undefined bytes is split before its b: b is a hexadecimal digit and
// would be taken into the \x9D escape.
TEST(ResultsLogFormat, DecodesEveryByteAndGivesBackWhatItEncoded) {
    EXPECT_EQ(ResultsLogFormat::decode(QByteArray("R\xE9sultat \x80 \xB0")),
              QStringLiteral("Résultat € °"));
    // The five undefined bytes are kept as the control characters of the same number.
    EXPECT_EQ(ResultsLogFormat::decode(QByteArray("a\x81\x8D\x8F\x90\x9D"
                                                  "b")),
              QStringLiteral("a\u0081\u008D\u008F\u0090\u009Db"));
    // The way back is exact only for text the code page holds, so this line keeps to such
    // characters.
    const QString line = QStringLiteral("16/12/2026 08:07:27 Orbelune , Accords fondamentaux, "
                                        "Rapidité: 6,66 sec., Note: 12,5");
    EXPECT_EQ(ResultsLogFormat::decode(ResultsLogFormat::encode(line)), line);
    EXPECT_EQ(ResultsLogFormat::decode(ResultsLogFormat::encode(ResultsLogFormat::header())),
              QStringLiteral("Résultat des tests"));
}

TEST(ResultsLogFormat, NamesTheModesBothWays) {
    EXPECT_EQ(ResultsLogFormat::modeName(1), QStringLiteral("Accords fondamentaux"));
    EXPECT_EQ(ResultsLogFormat::modeName(2), QStringLiteral("Avec renversements"));
    EXPECT_EQ(ResultsLogFormat::modeNamed(QStringLiteral("Accords fondamentaux")), 1);
    EXPECT_EQ(ResultsLogFormat::modeNamed(QStringLiteral("Avec renversements")), 2);
    // The whole name has to match. A part of mode 1's name gives an empty result, not a default
    // mode.
    EXPECT_EQ(ResultsLogFormat::modeNamed(QStringLiteral("Accords")), std::nullopt);
}
