// The series of the results log: lines in the regional formats that wrote them, the numbers cut
// to a few characters, day and month told apart, and the lines that are not series lines.
#include "records/log/ResultsLogReader.h"

#include "host/Error.h"
#include "host/RegionalFormats.h"
#include "tests/support/FileBytes.h"
#include "tests/support/Rig.h"
#include "tests/support/TestLocales.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The comma is both the field separator and the decimal mark in this tail, so 7,3 has to come out
// as the one number 7.3, and 12,30 as 12.3.
const QString after = QStringLiteral(
    " Orbelune , Accords fondamentaux, Questions: 10, Justes: 8, Fausses: 3, Abandons: 2, "
    "Rapidité: 7,3 sec., Note: 12,30");

// Flattens a summary into one string, so that a single comparison covers its figures and a failure
// prints them together. A summary not marked as from the log gets a suffix, so the expected texts,
// which lack it, check that flag too. The drill's name is not printed: a test that needs it must
// compare it apart.
QString describe(const std::optional<SeriesSummary>& s) {
    if (!s)
        return QStringLiteral("<none>");
    return QStringLiteral("%1 mode %2 %3/%4/%5/%6 %7 s %8%9")
        .arg(s->endedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        .arg(s->mode)
        .arg(s->questions)
        .arg(s->right)
        .arg(s->wrong)
        .arg(s->abandons)
        .arg(s->reflectionSeconds)
        .arg(s->grade ? QString::number(*s->grade) : QStringLiteral("-"))
        .arg(s->fromLog ? QString() : QStringLiteral(" (not from the log)"));
}

} // namespace

// The figures expected are the same for each case, so a date or time read too short or too long
// would spoil them. On the twelve-hour clock 12:30 AM is 00:30 and 12:30 PM stays 12:30, while
// 09:05:07 PM becomes 21:05:07.
TEST(ResultsLogReader, DatesTimesAndNumbersOfTheRegionalFormats) {
    const struct Case {
        QString dateTime;
        QString expected; // the date-time read; the figures of `after`
    } cases[] = {
        {"14/12/2024 09:05:07", "2024-12-14 09:05:07"},
        {"12/14/2024 09:05:07 PM", "2024-12-14 21:05:07"},
        {"12/14/2024 12:30:00 AM", "2024-12-14 00:30:00"},
        {"12/14/2024 12:30:00 PM", "2024-12-14 12:30:00"},
        {"12/14/2024 09:05:07 p.m.", "2024-12-14 21:05:07"},
        {"12/14/24 09:05:07", "2024-12-14 09:05:07"},
        {"14/12/24 23:59:59", "2024-12-14 23:59:59"},
        {"2024-12-14 09:05:07", "2024-12-14 09:05:07"},
        {"14.12.2024 09:05:07", "2024-12-14 09:05:07"},
        {"14.12.2024 9.05.07", "2024-12-14 09:05:07"},
        {"2024. 12. 14. 9:05:07", "2024-12-14 09:05:07"},
        {"2024?12?14? 09?05?07?", "2024-12-14 09:05:07"},
        {"14-12-2024 09:05", "2024-12-14 09:05:00"},
        // Written at midnight exactly: the date alone.
        {"14/12/2024", "2024-12-14 00:00:00"},
        {"29/02/2024 10:00:00", "2024-02-29 10:00:00"},
    };
    // Day first is only a preference here: 12/14/2024 still reads as 14 December, because no month
    // is 14.
    const ResultsLogReader reader(DateOrder::DayMonthYear);
    for (const auto& c : cases)
        EXPECT_EQ(describe(reader.series(c.dateTime + after)),
                  c.expected + QStringLiteral(" mode 1 10/8/3/2 7.3 s 12.3"))
            << c.dateTime.toStdString();
}

