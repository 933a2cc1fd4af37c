/*
 * Builds the French texts of the score panel from the figures passed in, keeping no state, so
 * calls may come in any order. Counts are written as they are, while grades and times go through
 * NumberText::cut with the caller's decimal separator. The contrast text falls back on the plain
 * answer text when the first answer's number matches no answer.
 */
#include "exercise/ScoreTexts.h"

#include "exercise/Drill.h"
#include "exercise/KeyNames.h"
#include "host/NumberText.h"

namespace ScoreTexts {

QString questions(int questions) {
    return QStringLiteral("Questions: ") + QString::number(questions);
}
QString justes(int justes) { return QStringLiteral("Justes : ") + QString::number(justes); }
QString fausses(int fausses) { return QStringLiteral("Fausses : ") + QString::number(fausses); }
QString abandons(int abandons) { return QStringLiteral("Abandons : ") + QString::number(abandons); }
QString reflexionHeading() { return QStringLiteral("Réflexion moy.: "); }

// 21 lies outside the scale of 20 and marks the absence of a grade; the equality is exact because
// Real holds small whole numbers without rounding.
QString grade(Real notesur20, const QString& decimalSeparator) {
    return notesur20 == 21
               ? QStringLiteral("Note  :")
               : QStringLiteral("Note  :") + NumberText::cut(notesur20, 5, decimalSeparator);
}

QString average(Real notesur20, const QString& decimalSeparator) {
    return QStringLiteral("Moyenne  : ") + NumberText::cut(notesur20, 5, decimalSeparator);
}

// The division is done in double, on a total already rounded to 40 bits; questions must be at
// least 1.
QString reflexion(Real total, int questions, const QString& decimalSeparator) {
    return reflexionHeading() + NumberText::cut(total / questions, 4, decimalSeparator) +
           QStringLiteral(" sec.");
}

QString answer(bool majeur, int degre) {
    return (majeur ? QStringLiteral("Ton MAJEUR vers le degré N° ")
                   : QStringLiteral("Ton MINEUR vers le degré N° ")) +
           QString::number(degre);
}

QString contrast(int tonique, bool majeur, int degre, int firstGiven) {
    const DrillAnswer* given = Drill::numbered(firstGiven);
    if (!given)
        return answer(majeur, degre);
    // A button of the other row is its degree taken from this home key, as the review reads it.
    const QString button = KeyNames::answerButton(firstGiven, majeur);
    const KeyNames::Key home = KeyNames::homeKey(tonique, majeur);
    // Empty when that degree gives no key from the home key; the second line then names the home
    // key instead.
    const std::optional<KeyNames::Key> answered = KeyNames::newKey(home, given->degre);
    const QString second =
        answered
            ? QStringLiteral("Première réponse : %1, soit %2 (%3)")
                  .arg(button, KeyNames::name(*answered), KeyNames::relation(majeur, given->degre))
            : QStringLiteral("Première réponse : %1, sans cadence depuis %2")
                  .arg(button, KeyNames::name(home));
    return KeyNames::question(tonique, majeur, degre) + u'\n' + second;
}

} // namespace ScoreTexts
