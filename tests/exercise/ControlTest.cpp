/*
 * Checks that controls and their designer names map to each other both ways, and that answer
 * buttons map to the numbers 1 to 10.
 */
#include "exercise/Control.h"

#include <gtest/gtest.h>

TEST(Control, EveryComponentHasItsDesignerNameAndIsFoundByIt) {
    // Casting each number in between relies on the enum's values being consecutive.
    for (int k = static_cast<int>(Control::Form1); k <= static_cast<int>(Control::Choixdutimbre1);
         ++k) {
        const auto control = static_cast<Control>(k);
        EXPECT_EQ(controlNamed(name(control)), control) << name(control).toStdString();
    }
    EXPECT_EQ(name(Control::Label9), QStringLiteral("Label9"));
    EXPECT_EQ(name(Control::Barmezro1), QStringLiteral("Barmezro1"));
    // Matching is exact: a different case, an added space or an empty name finds nothing.
    for (const char* unknown : {"Button11", "label9", "", "Button 1"})
        EXPECT_FALSE(controlNamed(QString::fromLatin1(unknown))) << unknown;
}

TEST(Control, ADegreeButtonStandsForItsOwnNumber) {
    for (int answer = 1; answer <= 10; ++answer) {
        EXPECT_EQ(name(answerButton(answer)), QStringLiteral("Button%1").arg(answer));
        EXPECT_EQ(answerOf(answerButton(answer)), answer);
    }
    EXPECT_FALSE(answerOf(Control::Button25));
    EXPECT_FALSE(answerOf(Control::BitBtn1));
}