// A decimal mark with no digit behind it is dropped (123, reads as 123), and so is an exponent
// without its digits (1,5E reads as 1.5), while 5E-5 is complete and keeps its value. The counts
// are not weighed against each other: 41 wrong answers for 7 questions are read as written.
TEST(ResultsLogReader, FiguresCutNotRoundedWithEitherSeparator) {
    const struct Case {
        QString tail;
        QString expected;
    } cases[] = {
        {"Avec renversements, Questions: 3, Justes: 1, Fausses: 0, Abandons: 2, "
         "Rapidité: 123, sec., Pas de notation",
         "mode 2 3/1/0/2 123 s -"},
        {"Accords fondamentaux, Questions: 20, Justes: 20, Fausses: 0, Abandons: 0, "
         "Rapidité: 6.35 sec., Note: 6.666",
         "mode 1 20/20/0/0 6.35 s 6.666"},
        {"Accords fondamentaux, Questions: 1, Justes: 1, Fausses: 0, Abandons: 0, "
         "Rapidité: 0 sec., Note: 20",
         "mode 1 1/1/0/0 0 s 20"},
        {"Accords fondamentaux, Questions: 7, Justes: 0, Fausses: 41, Abandons: 7, "
         "Rapidité: 2345 sec., Note: 0",
         "mode 1 7/0/41/7 2345 s 0"},
        {"Accords fondamentaux, Questions: 2, Justes: 1, Fausses: 0, Abandons: 1, "
         "Rapidité: 5E-5 sec., Note: 1,5E",
         "mode 1 2/1/0/1 5e-05 s 1.5"},
    };
    const ResultsLogReader reader(DateOrder::DayMonthYear);
    for (const auto& c : cases)
        EXPECT_EQ(
            describe(reader.series(QStringLiteral("14/12/2024 09:05:07 Orbelune , ") + c.tail)),
            QStringLiteral("2024-12-14 09:05:07 ") + c.expected)
            << c.tail.toStdString();
}

TEST(ResultsLogReader, DayAndMonthThatCouldBeSwappedFollowThePreferredOrder) {
    const struct Case {
        QString date;
        // With no preference given, 05/06/2024 is expected day first, as 5 June.
        std::optional<DateOrder> preferred;
        QString expected;
    } cases[] = {
        {"05/06/2024", DateOrder::DayMonthYear, "2024-06-05"},
        {"05/06/2024", DateOrder::MonthDayYear, "2024-05-06"},
        {"05/06/2024", std::nullopt, "2024-06-05"},
        // A four-digit year in front is the year, whatever the order preferred.
        {"2024-05-06", DateOrder::DayMonthYear, "2024-05-06"},
        {"05/06/07", DateOrder::YearMonthDay, "2005-06-07"},
        {"05/06/07", DateOrder::DayMonthYear, "2007-06-05"},
        // A day past 12 settles it against the preference.
        {"06/13/2024", DateOrder::DayMonthYear, "2024-06-13"},
        {"13/06/2024", DateOrder::MonthDayYear, "2024-06-13"},
    };
    for (const auto& c : cases) {
        const ResultsLogReader reader(c.preferred);
        const auto s = reader.series(c.date + QStringLiteral(" 10:00:00") + after);
        EXPECT_EQ(s ? s->endedAt.date().toString(Qt::ISODate) : QStringLiteral("<none>"),
                  c.expected)
            << c.date.toStdString();
    }
}

