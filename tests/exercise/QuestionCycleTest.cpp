/*
 * Runs the exercise through whole questions on a simulated clock and checks its state, labels and
 * recorded notes. The fixture starts a rig and fixes the order of answers, so that each test knows
 * what will be asked. A question opens with ask(), which plays the cadence and so advances the
 * clock; right() or an abandon closes it, while wrong() leaves it open. Times are counted from the
 * end of the cadence, so tests move the clock between asking and answering.
 */
#include "tests/support/Rig.h"

#include <gtest/gtest.h>

using Event = MidiRecorder::Event;

namespace {

// A started exercise with a known question order.
struct Cycle : ::testing::Test {
    Cycle() {
        rig.started();
        setOrder({3, 7, 1, 10, 2, 4, 5, 6, 8, 9});
    }
    // The state numbers its slots from 1, the given list from 0.
    void setOrder(std::vector<int> order) {
        for (int p = 1; p <= 10; ++p)
            rig.state().ordre[p] = order[p - 1];
    }
    // Asks the next question; returns the time at which the cadence ended.
    QDateTime ask() {
        rig.exercise.BitBtn1Click();
        return rig.clock.localNow();
    }
    // Gives the next answer, from 10 back to 1 (3 becomes 4, 10 becomes 1), so it stays within 1
    // to 10 and is never the right one.
    void wrong() { rig.exercise.jugement(rig.state().reponse % 10 + 1); }
    void right() { rig.exercise.jugement(rig.state().reponse); }
    QString label(const char* name) { return rig.window.text(QString::fromLatin1(name)); }
    bool shown(const char* name) { return rig.window.isShown(QString::fromLatin1(name)); }
    std::vector<int> notesOn() {
        std::vector<int> out;
        for (auto word : rig.messages())
            if ((word & 0xFF) == 0x90)
                out.push_back((word >> 8) & 0xFF);
        return out;
    }
    Rig rig;
};

} // namespace

TEST_F(Cycle, QuestionTakesTheOrderDrawsATonicAndStartsTheClockAfterTheCadence) {
    const QDateTime before = rig.clock.localNow();
    const QDateTime end = ask();
    const auto& s = rig.state();
    EXPECT_EQ(s.reponse, 3);
    EXPECT_TRUE(s.majeur);
    // Answers 3 and 7 share degree 4 and differ in the home key: 3 is major, 7 minor.
    EXPECT_EQ(s.degre, 4);
    EXPECT_GE(s.tonique, 40);
    EXPECT_LE(s.tonique, 54);
    EXPECT_EQ(s.questions, 1);
    EXPECT_TRUE(s.encours);
    // The three chords last 2000, 1000 and 1500 ms, hence at least 4500.
    EXPECT_GE(before.msecsTo(end), 4500);
    // Integer division drops the milliseconds: the start is kept in whole seconds.
    EXPECT_EQ(double(s.debut), end.time().msecsSinceStartOfDay() / 1000);
    EXPECT_FALSE(shown("BitBtn1"));
    EXPECT_TRUE(shown("BitBtn3"));
    EXPECT_TRUE(shown("BitBtn4"));
    EXPECT_EQ(label("Label3"), u"Questions: 1");
    EXPECT_EQ(label("Label8"), u"Note  :");
    EXPECT_FALSE(rig.window.events().contains(QStringLiteral("pump")));

    ask();
    EXPECT_EQ(rig.state().reponse, 7);
    EXPECT_FALSE(rig.state().majeur);
    EXPECT_EQ(rig.state().degre, 4);
}

TEST_F(Cycle, TonicsCoverTheirRange) {
    std::set<int> tonics;
    for (int i = 0; i < 200; ++i) {
        rig.clock.advance(7);
        ask();
        tonics.insert(rig.state().tonique);
        rig.exercise.BitBtn3Click();
    }
    // A set is sorted, so its first and last elements are the lowest and highest tonics drawn;
    // both limits must turn up within 200 questions.
    EXPECT_EQ(*tonics.begin(), 40);
    EXPECT_EQ(*tonics.rbegin(), 54);
}

