#pragma once

#include <QString>
#include <QStringList>

// The columns of the questions' CSV, one form for the student's export and the class's: French
// headers, the moment in local time without offset (a date a spreadsheet reads as such in a
// French locale as in others), and words where the records keep codes (the home key, the
// answers, how the question ended).
namespace QuestionColumns {

// A question's fields as the history and the class server keep them.
struct Kept {
    QString askedAt;      // ISO 8601 with its offset
    QString series;       // the series' identifier
    int mode = 1;         // 1 root position, 2 with inversions
    int tonic = 0;        // the home key's tonic, a MIDI note
    bool major = true;    // the home key's mode
    int expected = 0;     // the button of the right answer, 1 to 10
    QString wrongAnswers; // the wrong buttons in the order clicked: "7,10"
    QString outcome;      // "right", "abandoned" or "open"
    QString reflection;   // seconds, empty while open
    QString replays;
};

// "Posée le", "Série", "Accords", "Ton de départ", "Réponse attendue", "Réponses fausses",
// "Issue", "Réflexion (s)", "Réécoutes".
QStringList headers();

// "2026-12-16 08:07:27", "2", "fondamentaux", "ré majeur", "VI, le relatif",
// "IV, la sous-dominante ; V, la dominante", "juste", "4", "0".
QStringList fields(const Kept& question);

} // namespace QuestionColumns
