/*
 * Turns a question into MIDI note numbers and plays nothing. tables() picks one of four constant
 * chord sets, transposed() reads a note string and adds the tonic to each offset, and startChord()
 * and chords() build the three chords from these two.
 */
#include "exercise/Cadence.h"

#include "sound/NoteString.h"

namespace Cadence {

const CadenceSet& tables(ChordTables tables, bool majeur) {
    if (tables == ChordTables::RootPosition)
        return majeur ? mode1Major : mode1Minor;
    return majeur ? mode2Major : mode2Minor;
}

std::vector<int> transposed(const QString& offsets, int tonique) {
    std::vector<int> notes = NoteString::notes(offsets);
    for (int& note : notes)
        note += tonique;
    return notes;
}

std::vector<int> startChord(ChordTables set, bool majeur, int tonique) {
    std::vector<int> notes;
    if (set == ChordTables::RootPosition)
        notes.push_back(tonique);
    // A parameter named tables would hide the function called here.
    const std::vector<int> chord =
        transposed(QString::fromLatin1(tables(set, majeur).startChord), tonique);
    notes.insert(notes.end(), chord.begin(), chord.end());
    return notes;
}

std::array<Chord, 3> chords(ChordTables set, bool majeur, int tonique, int degre,
                            const ChordLengths& lengths) {
    std::array<Chord, 3> cadence{Chord{startChord(set, majeur, tonique), lengths.start},
                                 Chord{{}, lengths.dominant}, Chord{{}, lengths.arrival}};
    // A degree with no entry, such as VII from a major key, leaves the last two chords without
    // notes but with their lengths. Root position, major, tonic 40, degree 5: "02212430" gives 42,
    // 61, 64, 70.
    for (const CadenceEntry& entry : tables(set, majeur).entries)
        if (entry.degre == degre) {
            cadence[1].notes = transposed(QString::fromLatin1(entry.dominante), tonique);
            cadence[2].notes = transposed(QString::fromLatin1(entry.arrivee), tonique);
        }
    return cadence;
}

std::array<Chord, 3> chords(int mode, bool majeur, int tonique, int degre,
                            const ChordLengths& lengths) {
    return chords(chordTablesOf(mode), majeur, tonique, degre, lengths);
}

} // namespace Cadence
