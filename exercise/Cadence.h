#pragma once

#include "exercise/CadenceTables.h"
#include "exercise/Drill.h"

#include <QString>

#include <array>
#include <vector>

// A question's cadence as notes, without any sound: the tables' offsets, read once from their
// note strings, moved up to the tonic as MIDI note numbers.
namespace Cadence {

// The table set that a question plays from a major or a minor home key.
const CadenceSet& tables(ChordTables tables, bool majeur);

// The offsets of a note string moved up to the tonic. Every sum lies between 31 and 85, so each
// one takes exactly two digits, and their note string (NoteString::text) is well formed.
std::vector<int> transposed(const QString& offsets, int tonique);

// The home key's tonic chord. In root position it leads with the tonic's own note, so that
// its bass sounds twice.
std::vector<int> startChord(ChordTables tables, bool majeur, int tonique);

struct Chord {
    std::vector<int> notes;
    int duration; // milliseconds
};
// The three chords of the question, with their lengths.
std::array<Chord, 3> chords(ChordTables tables, bool majeur, int tonique, int degre,
                            const ChordLengths& lengths = {});
// The same for a mode as the records keep it, 1 or 2; another throws Error.
std::array<Chord, 3> chords(int mode, bool majeur, int tonique, int degre,
                            const ChordLengths& lengths = {});

} // namespace Cadence
