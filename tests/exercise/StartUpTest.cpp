/*
 * Checks the exercise's two starting points, creation and the reset of a running series, by the
 * state they leave and the calls the rig records. FormCreate is called directly on a new rig, so
 * its writes to the window can be compared in order. The reset runs with a question open, against
 * a copy of the state taken beforehand.
 */
#include "tests/support/Rig.h"

#include <gtest/gtest.h>

TEST(StartUp, CreationSetsModeOneResetsTheSeriesAndWritesThePanel) {
    Rig rig;
    rig.exercise.FormCreate();
    const ExerciseState& s = rig.state();
    EXPECT_EQ(s.drill.tables, ChordTables::RootPosition);
    EXPECT_EQ(s.rang, 1);
    EXPECT_EQ(s.questions + s.justes + s.fausses + s.abandons, 0);
    // 21 is the value that the results line reports as "Pas de notation".
    EXPECT_EQ(double(s.notesur20), 21);
    EXPECT_EQ(double(s.reflexion), 0);
    EXPECT_FALSE(s.encours);
    EXPECT_EQ(s.tonique, 0);
    // The whole list is compared, so an extra, missing or reordered write fails too.
    EXPECT_EQ(rig.window.events(), (QStringList{
                                       "size 640 480",
                                       "text Label3 \"Questions: 0\"",
                                       "text Label4 \"Justes : 0\"",
                                       "text Label5 \"Fausses : 0\"",
                                       "text Label6 \"Abandons : 0\"",
                                       QStringLiteral("text Label7 \"Réflexion moy.: \""),
                                       "text Label8 \"Note  :\"",
                                       "show BitBtn1",
                                       "hide BitBtn4",
                                       "hide BitBtn3",
                                       "text Label9 \"\"",
                                       "text Label1 \"Accords fondamentaux\"",
                                   }));
}

TEST(StartUp, ResetClosesAnOpenQuestionAndKeepsModeAndTimes) {
    Rig rig;
    rig.started();
    rig.exercise.BitBtn1Click();
    const ExerciseState before = rig.state();
    rig.exercise.init();
    EXPECT_FALSE(rig.state().encours);
    EXPECT_EQ(rig.state().questions, 0);
    EXPECT_EQ(rig.state().drill.name, before.drill.name);
    EXPECT_EQ(rig.state().drill.tables, before.drill.tables);
    EXPECT_EQ(rig.state().tonique, before.tonique);
    EXPECT_EQ(double(rig.state().debut), double(before.debut));
    rig.recorder.clear();
    // This is the right answer to the question just closed: with none open, it must record nothing
    // and leave justes alone.
    rig.exercise.jugement(rig.state().reponse);
    EXPECT_TRUE(rig.recorder.events().empty());
    EXPECT_EQ(rig.state().justes, 0);
}
