#pragma once

#include <QString>

#include <optional>
#include <vector>

// The keys of a question named in French as a musician spells them: the home key from its
// tonic, with the fewest accidentals in its signature; the new key from the home key's scale
// (its letter is the degree's letter of that scale), and the notes of a chord from the scale of
// the key it belongs to.
namespace KeyNames {

struct Key {
    int letter = 0;     // 0 do, 1 ré, 2 mi, 3 fa, 4 sol, 5 la, 6 si
    int accidental = 0; // semitones: -1 bémol, 1 dièse, ±2 double
    bool major = true;
};

// The home key of a question: its tonic's MIDI note, 40 to 54, major or minor.
Key homeKey(int tonic, bool major);

// The key on that degree of the home key's scale (major, or natural minor), 2 to 7; none for a
// degree that the exercise does not ask from such a home key.
std::optional<Key> newKey(const Key& home, int degree);

// "II" to "VII".
QString roman(int degree);

// What the new key is to the home key: "le relatif", "la dominante", "la sous-dominante",
// "le relatif de la dominante", "le relatif de la sous-dominante".
QString relation(bool homeMajor, int degree);

// "fa dièse", "si bémol", "do".
QString tonicName(const Key& key);
// "si bémol majeur".
QString name(const Key& key);

// A degree button (1 to 10) as a question of that home mode reads it: "IV", or "IV des tons
// mineurs" for a button of the other row; "?" for no button (a damaged record's).
QString answerButton(int button, bool homeMajor);

// "ré majeur → si mineur : degré VI, le relatif"; the home key alone for a degree that the
// exercise does not ask from it.
QString question(int tonic, bool major, int degree);

// The note of that MIDI number spelled in the key's scale (its harmonic form in minor, so the
// leading tone of a dominant seventh is raised); a note outside the scale takes a sharp.
QString noteName(const Key& key, int midi);

// The notes of a chord from the bass up, each name once: "ré fa dièse la".
QString chordNames(const Key& key, const std::vector<int>& notes);

} // namespace KeyNames
