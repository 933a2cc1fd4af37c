// The score panel: counters, average reflection time and grade.
#include "Exercise.h"
#include "NumberText.h"
#include "WindowOperations.h"

QString Exercise::numberText(double value, int n) const {
    return NumberText::firstCharacters(NumberText::general(value, decimalSeparator_), n);
}

void Exercise::affiche() {
    window_.setText(QStringLiteral("Label3"),
                    QStringLiteral("Questions: ") + QString::number(state.questions));
    window_.setText(QStringLiteral("Label4"),
                    QStringLiteral("Justes : ") + QString::number(state.justes));
    window_.setText(QStringLiteral("Label5"),
                    QStringLiteral("Fausses : ") + QString::number(state.fausses));
    window_.setText(QStringLiteral("Label6"),
                    QStringLiteral("Abandons : ") + QString::number(state.abandons));
    window_.setText(QStringLiteral("Label7"), QStringLiteral("Réflexion moy.: "));
    window_.setText(QStringLiteral("Label8"),
                    state.notesur20 == 21
                        ? QStringLiteral("Note  :")
                        : QStringLiteral("Note  :") + numberText(state.notesur20, 5));
}