TEST_F(Cycle, EleventhQuestionAsksTheFirstOnesAnswer) {
    std::vector<int> asked;
    for (int i = 0; i < 11; ++i) {
        ask();
        asked.push_back(rig.state().reponse);
        right();
    }
    // After the tenth answer the order is used again from slot 1, without a new draw.
    EXPECT_EQ(asked, (std::vector<int>{3, 7, 1, 10, 2, 4, 5, 6, 8, 9, 3}));
}

TEST_F(Cycle, ReplayPlaysTheSameCadenceAndLeavesTheClockAlone) {
    ask();
    const auto first = rig.recorder.events();
    const double debut = rig.state().debut;
    rig.window.clear();
    rig.recorder.clear();
    rig.exercise.BitBtn4Click();
    // The first recording may also hold what was sent before the cadence, so only its tail, as
    // long as the replay, is compared.
    std::vector<Event> cadence(first.end() - rig.recorder.events().size(), first.end());
    EXPECT_EQ(rig.recorder.events(), cadence);
    EXPECT_EQ(double(rig.state().debut), debut);
    EXPECT_TRUE(rig.window.events().isEmpty());
    EXPECT_EQ(rig.state().questions, 1);
}

TEST_F(Cycle, TwoWrongThenRightGivesTwentyThirdsAndTheTimeFromCadenceEnd) {
    ask();
    rig.clock.advance(3000);
    rig.recorder.clear();
    wrong();
    // A wrong answer plays five falling notes, a right one five rising notes (86 to 90).
    EXPECT_EQ(notesOn(), (std::vector<int>{34, 33, 32, 31, 30}));
    EXPECT_TRUE(rig.state().encours);
    EXPECT_EQ(label("Label5"), u"Fausses : 1");
    EXPECT_EQ(label("Label8"), u"Moyenne  : 0");
    EXPECT_EQ(label("Label7"), QStringLiteral("Réflexion moy.: 0 sec."));
    wrong();
    rig.clock.advance(5000);
    rig.recorder.clear();
    rig.window.clear();
    right();
    EXPECT_EQ(notesOn(), (std::vector<int>{86, 87, 88, 89, 90}));
    const auto& s = rig.state();
    EXPECT_EQ(s.fausses, 2);
    EXPECT_EQ(s.justes, 1);
    EXPECT_FALSE(s.encours);
    EXPECT_EQ(double(s.reflexion), 9); // 3 s + two wrong figures of 0.5 s + 5 s, whole seconds
    // One right of three answers: 20 * 1 / 3 = 6.666..., cut to five characters.
    EXPECT_EQ(label("Label8"), u"Moyenne  : 6.666");
    EXPECT_EQ(label("Label7"), QStringLiteral("Réflexion moy.: 9 sec."));
    EXPECT_EQ(label("Label9"), QStringLiteral("Ton MAJEUR vers le degré N° 4"));
    EXPECT_TRUE(shown("BitBtn1"));
    EXPECT_FALSE(shown("BitBtn3"));
    EXPECT_TRUE(shown("BitBtn4"));
    EXPECT_EQ(rig.window.events().last(), u"pump"); // after everything else
}

TEST_F(Cycle, GradesOfWholeSeries) {
    // The grade is 20 times the right answers over the sum of right, wrong and abandoned ones:
    // "rrrw" gives 20 * 3 / 4 = 15.
    struct Case {
        const char* clicks; // r right, w wrong, a abandon (each r and a ends a question)
        double grade;
    } cases[] = {{"rrrw", 15}, {"aaa", 0}, {"rr", 20}, {"wr", 10}};
    for (const auto& c : cases) {
        rig.exercise.init();
        setOrder({3, 7, 1, 10, 2, 4, 5, 6, 8, 9});
        for (const char* k = c.clicks; *k; ++k) {
            // A wrong answer keeps the question open, so "wr" asks one question and "rrrw" four.
            if (!rig.state().encours)
                ask();
            if (*k == 'r')
                right();
            else if (*k == 'w')
                wrong();
            else
                rig.exercise.BitBtn3Click();
        }
        EXPECT_EQ(double(rig.state().notesur20), c.grade) << c.clicks;
    }
}