TEST(ResultsLogReader, LinesThatAreNotSeriesAreCountedAndLeftOut) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Résultats.txt"));
    // The bytes are Windows-1252, where E9 is é. A hex escape runs on over every hex digit that
    // follows it, so it can stand before an s or a colon, but before a letter from a to f the
    // literal would have to be split. The long name is Accords parfaits six times with five
    // spaces, 6 × 16 + 5 = 101 characters, one past the limit. 2147483648 is 2^31, one past the
    // largest 32-bit int, and a grade of 320 digits is past the double's maximum of about 1.8E308.
    writeBytes(path, "R\xE9sultat des tests\r\n"
                     "14/12/2024 09:05:07 Orbelune , Accords fondamentaux, Questions: 10, "
                     "Justes: 8, Fausses: 3, Abandons: 2, Rapidit\xE9: 7,3 sec., Note: 12,30\r\n"
                     "\r\n"
                     "n'importe quoi\r\n"
                     // The day cannot be 32, nor the month 13.
                     "32/12/2024 09:05:07 Orbelune , Accords fondamentaux, Questions: 1, "
                     "Justes: 1, Fausses: 0, Abandons: 0, Rapidit\xE9: 3 sec., Note: 20\r\n"
                     "13/13/2024 09:05:07 Orbelune , Accords fondamentaux, Questions: 1, "
                     "Justes: 1, Fausses: 0, Abandons: 0, Rapidit\xE9: 3 sec., Note: 20\r\n"
                     // 13 PM, a name that is neither a mode's nor a drill's (longer than 100
                     // characters), a number that is not one, a field cut.
                     "12/14/2024 13:05:07 PM Orbelune , Accords fondamentaux, Questions: 1, "
                     "Justes: 1, Fausses: 0, Abandons: 0, Rapidit\xE9: 3 sec., Note: 20\r\n"
                     "14/12/2024 09:05:07 Orbelune , Accords parfaits Accords parfaits Accords "
                     "parfaits Accords parfaits Accords parfaits Accords parfaits, Questions: 1, "
                     "Justes: 1, Fausses: 0, Abandons: 0, Rapidit\xE9: 3 sec., Note: 20\r\n"
                     "14/12/2024 09:05:07 Orbelune , Accords fondamentaux, Questions: 1, "
                     "Justes: 1, Fausses: 0, Abandons: 0, Rapidit\xE9: 3 sec., Note: vingt\r\n"
                     "14/12/2024 09:05:07 Orbelune , Accords fondamentaux, Questions: 1, "
                     "Justes: 1, Fausses: 0, Abandons: 0, Rapidit\xE9: 3 sec.\r\n"
                     // A time and a grade past what a double holds, a count past an int.
                     "14/12/2024 09:05:07 Orbelune , Accords fondamentaux, Questions: 1, "
                     "Justes: 1, Fausses: 0, Abandons: 0, Rapidit\xE9: 1E400 sec., Note: 2\r\n"
                     "14/12/2024 09:05:07 Orbelune , Accords fondamentaux, Questions: 1, "
                     "Justes: 1, Fausses: 0, Abandons: 0, Rapidit\xE9: 3 sec., Note: "
                     "1,5E99999999999\r\n"
                     "14/12/2024 09:05:07 Orbelune , Accords fondamentaux, Questions: 1, "
                     "Justes: 1, Fausses: 0, Abandons: 0, Rapidit\xE9: 3 sec., Note: "
                     "1797693134862315708145274237317043567981" // 40 digits, then 280 more
                     "0000000000000000000000000000000000000000000000000000000000000000000000"
                     "0000000000000000000000000000000000000000000000000000000000000000000000"
                     "0000000000000000000000000000000000000000000000000000000000000000000000"
                     "0000000000000000000000000000000000000000000000000000000000000000000000\r\n"
                     "14/12/2024 09:05:07 Orbelune , Accords fondamentaux, Questions: "
                     "2147483648, Justes: 1, Fausses: 0, Abandons: 0, Rapidit\xE9: 3 sec., "
                     "Pas de notation\r\n"
                     // A lone CR ends a line as well; the last line has no break.
                     "Note: 12\r"
                     "15/12/2024 Orbelune , Avec renversements, Questions: 2, Justes: 2, "
                     "Fausses: 0, Abandons: 0, Rapidit\xE9: 4 sec., Pas de notation");
    const LoggedSeries logged = ResultsLogReader(DateOrder::DayMonthYear).read(path);
    // An assertion that ends the test, since the lines below index both entries.
    ASSERT_EQ(logged.series.size(), 2);
    EXPECT_EQ(describe(logged.series[0]),
              QStringLiteral("2024-12-14 09:05:07 mode 1 10/8/3/2 7.3 s 12.3"));
    // The date without a time reads as midnight, and Pas de notation leaves the grade unset,
    // printed as a dash.
    EXPECT_EQ(describe(logged.series[1]),
              QStringLiteral("2024-12-15 00:00:00 mode 2 2/2/0/0 4 s -"));
    // The stray text, two impossible dates, 13 PM, the long name, vingt, the cut field, 1E400, the
    // huge exponent, the 320 digits, the count past an int and the lone Note: 12 make twelve. The
    // title and the blank line are in neither count. A line added to the log above changes this
    // number.
    EXPECT_EQ(logged.skipped, 12);
}

