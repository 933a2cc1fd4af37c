/*
 * Puts counters straight into the state, without playing a question, and checks the text that
 * affiche() and note() write in the labels. affiche() writes the counters and the grade under its
 * own heading and leaves the average empty; note() works out grade and average from the counters.
 * The results are cut, not rounded, to a fixed number of characters.
 */
#include "tests/support/Rig.h"

#include <gtest/gtest.h>

namespace {

struct Panel : ::testing::Test {
    Panel() { rig.started(); }
    void setAndNote(int justes, int fausses, int abandons, double reflexion, int questions) {
        auto& s = rig.state();
        s.justes = justes;
        s.fausses = fausses;
        s.abandons = abandons;
        s.questions = questions;
        s.reflexion = reflexion;
        s.encours = true; // nothing added: the total is shown as set
        rig.exercise.note();
    }
    QString label(const char* name) { return rig.window.text(QString::fromLatin1(name)); }
    Rig rig;
};

} // namespace

TEST_F(Panel, AfficheWritesCountersAndGradeWithItsOwnHeading) {
    auto& s = rig.state();
    s.questions = 12;
    s.justes = 3;
    s.fausses = 4;
    s.abandons = 5;
    // affiche() shows this grade as stored: three right of twelve would give 5, not 20.
    s.notesur20 = 20;
    rig.exercise.affiche();
    EXPECT_EQ(label("Label3"), u"Questions: 12");
    EXPECT_EQ(label("Label4"), u"Justes : 3");
    EXPECT_EQ(label("Label5"), u"Fausses : 4");
    EXPECT_EQ(label("Label6"), u"Abandons : 5");
    EXPECT_EQ(label("Label7"), QStringLiteral("Réflexion moy.: "));
    EXPECT_EQ(label("Label8"), u"Note  :20");
}

TEST_F(Panel, NoteWritesGradeAndAverageCut) {
    // The grade keeps five characters and the average, total time over questions, four; sign and
    // separator count: 51 / 4 = 12.75 shows "12.7", and -25 / 2 shows "-12.".
    struct Case {
        int justes, fausses, abandons;
        double reflexion;
        int questions;
        const char* grade;
        const char* average;
    } cases[] = {
        {1, 2, 0, 7, 1, "6.666", "7"},    {2, 1, 0, 51, 4, "13.33", "12.7"},
        {3, 1, 0, 247, 2, "15", "123."},  {0, 3, 0, 12345, 1, "0", "1234"},
        {13, 12, 0, 0, 25, "10.39", "0"}, {4, 21, 0, 0, 25, "3.200", "0"},
        {1, 24, 0, 0, 25, "0.800", "0"},  {1, 0, 0, -25, 2, "20", "-12."},
    };
    for (const auto& c : cases) {
        setAndNote(c.justes, c.fausses, c.abandons, c.reflexion, c.questions);
        EXPECT_EQ(label("Label8"), QStringLiteral("Moyenne  : ") + QString::fromLatin1(c.grade));
        EXPECT_EQ(label("Label7"), QStringLiteral("Réflexion moy.: ") +
                                       QString::fromLatin1(c.average) + QStringLiteral(" sec."));
    }
}

TEST(PanelWithComma, AverageUsesTheRegionalSeparator) {
    // The rig's second argument is the decimal separator: 5 / 2 shows as "2,5".
    Rig rig(1, QStringLiteral(","));
    rig.started();
    auto& s = rig.state();
    s.questions = 2;
    s.justes = 1;
    s.reflexion = 5;
    s.encours = true;
    rig.exercise.note();
    EXPECT_EQ(rig.window.text("Label7"), QStringLiteral("Réflexion moy.: 2,5 sec."));
}
