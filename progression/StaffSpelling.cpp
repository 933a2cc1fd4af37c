#include "progression/StaffSpelling.h"

#include <algorithm>
#include <cstdlib>

namespace StaffSpelling {

namespace {

// The pitch class of each letter without accidental.
constexpr int naturals[7] = {0, 2, 4, 5, 7, 9, 11};
// The order in which a signature's sharps come (fa, do, sol, ré, la, mi, si); its flats come
// the other way round.
constexpr int sharpOrder[7] = {3, 0, 4, 1, 5, 2, 6};

int pitchClass(int semitones) { return ((semitones % 12) + 12) % 12; }

int pitchClass(int letter, int accidental) { return pitchClass(naturals[letter] + accidental); }

// The accidental that takes a letter to a pitch class, the nearer way round.
int accidentalTo(int letter, int pitch) {
    const int up = pitchClass(pitch - naturals[letter]);
    return up > 6 ? up - 12 : up;
}

// How many letters above the root a chord's note stands, from its semitones above the root:
// the third, the fifth or the seventh of a triad or a dominant seventh.
int lettersAbove(int semitones) {
    switch (pitchClass(semitones)) {
    case 3:
    case 4:
        return 2;
    case 7:
        return 4;
    case 10:
        return 6;
    default:
        return 0;
    }
}

struct Root {
    int letter;
    int accidental;
};

std::vector<Note> spelled(const Cadence::Chord& chord, const Root& root) {
    std::vector<int> midis = chord.notes;
    std::sort(midis.begin(), midis.end());
    midis.erase(std::unique(midis.begin(), midis.end()), midis.end());
    const int rootPitch = pitchClass(root.letter, root.accidental);
    std::vector<Note> notes;
    for (const int midi : midis) {
        const int letter = (root.letter + lettersAbove(midi - rootPitch)) % 7;
        const int accidental = accidentalTo(letter, pitchClass(midi));
        // MIDI 60 is do 4; a si dièse sounds in the octave above its letter's.
        const int octave = (midi - naturals[letter] - accidental) / 12 - 1;
        notes.push_back({midi, letter, accidental, octave});
    }
    return notes;
}

} // namespace

int signature(const KeyNames::Key& key) {
    // The tonic's place on the circle of fifths from do, less three fifths in minor.
    const int letterFifths[7] = {0, 2, 4, -1, 1, 3, 5};
    return letterFifths[key.letter] + 7 * key.accidental - (key.major ? 0 : 3);
}

int signatureAccidental(int signature, int letter) {
    for (int k = 0; k < std::min(std::abs(signature), 7); ++k)
        if ((signature > 0 ? sharpOrder[k] : sharpOrder[6 - k]) == letter)
            return signature > 0 ? 1 : -1;
    return 0;
}

std::optional<int> writtenAccidental(int signature, const Note& note) {
    if (note.accidental == signatureAccidental(signature, note.letter))
        return std::nullopt;
    return note.accidental;
}

std::array<std::vector<Note>, 3> chords(const std::array<Cadence::Chord, 3>& chords,
                                        const KeyNames::Key& home, const KeyNames::Key& target) {
    const int dominantLetter = (target.letter + 4) % 7;
    const Root dominant{
        dominantLetter,
        accidentalTo(dominantLetter, pitchClass(target.letter, target.accidental) + 7)};
    return {spelled(chords[0], {home.letter, home.accidental}), spelled(chords[1], dominant),
            spelled(chords[2], {target.letter, target.accidental})};
}

QString name(const Note& note) {
    return KeyNames::tonicName(KeyNames::Key{note.letter, note.accidental, true});
}

} // namespace StaffSpelling
