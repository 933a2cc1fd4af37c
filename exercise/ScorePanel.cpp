// The score panel: counters, average reflection time and grade.
#include "exercise/Exercise.h"
#include "exercise/ScoreTexts.h"
#include "exercise/WindowOperations.h"

// Rewrites all six labels from the current state. Label7 gets its heading alone, which replaces
// any average time written there before, while Label8 also shows the grade if there is one.
void Exercise::affiche() {
    window_.setText(Control::Label3, ScoreTexts::questions(state.questions));
    window_.setText(Control::Label4, ScoreTexts::justes(state.justes));
    window_.setText(Control::Label5, ScoreTexts::fausses(state.fausses));
    window_.setText(Control::Label6, ScoreTexts::abandons(state.abandons));
    window_.setText(Control::Label7, ScoreTexts::reflexionHeading());
    window_.setText(Control::Label8, ScoreTexts::grade(state.notesur20, decimalSeparator_));
}
