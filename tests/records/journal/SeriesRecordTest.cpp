// What a series' journal says, as text: read back exactly, and nothing read from a text that is
// not whole.
#include "records/journal/SeriesRecord.h"
#include "exercise/Real.h"

#include <gtest/gtest.h>

namespace {

bool same(const SeriesRecord& a, const SeriesRecord& b) {
    const SeriesFigures &f = a.figures, &g = b.figures;
    return f.mode == g.mode && f.questions == g.questions && f.justes == g.justes &&
           f.fausses == g.fausses && f.abandons == g.abandons && f.reflexion == g.reflexion &&
           f.notesur20 == g.notesur20 && a.lastChange.date() == b.lastChange.date() &&
           a.lastChange.time() == b.lastChange.time() && a.pendingLine == b.pendingLine;
}

const QDateTime morning(QDate(2024, 12, 14), QTime(9, 5, 7, 123));

} // namespace

TEST(SeriesRecord, ReadsBackExactlyWhatItWrote) {
    const SeriesRecord records[] = {
        {{1, 1, 0, 0, 0, 0, 21}, morning, {}},
        // Grades and times that no short decimal holds; the grade as the exercise keeps it.
        {{2, 13, 8, 3, 2, 73.1, double(Real(20.0 * 13 / 25))}, morning, {}},
        {{1, 3, 1, 1, 1, 1.0 / 3, 160.0 / 13}, QDateTime(QDate(2025, 1, 1), QTime(0, 0)), {}},
        {{2, 40, 40, 0, 0, 86399.999, 20},
         morning,
         QStringLiteral("14/12/2024 09:05:07 Orbelune , Avec renversements, Rapidité: 7,3 sec.")},
    };
    for (const SeriesRecord& record : records) {
        const std::optional<SeriesRecord> read = SeriesRecord::read(record.text());
        ASSERT_TRUE(read) << record.text().constData();
        EXPECT_TRUE(same(*read, record)) << record.text().constData();
    }
}

TEST(SeriesRecord, NothingReadFromWhatIsNotAWholeRecord) {
    const QByteArray whole =
        SeriesRecord{{1, 3, 1, 1, 1, 12.5, 20.0 / 3}, morning, QStringLiteral("ligne")}.text();
    ASSERT_TRUE(SeriesRecord::read(whole));
    const struct Case {
        const char* what;
        QByteArray text;
    } cases[] = {
        {"empty", ""},
        {"cut short", whole.chopped(1)},
        {"cut at a line's end", whole.left(whole.indexOf("reflexion"))},
        {"another format", QByteArray(whole).replace("orbelune-series 1", "orbelune-series 2")},
        {"a field twice", whole + "mode=1\n"},
        {"an unknown field", whole + "couleur=bleu\n"},
        {"a line without a value", whole + "mode\n"},
        {"a counter that is no number", QByteArray(whole).replace("justes=1", "justes=1x")},
        {"a negative counter", QByteArray(whole).replace("justes=1", "justes=-1")},
        {"no question", QByteArray(whole).replace("questions=3", "questions=0")},
        {"no such mode", QByteArray(whole).replace("mode=1", "mode=3")},
        {"a time that is no number", QByteArray(whole).replace("reflexion=12.5", "reflexion=")},
        {"no such date", QByteArray(whole).replace("2024-12-14", "2024-13-14")},
        {"a date without its time", QByteArray(whole).replace("T09:05:07.123", "")},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(SeriesRecord::read(c.text)) << c.what;
}
