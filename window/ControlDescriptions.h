#pragma once

#include "exercise/Control.h"
#include "exercise/Drill.h"

#include <QString>

// What a screen reader says of the window and its controls, in French: a name and what the
// control does or shows. A label has no name of its own here: it is read by its text, which the
// exercise keeps up to date (the score), and the window by its title. The frames are only
// drawing and have no row. The degree buttons are told by the answers they give.
struct ControlDescription {
    Control control;
    const char* name; // null: the label's text, the window's title
    const char* description;
};

inline constexpr ControlDescription controlDescriptions[] = {
    {Control::Form1, nullptr,
     "Exercice d'oreille : nommer le degré du nouveau ton après la cadence"},
    {Control::Panel3, "Tons majeurs", "Les réponses depuis un ton majeur : degrés II à VI"},
    {Control::Panel2, "Tons mineurs", "Les réponses depuis un ton mineur : degrés III à VII"},
    {Control::BitBtn1, "Nouvelle question", "Fait entendre la cadence d'une nouvelle question"},
    {Control::BitBtn4, "Réécouter", "Fait entendre de nouveau la dernière cadence"},
    {Control::BitBtn3, "Abandonner", "Abandonne la question et en montre la réponse"},
    {Control::BitBtn2, "Question", "Sans effet ; ce bouton reste caché"},
    {Control::BitBtn5, "Quitter",
     "Enregistre la série dans le journal des résultats et ferme Orbelune"},
    {Control::Button25, "Paramètres",
     "Ouvre le menu des paramètres : accords, remise à zéro du barème"},
    {Control::Label1, nullptr, "Les accords des cadences"},
    {Control::Label10, nullptr, "Titre de la rangée des tons majeurs"},
    {Control::Label13, nullptr, "Titre de la rangée des tons mineurs"},
    {Control::Label2, nullptr, "Le degré VI d'un ton majeur est son relatif"},
    {Control::Label12, nullptr, "Le degré III d'un ton mineur est son relatif"},
    {Control::Label9, nullptr, "La réponse de la dernière question"},
    {Control::Label3, nullptr, "Le nombre de questions posées"},
    {Control::Label4, nullptr, "Le nombre de réponses justes"},
    {Control::Label5, nullptr, "Le nombre de réponses fausses"},
    {Control::Label6, nullptr, "Le nombre de questions abandonnées"},
    {Control::Label7, nullptr, "Le temps de réflexion moyen par question, en secondes"},
    {Control::Label8, nullptr, "La note sur 20"},
    {Control::Label11, nullptr, "Titre du score"},
};

// The keys of the controls that no click reaches, which work only while the window offers them
// (a drill that teaches by contrast offers the answer label's): what such a key does, told in
// the control's description only then, so that the window of any other drill reads as always.
struct OfferedKey {
    Control control;
    const char* description;
};

inline constexpr OfferedKey offeredKeys[] = {
    {Control::Label9, "après une première réponse fausse, fait entendre la cadence de cette "
                      "réponse, puis la bonne"},
};

// "Degré VI, tons majeurs".
inline QString answerName(const DrillAnswer& answer) {
    return QStringLiteral("Degré %1, tons %2")
        .arg(answer.caption(),
             answer.majeur ? QStringLiteral("majeurs") : QStringLiteral("mineurs"));
}

// "Réponse : depuis un ton majeur, le nouveau ton est sur le degré VI, son relatif".
inline QString answerDescription(const DrillAnswer& answer) {
    return QStringLiteral("Réponse : depuis un ton %1, le nouveau ton est sur le degré %2%3")
        .arg(answer.majeur ? QStringLiteral("majeur") : QStringLiteral("mineur"), answer.caption(),
             answer.relation == KeyRelation::Relative ? QStringLiteral(", son relatif")
                                                      : QString());
}
