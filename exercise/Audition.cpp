// The cadence of a question: the home key's tonic chord, the dominant seventh of the target
// key, the target key's tonic chord, each moved up to the question's tonic and played.
#include "exercise/Cadence.h"
#include "exercise/Exercise.h"
#include "sound/NoteString.h"
#include "sound/Umidi.h"

// Each chord's notes are read once from the tables into numbers, which go to the port as they
// are; the state keeps the chord being played as its note string.
void Exercise::playChord(const std::vector<int>& notes, int duration) {
    state.accord = NoteString::text(notes);
    midi_.PlayChord(notes, duration);
}

void Exercise::playChords(ChordTables tables) {
    const ChordLengths& lengths = state.drill.lengths;
    playChord(Cadence::startChord(tables, state.majeur, state.tonique), lengths.start);
    for (const CadenceEntry& entry : Cadence::tables(tables, state.majeur).entries) {
        state.dominantes[entry.degre] = QString::fromLatin1(entry.dominante);
        state.arrivees[entry.degre] = QString::fromLatin1(entry.arrivee);
    }
    playChord(Cadence::transposed(state.dominantes[state.degre], state.tonique), lengths.dominant);
    playChord(Cadence::transposed(state.arrivees[state.degre], state.tonique), lengths.arrival);
}

// Root position; the start chord leads with the tonic's own note, so its bass sounds twice.
void Exercise::Audition() { playChords(ChordTables::RootPosition); }

void Exercise::Audition2() { playChords(ChordTables::Inversions); }
