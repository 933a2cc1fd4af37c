#pragma once

#include "exercise/Real.h"

#include <QString>

// The texts of the score panel and of the answer label, made from the figures alone.
namespace ScoreTexts {

QString questions(int questions);
QString justes(int justes);
QString fausses(int fausses);
QString abandons(int abandons);
// The average reflection label's heading alone, as the panel shows it between two settlings.
QString reflexionHeading();
// The grade label as the whole panel writes it: its heading, then the grade, if there is one.
QString grade(Real notesur20, const QString& decimalSeparator);
// The grade label once an answer or an abandon has been judged.
QString average(Real notesur20, const QString& decimalSeparator);
// The average reflection time per question asked, an open one included.
QString reflexion(Real total, int questions, const QString& decimalSeparator);
// The solution of the question settled last.
QString answer(bool majeur, int degre);
// The same in a drill that teaches by contrast, after a wrong first answer (the button's
// number, 1 to 10): the two keys of the question on one line, the key first answered on the
// next, from the same home key ("mi mineur → sol majeur : degré III, le relatif",
// "Première réponse : IV, soit la mineur (la sous-dominante)").
QString contrast(int tonique, bool majeur, int degre, int firstGiven);

} // namespace ScoreTexts
