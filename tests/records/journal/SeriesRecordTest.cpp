// What a series' journal says, as text: read back exactly, and nothing read from a text that is
// not whole.
#include "records/journal/SeriesRecord.h"
#include "exercise/Real.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Turns records into text with text(), reads them back with SeriesRecord::read, and damages good
// texts one way at a time to see them refused. The helper same() judges every successful round
// trip, so a field it left out could be lost in the journal without a test failing. The fixed
// moments, the fixed UUID and withOpenQuestion() supply known values, which the refusal tests then
// find and replace in the text. A replacement that found nothing would leave a readable text, and
// its case would fail rather than pass unnoticed.
bool same(const SeriesRecord& a, const SeriesRecord& b) {
    const SeriesFigures &f = a.figures, &g = b.figures;
    // Doubles are compared with ==, so the text must carry enough digits to give back the very
    // same value. The last change is compared by date and time of day, as its text has no offset.
    // QDateTime's == compares instants only, 09:00 at +1 h being equal to 08:00 UTC, hence the
    // separate checks of offsetFromUtc().
    return f.mode == g.mode && f.questions == g.questions && f.justes == g.justes &&
           f.fausses == g.fausses && f.abandons == g.abandons && f.reflexion == g.reflexion &&
           f.notesur20 == g.notesur20 && f.drill == g.drill &&
           a.lastChange.date() == b.lastChange.date() &&
           a.lastChange.time() == b.lastChange.time() && a.pendingLine == b.pendingLine &&
           a.seriesStart == b.seriesStart && a.seriesId == b.seriesId &&
           a.seriesStart.offsetFromUtc() == b.seriesStart.offsetFromUtc() &&
           a.open.has_value() == b.open.has_value() &&
           (!a.open || (a.open->askedAt == b.open->askedAt &&
                        a.open->askedAt.offsetFromUtc() == b.open->askedAt.offsetFromUtc() &&
                        a.open->mode == b.open->mode && a.open->tonic == b.open->tonic &&
                        a.open->major == b.open->major && a.open->expected == b.open->expected &&
                        a.open->wrongAnswers == b.open->wrongAnswers));
}

const QDateTime morning(QDate(2024, 12, 14), QTime(9, 5, 7, 123));
// Start and question have different offsets, so one cannot stand in for the other: 09:00:00.250 at
// +1 h is 08:00 UTC, and 03:04:05.006 at -5 h is 08:04 UTC, four minutes later.
const QDateTime paris(QDate(2024, 12, 14), QTime(9, 0, 0, 250), QTimeZone(3600));
const QDateTime newYork(QDate(2024, 12, 14), QTime(3, 4, 5, 6), QTimeZone(-5 * 3600));

const QUuid series = QUuid::fromString(u"0b5e7c2a-9d1f-4e8b-a6c3-5f2d8e1b7a94");

// A record of this version: with the series' start, its UUID and its open question.
SeriesRecord withOpenQuestion(QList<int> wrongAnswers) {
    // In order: mode, questions, justes, fausses, abandons, reflexion, notesur20. One right out of
    // three gives 20.0 / 3.
    SeriesRecord record{{2, 3, 1, 2, 0, 14.5, 20.0 / 3}, morning, {}};
    record.seriesStart = paris;
    record.seriesId = series;
    // Button 10 is the highest one: the refusal cases below take 11 as out of range.
    record.open = OpenQuestion{newYork, 2, 54, false, 10, std::move(wrongAnswers)};
    return record;
}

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
        withOpenQuestion({}),
        withOpenQuestion({1, 10, 1}),
        // A drill's name, the mode's name of its line.
        {{1, 2, 2, 0, 0, 9, 20, QStringLiteral("Tons voisins indirects")}, morning, {}},
    };
    // ASSERT stops before *read could dereference an empty optional.
    for (const SeriesRecord& record : records) {
        const std::optional<SeriesRecord> read = SeriesRecord::read(record.text());
        ASSERT_TRUE(read) << record.text().constData();
        EXPECT_TRUE(same(*read, record)) << record.text().constData();
    }
}

// The exercise as it always was, named after its mode, keeps the journal of former versions.
TEST(SeriesRecord, TheDrillIsNamedOnlyWhenItIsNotTheModes) {
    // Mode 2 is itself called Avec renversements, so the name adds nothing and its line is left
    // out.
    const QByteArray standard = SeriesRecord{
        {2, 1, 1, 0, 0, 3, 20, QStringLiteral("Avec renversements")},
        morning,
        {}}.text();
    EXPECT_FALSE(standard.contains("exercice=")) << standard.constData();
    const QByteArray drill =
        SeriesRecord{{1, 1, 1, 0, 0, 3, 20, QStringLiteral("Tempo lent")}, morning, {}}.text();
    // The line breaks on both sides make sure that the name fills a line of its own.
    EXPECT_TRUE(drill.contains("\nexercice=Tempo lent\n")) << drill.constData();
}