TEST_F(Cycle, AbandonShowsTheAnswerPumpsThenPlaysItsFigure) {
    setOrder({10, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    ask();
    rig.recorder.clear();
    rig.window.clear();
    rig.exercise.BitBtn3Click();
    EXPECT_EQ(rig.state().abandons, 1);
    EXPECT_FALSE(rig.state().encours);
    EXPECT_EQ(label("Label9"), QStringLiteral("Ton MINEUR vers le degré N° 7"));
    // The last three window events, in order: the answer must be written before the pump.
    EXPECT_EQ(
        rig.window.events().mid(rig.window.events().size() - 3),
        (QStringList{"hide BitBtn3",
                     QStringLiteral("text Label9 \"Ton MINEUR vers le degré N° 7\""), "pump"}));
    const auto notes = notesOn();
    ASSERT_EQ(notes.size(), 10u);
    for (int n : notes) {
        EXPECT_GE(n, 72);
        EXPECT_LE(n, 95);
    }
    EXPECT_EQ(double(rig.state().reflexion), 0); // same second as the cadence's end
    EXPECT_EQ(label("Label8"), u"Moyenne  : 0");
}

TEST_F(Cycle, RightAnswerOneNamesTheSecondDegreeOfAMajorKey) {
    setOrder({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    ask();
    right();
    EXPECT_EQ(label("Label9"), QStringLiteral("Ton MAJEUR vers le degré N° 2"));
}

TEST_F(Cycle, DegreeClicksWithoutAnOpenQuestionDoNothing) {
    for (int n = 1; n <= 10; ++n)
        rig.exercise.jugement(n);
    ask();
    right();
    rig.recorder.clear();
    rig.window.clear();
    // A copy, not a reference, so that later clicks cannot change it.
    const ExerciseState before = rig.state();
    for (int n = 1; n <= 10; ++n)
        rig.exercise.jugement(n);
    EXPECT_TRUE(rig.recorder.events().empty());
    EXPECT_TRUE(rig.window.events().isEmpty());
    EXPECT_EQ(rig.state().justes, before.justes);
    EXPECT_EQ(rig.state().fausses, before.fausses);
}

TEST_F(Cycle, NewQuestionShowsTheKeptGradeUnderItsOwnHeading) {
    ask();
    rig.clock.advance(7000);
    right();
    EXPECT_EQ(label("Label7"), QStringLiteral("Réflexion moy.: 7 sec."));
    EXPECT_EQ(label("Label8"), u"Moyenne  : 20");
    ask();
    // The grade lives in the state and outlasts the question, while the average is left blank
    // until an answer is judged.
    EXPECT_EQ(label("Label8"), u"Note  :20");
    EXPECT_EQ(label("Label7"), QStringLiteral("Réflexion moy.: "));
    EXPECT_EQ(label("Label9"), u"");
}

// The time of day restarts at midnight; a question that spans it counts the time across.
TEST_F(Cycle, QuestionAcrossMidnightCountsTheElapsedSeconds) {
    rig.clock.set(QDateTime(QDate(2024, 12, 14), QTime(23, 59, 50)));
    ask(); // cadence ends at 23:59:54
    rig.clock.set(QDateTime(QDate(2024, 12, 15), QTime(0, 0, 6)));
    right();
    // The cadence ends at second 86394 of the day and the answer comes at second 6: 6 - 86394 +
    // 86400 = 12.
    EXPECT_EQ(double(rig.state().reflexion), 12);
    EXPECT_EQ(label("Label7"), QStringLiteral("Réflexion moy.: 12 sec."));
}

// Handlers by designer name: the answer is the button's number, not its caption.
TEST_F(Cycle, ButtonsPassTheirOwnNumber) {
    setOrder({6, 2, 1, 3, 4, 5, 7, 8, 9, 10});
    ask();
    // Answers 2 and 6 both lead to a third degree, one from major and one from minor, so a caption
    // could not tell them apart.
    rig.click("Button2"); // also captioned "III"
    EXPECT_EQ(rig.state().fausses, 1);
    rig.click("Button6");
    EXPECT_EQ(rig.state().justes, 1);
    EXPECT_FALSE(handlerOf(Control::Button25));
    EXPECT_FALSE(controlNamed(QStringLiteral("Button11")));
    EXPECT_FALSE(handlerOf(Control::bid));
}