// Where the mode's name stands, a series played in a drill has the drill's name: read back as
// that drill, of the root position's mode, since the name does not say its tables. The modes'
// names are the exercise as it always was; a name a drill may not have is no series.
TEST(ResultsLogReader, ADrillsNameStandsWhereTheModesName) {
    // 96 letters and an ending of 4 characters make exactly 100, the longest name accepted; the
    // case with one more x is refused. The distinct ending would show a name cut short.
    const QString hundred = QString(96, u'x') + QStringLiteral(" fin");
    const struct {
        const char* name;
        QString named;
        // An empty string differs from none: it stands for a series played in one of the two
        // modes, which reads back without a drill's name.
        std::optional<QString> drill; // none: not a series line
        int mode;
    } cases[] = {
        {"an installed drill", QStringLiteral("Tons voisins directs"),
         QStringLiteral("Tons voisins directs"), 1},
        {"a teacher's, accented", QStringLiteral("Relatifs lents – 2ᵉ niveau"),
         QStringLiteral("Relatifs lents – 2ᵉ niveau"), 1},
        {"spaced around", QStringLiteral("   Tempo lent  "), QStringLiteral("Tempo lent"), 1},
        {"100 characters", hundred, hundred, 1},
        {"mode 1", QStringLiteral("Accords fondamentaux"), QString(), 1},
        {"mode 2", QStringLiteral("Avec renversements"), QString(), 2},
        {"101 characters", hundred + u'x', std::nullopt, 0},
        {"a control character", QStringLiteral("Tons\u0001voisins"), std::nullopt, 0},
        {"blank", QStringLiteral("   "), std::nullopt, 0},
    };
    const ResultsLogReader reader(DateOrder::DayMonthYear);
    for (const auto& c : cases) {
        // No space follows the comma after Orbelune, so each name reaches the reader just as its
        // case gives it. The one with spaces around it has to come back trimmed.
        const std::optional<SeriesSummary> s =
            reader.series(QStringLiteral("14/12/2024 09:05:07 Orbelune ,") + c.named +
                          QStringLiteral(", Questions: 12, Justes: 12, Fausses: 1, Abandons: 0, "
                                         "Rapidité: 4,5 sec., Note: 18,46"));
        // Past this check both optionals are set or both are empty, so a refused line can be left
        // at the next step and the dereference of the expected drill is valid.
        ASSERT_EQ(s.has_value(), c.drill.has_value()) << c.name;
        if (!s)
            continue;
        EXPECT_EQ(s->drill, *c.drill) << c.name;
        EXPECT_EQ(s->mode, c.mode) << c.name;
        EXPECT_EQ(describe(s),
                  QStringLiteral("2024-12-14 09:05:07 mode %1 12/12/1/0 4.5 s 18.46").arg(c.mode))
            << c.name;
    }

    // What the exercise writes for a series of a drill reads back with its name, in
    // Windows-1252.
    Rig rig(1, QStringLiteral(","));
    rig.started();
    auto& state = rig.state();
    // The en dash and the é both exist in Windows-1252, so the name can come back from the file
    // unchanged.
    state.drill.name = QStringLiteral("Tons voisins directs – révision");
    state.questions = 3;
    state.justes = 3;
    // This is the total for the series: 9 seconds over 3 questions read back as 3 seconds a
    // question.
    state.reflexion = 9;
    state.notesur20 = 20;
    // The clock has to be set before the series is saved, since the saved line takes its date and
    // time from it.
    rig.clock.set(QDateTime(QDate(2024, 12, 14), QTime(9, 5, 7)));
    rig.exercise.Sauveresul();
    const LoggedSeries logged = reader.read(rig.log.path());
    ASSERT_EQ(logged.series.size(), 1);
    EXPECT_EQ(logged.skipped, 0);
    EXPECT_EQ(logged.series[0].drill, QStringLiteral("Tons voisins directs – révision"));
    EXPECT_EQ(describe(logged.series[0]),
              QStringLiteral("2024-12-14 09:05:07 mode 1 3/3/0/0 3 s 20"));
}

// Past a cap, the newest series lines are kept, in the order of the lines; the unreadable
// lines are counted over the whole log, the series left out too.
TEST(ResultsLogReader, PastACapTheNewestSeriesAreKeptAndTheOthersCounted) {
    // The log gets nine series, with an unreadable line after days 3, 6 and 9. As the last line is
    // itself unreadable, a cap of 1 has to count series and not lines to keep day 09.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Résultats.txt"));
    QByteArray bytes = "R\xE9sultat des tests\r\n";
    for (int day = 1; day <= 9; ++day) {
        // The leading zero is fixed text, which gives a valid day only while the days stay below
        // 10. They rise with the lines, so the day alone tells which series were kept and in what
        // order.
        bytes += "0" + QByteArray::number(day) +
                 "/12/2024 09:05:07 Orbelune , Accords fondamentaux, Questions: 10, Justes: 8, "
                 "Fausses: 3, Abandons: 2, Rapidit\xE9: 7,3 sec., Note: 12,30\r\n";
        if (day % 3 == 0)
            bytes += "illisible\r\n";
    }
    writeBytes(path, bytes);
    const struct {
        const char* label;
        qsizetype kept;
        QStringList days;
        // Series kept and series left out add up to the nine logged: 2 + 7, 1 + 8, 9 + 0. A cap of
        // 100 also keeps nine and leaves out none.
        qint64 leftOut;
    } cases[] = {
        {"fewer kept than logged", 2, {"08", "09"}, 7},
        {"one", 1, {"09"}, 8},
        {"as many as logged", 9, {"01", "02", "03", "04", "05", "06", "07", "08", "09"}, 0},
        {"more than logged", 100, {"01", "02", "03", "04", "05", "06", "07", "08", "09"}, 0},
    };
    for (const auto& c : cases) {
        const LoggedSeries logged =
            ResultsLogReader(DateOrder::DayMonthYear).readLast(path, c.kept);
        QStringList days;
        for (const SeriesSummary& s : logged.series)
            days += s.endedAt.toString(QStringLiteral("dd"));
        EXPECT_EQ(days, c.days) << c.label;
        EXPECT_EQ(logged.leftOut, c.leftOut) << c.label;
        // The cap does not touch this count: with one series kept, the unreadable lines after days
        // 3 and 6 come before it and are still counted.
        EXPECT_EQ(logged.skipped, 3) << c.label;
    }
}