TEST(SeriesRecord, NothingReadFromWhatIsNotAWholeRecord) {
    // The figures are picked for the replacements below: justes=1, reflexion=12.5 and a grade
    // starting with 6. each have to occur in the text.
    const QByteArray whole =
        SeriesRecord{{1, 3, 1, 1, 1, 12.5, 20.0 / 3}, morning, QStringLiteral("ligne")}.text();
    // The undamaged text must be readable, or the refusals below would prove nothing.
    ASSERT_TRUE(SeriesRecord::read(whole));
    // Each case spoils one thing. The cut before reflexion leaves only complete lines, so the
    // missing fields alone must cause the refusal. Replacing 6. by 20. gives 20.666..., past the
    // top grade, although exactly 21 is read back in the first test.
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
        // The line made of these would not read back from the results log.
        {"a negative time", QByteArray(whole).replace("reflexion=12.5", "reflexion=-12.5")},
        {"a negative grade", QByteArray(whole).replace("notesur20=6.", "notesur20=-6.")},
        {"a grade past 20", QByteArray(whole).replace("notesur20=6.", "notesur20=20.")},
        // Two lines of the log, once added there.
        {"a line with a CR", QByteArray(whole).replace("ligne=ligne", "ligne=li\rgne")},
        {"a drill's name with a CR", whole + "exercice=Tempo\rlent\n"},
        {"no such date", QByteArray(whole).replace("2024-12-14", "2024-13-14")},
        {"a date without its time", QByteArray(whole).replace("T09:05:07.123", "")},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(SeriesRecord::read(c.text)) << c.what;

    // With 3 and 7 as wrong answers, fausses=3,7 occurs only in the open question; the series' own
    // counter reads fausses=2.
    const QByteArray open = withOpenQuestion({3, 7}).text();
    ASSERT_TRUE(SeriesRecord::read(open));
    // Gives a copy of the text without one field's line. The field must be present: otherwise
    // indexOf gives -1, at becomes 0 and the format's line goes instead.
    const auto without = [&open](const char* field) {
        QByteArray text = open;
        // The line break before and the = after pin the whole name, so that ouverte does not match
        // ouverte.reponse; + 1 steps over that line break.
        const qsizetype at = text.indexOf(QByteArray("\n") + field + '=') + 1;
        // The count takes in the closing line break, so no blank line remains.
        return text.remove(at, text.indexOf('\n', at) + 1 - at);
    };
    const Case openCases[] = {
        {"a start without its offset", QByteArray(open).replace(" 3600\n", "\n")},
        {"a start that is no time", QByteArray(open).replace("debut=2024-12-14", "debut=hier")},
        {"a series that is no UUID", QByteArray(open).replace("serie=0b5e7c2a", "serie=0b5e7c2")},
        {"a series without its UUID", QByteArray(open).replace("serie=0b5e7c2a-9d1f-4e8b-"
                                                               "a6c3-5f2d8e1b7a94",
                                                               "serie=")},
        {"an open question without its button", without("ouverte.reponse")},
        {"an open question without its wrong answers", without("ouverte.fausses")},
        {"an open question's part alone", without("ouverte")},
        {"a wrong answer out of range", QByteArray(open).replace("fausses=3,7", "fausses=3,11")},
        {"a wrong answer that is no number", QByteArray(open).replace("fausses=3,7", "fausses=3,")},
        {"a key that is neither major nor minor", QByteArray(open).replace("majeur=0", "majeur=2")},
    };
    for (const Case& c : openCases)
        EXPECT_FALSE(SeriesRecord::read(c.text)) << c.what << "\n" << c.text.constData();
}

// A journal of a former version, without the start, the open question or the series' UUID, is
// read as before; so is one with the start and the open question but no UUID.
TEST(SeriesRecord, JournalsOfTheFormerVersionAreReadAsBefore) {
    // Written out by hand rather than by text(), so a change of the writer cannot alter what is
    // tested. The grade's 16 digits read back as exactly 20.0 / 3.
    const QByteArray former = "orbelune-series 1\nmode=2\nquestions=4\njustes=2\nfausses=3\n"
                              "abandons=1\nreflexion=20.5\nnotesur20=6.666666666666667\n"
                              "changement=2024-12-14T09:05:07.123\n";
    const std::optional<SeriesRecord> read = SeriesRecord::read(former);
    ASSERT_TRUE(read);
    EXPECT_TRUE(same(*read, SeriesRecord{{2, 4, 2, 3, 1, 20.5, 20.0 / 3}, morning, {}}));
    // Absent fields give an invalid start, no question and a null UUID, not a refusal.
    EXPECT_FALSE(read->seriesStart.isValid());
    EXPECT_FALSE(read->open);
    EXPECT_TRUE(read->seriesId.isNull());

    SeriesRecord unnamed = withOpenQuestion({3});
    // A null UUID is written as no line at all, since an empty serie= is refused above.
    unnamed.seriesId = QUuid();
    const QByteArray text = unnamed.text();
    EXPECT_FALSE(text.contains("serie=")) << text.constData();
    const std::optional<SeriesRecord> readUnnamed = SeriesRecord::read(text);
    ASSERT_TRUE(readUnnamed);
    EXPECT_TRUE(same(*readUnnamed, unnamed));
}
