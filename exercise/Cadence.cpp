/*
 * Picks a question's chords from the constant tables and moves them up to its tonic; startChord
 * and chords both go through tables and transposed.
 */
#include "exercise/Cadence.h"

#include "sound/NoteString.h"

namespace Cadence {

const CadenceSet& tables(int mode, bool majeur) {
    if (mode == 1)
        return majeur ? mode1Major : mode1Minor;
    return majeur ? mode2Major : mode2Minor;
}

std::vector<int> transposed(const QString& offsets, int tonique) {
    // With a tonic of 40, "00192228" gives 40, 59, 62 and 68.
    std::vector<int> notes = NoteString::notes(offsets);
    for (int& note : notes)
        note += tonique;
    return notes;
}

std::vector<int> startChord(int mode, bool majeur, int tonique) {
    std::vector<int> notes;
    if (mode == 1)
        notes.push_back(tonique);
    const std::vector<int> chord =
        transposed(QString::fromLatin1(tables(mode, majeur).startChord), tonique);
    notes.insert(notes.end(), chord.begin(), chord.end());
    return notes;
}

std::array<Chord, 3> chords(int mode, bool majeur, int tonique, int degre) {
    std::array<Chord, 3> cadence{Chord{startChord(mode, majeur, tonique), startChordLength},
                                 Chord{{}, dominantLength}, Chord{{}, arrivalLength}};
    // A degree without a row, such as 7 from a major home key, leaves the second and third chords
    // without notes, their lengths still set.
    for (const CadenceEntry& entry : tables(mode, majeur).entries)
        if (entry.degre == degre) {
            cadence[1].notes = transposed(QString::fromLatin1(entry.dominante), tonique);
            cadence[2].notes = transposed(QString::fromLatin1(entry.arrivee), tonique);
        }
    return cadence;
}

} // namespace Cadence
