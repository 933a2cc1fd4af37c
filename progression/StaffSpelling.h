#pragma once

#include "exercise/Cadence.h"
#include "exercise/KeyNames.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

// The notes of a question's three chords as a musician writes them on a staff in the new key:
// each chord spelled up from its root in thirds (the home key's tonic, the new key's dominant,
// the new key's tonic), so the leading tone of a minor key's dominant seventh is raised; the
// new key's signature; and the accidental written before each note where the signature does not
// give it. No widgets: the staff's drawing and its description both read it.
namespace StaffSpelling {

struct Note {
    int midi = 0;
    int letter = 0;     // 0 do, 1 ré, 2 mi, 3 fa, 4 sol, 5 la, 6 si
    int accidental = 0; // semitones: -1 bémol, 1 dièse, ±2 double
    int octave = 0;     // the letter's octave, do 4 being MIDI 60 (a do bémol 4 sounds 59)
    // The note's place on the staves, one per line or space: do 4 is 28.
    int step() const { return octave * 7 + letter; }
    bool operator==(const Note&) const = default;
};

// Sharps counted positive, flats negative: 2 for si mineur, -3 for do mineur.
int signature(const KeyNames::Key& key);

// What a signature does to a letter: 1 sharpened, -1 flattened, 0 left natural.
int signatureAccidental(int signature, int letter);

// The accidental to write before a note under that signature (0 for a natural sign), or none
// when the signature already gives it.
std::optional<int> writtenAccidental(int signature, const Note& note);

// Each chord's notes from the bass up, each MIDI note once.
std::array<std::vector<Note>, 3> chords(const std::array<Cadence::Chord, 3>& chords,
                                        const KeyNames::Key& home, const KeyNames::Key& target);

// "do dièse", "si bémol", "sol".
QString name(const Note& note);

} // namespace StaffSpelling
