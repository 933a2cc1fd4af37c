// The end of a series: the results line, the four handlers that write it, and what a failed
// save leaves.
#include "host/Error.h"
#include "host/RegionalFormats.h"
#include "tests/support/FileBytes.h"
#include "tests/support/Rig.h"
#include "tests/support/TestLocales.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Filled by position in the tests below, so the order of the fields matters: {1, 10, 8, 3, 2, 73,
// 160.0 / 13} is mode 1, 10 questions, 8 justes, 3 fausses, 2 abandons.
struct Played {
    int mode, questions, justes, fausses, abandons;
    double reflexion, notesur20;
};

// Writes the counters straight into the state without asking a question, so a test can pair any
// grade with any counters. The whole drill is replaced, not just its tables; rang, encours and
// ordre are not set here.
void play(Rig& rig, const Played& p) {
    auto& s = rig.state();
    s.drill = Drill::standard(chordTablesOf(p.mode));
    s.questions = p.questions;
    s.justes = p.justes;
    s.fausses = p.fausses;
    s.abandons = p.abandons;
    s.reflexion = p.reflexion;
    s.notesur20 = p.notesur20;
}

// What a failed save must leave untouched.
QString snapshot(const ExerciseState& s) {
    // The doubles are printed with 17 significant digits, enough to tell any two different doubles
    // apart, so the slightest change to the grade or the time shows in the comparison.
    QString text = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
                       .arg(static_cast<int>(s.drill.tables))
                       .arg(s.questions)
                       .arg(s.justes)
                       .arg(s.fausses)
                       .arg(s.abandons)
                       .arg(s.rang)
                       .arg(s.encours)
                       .arg(double(s.notesur20), 0, 'g', 17)
                       .arg(double(s.reflexion), 0, 'g', 17);
    for (int slot = 1; slot <= 40; ++slot)
        text += u' ' + QString::number(s.ordre[slot]);
    return text;
}

// The results line of a series played in mode 1, after its date-time text.
QByteArray afterDateTime(int questions, int justes, int fausses, int abandons,
                         const QByteArray& average, const QByteArray& grade) {
    // The expected bytes are Windows-1252, where é is the single byte E9. The grade brings its own
    // leading comma because its text is either ", Note: ..." or ", Pas de notation".
    return " Orbelune , Accords fondamentaux, Questions: " + QByteArray::number(questions) +
           ", Justes: " + QByteArray::number(justes) + ", Fausses: " + QByteArray::number(fausses) +
           ", Abandons: " + QByteArray::number(abandons) + ", Rapidit\xE9: " + average + " sec." +
           grade + "\r\n";
}

struct SeriesEnd : ::testing::Test {
    SeriesEnd() { rig.started(); }
    QByteArray logged() const { return bytesOf(rig.log.path()); }
    void run(const char* control) { rig.click(control); }

    // Declared before the rig so that the locale is in force while the rig is built and until it
    // is destroyed. The rig's comma is given apart from the locale, hence dates such as 12/14/24
    // beside decimals such as 6,35.
    TestLocales::Use posix{QStringLiteral("C")};
    Rig rig{1, QStringLiteral(",")};
};

} // namespace

TEST(SeriesEndWorkedExample, FrenchSettingsGiveExactlyTheDescribedLine) {
    if (!TestLocales::make(QStringLiteral("fr_FR.UTF-8")))
        GTEST_SKIP() << "localedef cannot make fr_FR.UTF-8";
    // Must come before the rig: the separator handed to it is read from the settings in force at
    // that moment.
    TestLocales::Use fr(QStringLiteral("fr_FR.UTF-8"));
    Rig rig(1, RegionalFormats::decimalSeparator());
    rig.started();
    rig.clock.set(QDateTime(QDate(2024, 12, 14), QTime(9, 5, 7)));
    play(rig, {1, 10, 8, 3, 2, 73, 160.0 / 13});
    rig.click("Barmezro1");
    EXPECT_EQ(bytesOf(rig.log.path()),
              headerLine + "14/12/2024 09:05:07 Orbelune , Accords fondamentaux, Questions: 10, "
                           "Justes: 8, Fausses: 3, Abandons: 2, Rapidit\xE9: 7,3 sec., "
                           "Note: 12,30\r\n");
}

