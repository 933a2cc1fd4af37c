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

} // namespace ScoreTexts
