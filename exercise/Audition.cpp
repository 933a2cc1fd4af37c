// The cadence of a question: the home key's tonic chord, the dominant seventh of the target
// key, the target key's tonic chord, each moved up to the question's tonic and played.
#include "exercise/Cadence.h"
#include "exercise/Exercise.h"
#include "sound/Umidi.h"

void Exercise::playChords(int mode) {
    state.accord = Cadence::startChord(mode, state.majeur, state.tonique);
    midi_.PlayChord(state.accord, startChordLength);
    for (const CadenceEntry& entry : Cadence::tables(mode, state.majeur).entries) {
        state.dominantes[entry.degre] = QString::fromLatin1(entry.dominante);
        state.arrivees[entry.degre] = QString::fromLatin1(entry.arrivee);
    }
    state.accord = Cadence::transposed(state.dominantes[state.degre], state.tonique);
    midi_.PlayChord(state.accord, dominantLength);
    state.accord = Cadence::transposed(state.arrivees[state.degre], state.tonique);
    midi_.PlayChord(state.accord, arrivalLength);
}

// Root position; the start chord leads with the tonic's own note, so its bass sounds twice.
void Exercise::Audition() { playChords(1); }

void Exercise::Audition2() { playChords(2); }