TEST(SeriesEndDateTime, RegionalDateAndTimeOfTheMomentOfWriting) {
    const struct Case {
        const char* locale;
        QTime time;
        QByteArray dateTime;
    } cases[] = {
        {"C", QTime(9, 5, 7), "12/14/24 09:05:07"},
        {"C", QTime(0, 0, 0, 500), "12/14/24"}, // midnight to the second: the date alone
        {"C", QTime(0, 0, 1), "12/14/24 00:00:01"},
        {"en_US.UTF-8", QTime(21, 5, 7), "12/14/2024 09:05:07 PM"},
        {"fr_FR.UTF-8", QTime(0, 0), "14/12/2024"},
        // What Windows-1252 cannot hold becomes "?".
        {"ja_JP.UTF-8", QTime(9, 5, 7), "2024?12?14? 09?05?07?"},
    };
    for (const auto& c : cases) {
        const QString locale = QString::fromLatin1(c.locale);
        if (locale != u"C" && !TestLocales::make(locale)) {
            ADD_FAILURE() << "localedef cannot make " << c.locale;
            continue;
        }
        Rig rig;
        rig.started();
        play(rig, {1, 1, 1, 0, 0, 4, 20});
        // The settings in force when the line is written, not at start-up.
        TestLocales::Use use(locale);
        rig.clock.set(QDateTime(QDate(2024, 12, 14), c.time));
        rig.exercise.Sauveresul();
        EXPECT_EQ(bytesOf(rig.log.path()),
                  headerLine + c.dateTime + afterDateTime(1, 1, 0, 0, "4", ", Note: 20"))
            << c.locale;
    }
}

// The average, reflexion divided by questions, keeps its first four characters and the grade its
// first five, separator included: 20/3 gives "6,66" as an average and "6,666" as a grade, and
// 2469/20 = 123.45 leaves "123," with its bare comma. A grade of 21 is written as "Pas de
// notation".
TEST_F(SeriesEnd, AverageAndGradeCutNotRounded) {
    const struct Case {
        double reflexion;
        int questions;
        double grade;
        QByteArray average, gradeText;
    } cases[] = {
        {0, 1, 0, "0", ", Note: 0"},
        {3, 1, 3, "3", ", Note: 3"},
        {127, 20, 12.5, "6,35", ", Note: 12,5"},
        {25, 2, 20, "12,5", ", Note: 20"},
        {20, 1, 20.0 / 3, "20", ", Note: 6,666"},
        {20, 3, 160.0 / 13, "6,66", ", Note: 12,30"},
        {160, 13, 123.45, "12,3", ", Note: 123,4"},
        {2469, 20, 2345.6, "123,", ", Note: 2345,"},
        {11728, 5, 21, "2345", ", Pas de notation"},
        // The stored grade lies just below 10.4.
        {0, 25, 20.0 * 13 / 25, "0", ", Note: 10,39"},
        {-25, 2, 20, "-12,", ", Note: 20"},
    };
    // The cases share one file, so the expected text grows by a line per case under a single
    // header, which also shows that a save keeps the lines already there.
    QByteArray expected = headerLine;
    for (const auto& c : cases) {
        play(rig, {1, c.questions, 0, 0, 0, c.reflexion, c.grade});
        rig.exercise.Sauveresul();
        expected +=
            "12/14/24 09:00:00" + afterDateTime(c.questions, 0, 0, 0, c.average, c.gradeText);
        EXPECT_EQ(logged(), expected) << c.average.constData();
    }
}

// The line carries the mode before the click while the state holds the mode after it, which fixes
// the order: save first, then change. From mode 1, avecrenversements writes "Accords fondamentaux"
// yet leaves the tables of mode 2.
TEST(SeriesEndHandlers, EachSavesTheSeriesAsPlayedBeforeItChangesAnything) {
    TestLocales::Use posix(QStringLiteral("C"));
    const struct Case {
        const char* control;
        int modeBefore;
        QByteArray modeText; // in the line
        int modeAfter;
        const char* label1; // written after the save, or none
        bool reset, closed;
    } cases[] = {
        {"fondamentaux", 2, ", Avec renversements", 1, "Accords fondamentaux", true, false},
        {"fondamentaux", 1, ", Accords fondamentaux", 1, "Accords fondamentaux", true, false},
        {"avecrenversements", 1, ", Accords fondamentaux", 2, "Avec renversements", true, false},
        {"Barmezro1", 2, ", Avec renversements", 2, nullptr, true, false},
        {"BitBtn5", 2, ", Avec renversements", 2, nullptr, false, true},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.started();
        play(rig, {c.modeBefore, 4, 2, 3, 1, 30, 10});
        rig.click(c.control);
        EXPECT_EQ(bytesOf(rig.log.path()),
                  headerLine + "12/14/24 09:00:00 Orbelune " + c.modeText +
                      ", Questions: 4, Justes: 2, Fausses: 3, Abandons: 1, Rapidit\xE9: 7.5 "
                      "sec., Note: 10\r\n")
            << c.control;
        EXPECT_EQ(rig.state().drill.tables, chordTablesOf(c.modeAfter)) << c.control;
        EXPECT_EQ(rig.window.events().contains(
                      QStringLiteral("text Label1 \"%1\"").arg(QString::fromLatin1(c.label1))),
                  c.label1 != nullptr)
            << c.control;
        EXPECT_EQ(rig.state().questions, c.reset ? 0 : 4) << c.control;
        EXPECT_EQ(rig.window.events().contains(QStringLiteral("text Label3 \"Questions: 0\"")),
                  c.reset)
            << c.control;
        EXPECT_EQ(rig.window.closed(), c.closed) << c.control;
    }
}

