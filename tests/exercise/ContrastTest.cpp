// Feedback by contrast: in a drill that asks for it, a question settled after a wrong first
// answer names the key asked and the key first answered, and the answer label's key plays the
// cadence of the one, then of the other, from the same home key. The exercise as it always was
// shows only the solution.
#include "tests/support/Rig.h"

#include <gtest/gtest.h>

namespace {

// Every answer, the first question on mi (52) asking the minor home key's degree III: mi mineur
// → sol majeur, answer 6.
Drill onMi(bool contrast) {
    Drill drill;
    drill.tonics = {52};
    drill.contrast = contrast;
    return drill;
}

struct Contrast {
    explicit Contrast(bool contrast) {
        rig.exercise.startWith(onMi(contrast));
        rig.started();
        rig.state().ordre[1] = 6;
        rig.exercise.BitBtn1Click();
    }
    std::vector<int> notesOn() {
        std::vector<int> out;
        for (const std::uint32_t word : rig.messages())
            if ((word & 0xFF) == 0x90)
                out.push_back(static_cast<int>((word >> 8) & 0xFF));
        return out;
    }
    Rig rig;
};

// The notes a question of that answer plays from mi: its cadence, as the question asks it.
std::vector<int> cadenceOf(int answer) {
    Rig rig;
    rig.exercise.startWith(onMi(false));
    rig.started();
    rig.state().ordre[1] = answer;
    rig.exercise.BitBtn1Click();
    std::vector<int> out;
    for (const std::uint32_t word : rig.messages())
        if ((word & 0xFF) == 0x90)
            out.push_back(static_cast<int>((word >> 8) & 0xFF));
    return out;
}

const QString askedKeys = QStringLiteral("mi mineur → sol majeur : degré III, le relatif");

} // namespace

TEST(Contrast, TheAnswerLabelNamesBothKeysAfterAWrongFirstAnswerInADrillThatAsksForIt) {
    const struct {
        const char* label;
        bool contrast;
        std::vector<int> answers; // the buttons, in order; 0 gives up
        QString text;
    } cases[] = {
        {"right at once", true, {6}, QStringLiteral("Ton MINEUR vers le degré N° 3")},
        {"the subdominant, then right",
         true,
         {7, 6},
         askedKeys + QStringLiteral("\nPremière réponse : IV, soit la mineur (la sous-dominante)")},
        {"only the first wrong answer is named",
         true,
         {7, 9, 6},
         askedKeys + QStringLiteral("\nPremière réponse : IV, soit la mineur (la sous-dominante)")},
        {"the subdominant, then given up",
         true,
         {7, 0},
         askedKeys + QStringLiteral("\nPremière réponse : IV, soit la mineur (la sous-dominante)")},
        {"given up at once", true, {0}, QStringLiteral("Ton MINEUR vers le degré N° 3")},
        {"a button of the other row is its degree from this home key",
         true,
         {4, 6},
         askedKeys + QStringLiteral("\nPremière réponse : V des tons majeurs, soit si mineur (la "
                                    "dominante)")},
        {"a degree of no cadence from this home key",
         true,
         {1, 6},
         askedKeys +
             QStringLiteral("\nPremière réponse : II des tons majeurs, sans cadence depuis mi "
                            "mineur")},
        {"the exercise as it always was",
         false,
         {7, 6},
         QStringLiteral("Ton MINEUR vers le degré N° 3")},
    };
    for (const auto& c : cases) {
        Contrast t(c.contrast);
        for (const int button : c.answers)
            button == 0 ? t.rig.exercise.BitBtn3Click() : t.rig.exercise.jugement(button);
        EXPECT_FALSE(t.rig.state().encours) << c.label;
        EXPECT_EQ(t.rig.window.text(Control::Label9), c.text) << c.label;
    }
}

TEST(Contrast, TheKeyPlaysTheCadenceFirstAnsweredThenTheRightOneFromTheSameHomeKey) {
    Contrast t(true);
    t.rig.exercise.jugement(7);
    // Not while the question is open: the student is still looking for the answer.
    t.rig.recorder.clear();
    t.rig.exercise.contraste();
    EXPECT_TRUE(t.notesOn().empty());
    t.rig.exercise.jugement(6);
    t.rig.recorder.clear();
    const QDateTime before = t.rig.clock.localNow();
    t.rig.exercise.contraste();
    std::vector<int> expected = cadenceOf(7);
    const std::vector<int> right = cadenceOf(6);
    expected.insert(expected.end(), right.begin(), right.end());
    EXPECT_EQ(t.notesOn(), expected);
    // A second's silence between the two, so that they are heard as two cadences.
    EXPECT_EQ(before.msecsTo(t.rig.clock.localNow()), 2 * (2000 + 1000 + 1500) + 1000);
    // Again, as often as the student asks; the question stays settled and counts nothing more.
    t.rig.recorder.clear();
    t.rig.exercise.contraste();
    EXPECT_EQ(t.notesOn(), expected);
    EXPECT_EQ(t.rig.state().questions, 1);
    EXPECT_EQ(t.rig.state().justes, 1);
    EXPECT_EQ(t.rig.state().fausses, 1);
    // The next question has none to play until it too settles after a wrong first answer.
    t.rig.exercise.BitBtn1Click();
    t.rig.exercise.jugement(t.rig.state().reponse);
    t.rig.recorder.clear();
    t.rig.exercise.contraste();
    EXPECT_TRUE(t.notesOn().empty());
}

TEST(Contrast, NothingPlaysWithoutAContrastToHear) {
    const struct {
        const char* label;
        bool contrast;
        std::vector<int> answers;
        std::vector<int> heard;
    } cases[] = {
        {"right at once", true, {6}, {}},
        {"given up at once", true, {0}, {}},
        {"the exercise as it always was", false, {7, 6}, {}},
        {"a first answer of no cadence: the right one alone", true, {1, 6}, cadenceOf(6)},
    };
    for (const auto& c : cases) {
        Contrast t(c.contrast);
        for (const int button : c.answers)
            button == 0 ? t.rig.exercise.BitBtn3Click() : t.rig.exercise.jugement(button);
        t.rig.recorder.clear();
        t.rig.exercise.contraste();
        EXPECT_EQ(t.notesOn(), c.heard) << c.label;
    }
}

TEST(Contrast, TheWindowOffersTheKeyOnlyInADrillThatAsksForContrast) {
    Rig always;
    always.exercise.FormCreate();
    EXPECT_FALSE(always.window.keyOffered(Control::Label9));
    for (const QString& event : always.window.events())
        EXPECT_FALSE(event.contains(QStringLiteral("key"))) << event.toStdString();

    Contrast t(true);
    EXPECT_TRUE(t.rig.window.keyOffered(Control::Label9));
    t.rig.exercise.fondamentauxClick();
    EXPECT_FALSE(t.rig.window.keyOffered(Control::Label9));
    t.rig.exercise.changeDrill(onMi(true));
    EXPECT_TRUE(t.rig.window.keyOffered(Control::Label9));
}