TEST(ResultsLogReader, MissingLogHoldsNoSeriesAndAFolderInItsPlaceCannotBeRead) {
    QTemporaryDir folder;
    // The file was never created in the folder. That reads as an empty log and not as an error,
    // whereas a path that exists but is a folder throws.
    const LoggedSeries none = ResultsLogReader().read(folder.filePath(QStringLiteral("absent")));
    EXPECT_TRUE(none.series.isEmpty());
    EXPECT_EQ(none.skipped, 0);
    EXPECT_THROW(ResultsLogReader().read(folder.path()), Error);
}

TEST(ResultsLogReader, ReadsBackWhatTheExerciseWroteInEachLocale) {
    // 6 May: day and month could be swapped, and the locale's own order settles it.
    const struct Case {
        const char* locale;
        std::optional<DateOrder> order;
    } cases[] = {
        {"C", DateOrder::MonthDayYear},
        {"fr_FR.UTF-8", DateOrder::DayMonthYear},
        {"en_US.UTF-8", DateOrder::MonthDayYear},
        {"ja_JP.UTF-8", DateOrder::YearMonthDay},
    };
    // Midnight is logged as the date alone. 00:30:01 and 12:00:59 both have the hour 12 on a
    // twelve-hour clock, so only AM and PM tell them apart.
    const QTime times[] = {QTime(21, 5, 7), QTime(0, 0), QTime(0, 30, 1), QTime(12, 0, 59)};
    for (const auto& c : cases) {
        const QString locale = QString::fromLatin1(c.locale);
        // The C locale is built in and need not be made. One that cannot be made is recorded as a
        // failure, and the remaining locales still run.
        if (locale != u"C" && !TestLocales::make(locale)) {
            ADD_FAILURE() << "localedef cannot make " << c.locale;
            continue;
        }
        const TestLocales::Use use(locale);
        // Checked before the round trip because the dates depend on it: 05/06/2024 is 6 May with
        // the month first, but would be 5 June with the day first.
        EXPECT_EQ(shortDateOrder(), c.order) << c.locale;

        Rig rig(1, RegionalFormats::decimalSeparator());
        rig.started();
        auto& s = rig.state();
        s.drill = Drill::standard(ChordTables::Inversions);
        s.questions = 13;
        s.justes = 8;
        s.fausses = 5;
        s.abandons = 2;
        s.reflexion = 160;        // 12.307… seconds a question, cut to "12,3"
        s.notesur20 = 160.0 / 15; // 10.666…, cut to "10,66"
        for (const QTime& time : times) {
            rig.clock.set(QDateTime(QDate(2024, 5, 6), time));
            rig.exercise.Sauveresul();
        }

        // No order is passed to the reader, so it has to settle day and month by itself. The four
        // lines are expected in the order they were saved, which lets the loop below match them to
        // the times by index.
        const LoggedSeries logged = ResultsLogReader().read(rig.log.path());
        EXPECT_EQ(logged.skipped, 0) << c.locale;
        ASSERT_EQ(logged.series.size(), std::size(times)) << c.locale;
        for (std::size_t i = 0; i < std::size(times); ++i) {
            const SeriesSummary& read = logged.series[i];
            EXPECT_EQ(read.endedAt, QDateTime(QDate(2024, 5, 6), times[i])) << c.locale;
            // Drops the first two words, the date and the time, which the line above has compared.
            // A grade rounded instead of cut would read 10.67 here.
            EXPECT_EQ(describe(read).section(u' ', 2),
                      QStringLiteral("mode 2 13/8/5/2 12.3 s 10.66"))
                << c.locale;
        }
    }
}