// One rig goes through the four controls, and their order matters: avecrenversements comes after
// fondamentaux, so its mode is the one found at the end, and BitBtn5 comes last because it closes
// the window.
TEST_F(SeriesEnd, SeriesWithoutQuestionLeavesNoLineButEndsAllTheSame) {
    for (const char* control : {"fondamentaux", "avecrenversements", "Barmezro1", "BitBtn5"}) {
        run(control);
        EXPECT_FALSE(QDir(rig.log.path()).exists()) << control;
        EXPECT_FALSE(QFile::exists(rig.log.path())) << control;
    }
    EXPECT_EQ(rig.state().drill.tables, ChordTables::Inversions);
    EXPECT_TRUE(rig.window.closed());
}

// The first click ends an empty series and writes nothing; BitBtn1 then asks the question. Left
// open, it counts in questions but not in abandons, and the average is 0/1 = 0.
TEST_F(SeriesEnd, OneQuestionAskedAndLeftOpenIsSavedWithoutGrade) {
    run("Barmezro1");
    run("BitBtn1");
    run("BitBtn5");
    const QByteArray bytes = logged();
    // Asking a question moves the simulated clock on, so the seconds are left out of the
    // comparison.
    ASSERT_TRUE(bytes.startsWith(headerLine + "12/14/24 09:00:"));
    EXPECT_TRUE(bytes.endsWith(afterDateTime(1, 0, 0, 0, "0", ", Pas de notation")));
    EXPECT_TRUE(rig.window.closed());
}

TEST(SeriesEndHandlers, FailedSaveStopsTheHandlerAndAllStaysAsItWas) {
    TestLocales::Use posix(QStringLiteral("C"));
    for (const char* control : {"fondamentaux", "avecrenversements", "Barmezro1", "BitBtn5"}) {
        Rig rig;
        rig.started();
        // Leaves a question open, so the snapshot covers a series in progress and not just the
        // reset state. It must come before play, which then overwrites the counters.
        rig.exercise.BitBtn1Click();
        play(rig, {2, 3, 1, 1, 1, 12, 20.0 / 3});
        const QString before = snapshot(rig.state());
        // A folder in the file's place: the file cannot be created.
        QDir().mkpath(rig.log.path());
        // Drops what the set-up wrote, so that an empty list afterwards means the failed handler
        // wrote nothing to the window.
        rig.window.clear();

        QString message;
        try {
            rig.click(control);
        } catch (const Error& e) {
            message = e.message();
        }
        EXPECT_EQ(message, QStringLiteral("Ne peut créer le fichier ") + rig.log.path()) << control;
        EXPECT_EQ(snapshot(rig.state()), before) << control;
        EXPECT_TRUE(rig.window.events().isEmpty()) << control;
        EXPECT_FALSE(rig.window.closed()) << control;

        // A later end of the series tries again with the counters as they are then.
        QDir().rmdir(rig.log.path());
        // The same control now succeeds with the counters kept: 12/3 = 4, and 20/3 cut to 6.666.
        // The line names mode 2 even for fondamentaux, because the save comes before the mode
        // changes.
        rig.click(control);
        EXPECT_TRUE(bytesOf(rig.log.path())
                        .endsWith(", Avec renversements, Questions: 3, Justes: 1, Fausses: 1, "
                                  "Abandons: 1, Rapidit\xE9: 4 sec., Note: 6.666\r\n"))
            << control;
    }
}
