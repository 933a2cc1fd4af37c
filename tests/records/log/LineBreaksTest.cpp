#include "records/log/LineBreaks.h"

#include <gtest/gtest.h>

TEST(LineBreaks, EveryBreakBecomesCarriageReturnLineFeedAndNothingElseChanges) {
    const struct Case {
        QByteArray text, mended;
    } cases[] = {
        {"", ""},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\rb\r", "a\r\nb\r\n"},
        {"a\n\rb", "a\r\n\r\nb"},   // LF then CR: two breaks
        {"a\r\n\nb", "a\r\n\r\nb"}, // CR LF then a lone LF
        {"\r\r\n\n", "\r\n\r\n\r\n"},
        {"no break", "no break"},
        {QByteArray("\xE9t\xE9\0\x81\r", 6),
         QByteArray("\xE9t\xE9\0\x81\r\n", 7)}, // any byte passes
    };
    for (const Case& c : cases)
        EXPECT_EQ(mendedLineBreaks(c.text), c.mended) << c.text.toPercentEncoding().toStdString();
}
