// The cadence of a question: the home key's tonic chord, the dominant seventh of the target
// key, the target key's tonic chord, each transposed to the question's tonic.
#include "CadenceTables.h"
#include "Exercise.h"
#include "NoteString.h"
#include "Umidi.h"

// Appends the offsets, moved up to the tonic, to accord. Every sum lies between 31 and 85, so
// each one takes exactly two digits and accord stays a well-formed note string.
void Exercise::transpose(const QString& offsets) {
    const int count = NoteString::tokenCount(offsets);
    for (int k = 0; k < count; ++k)
        state.accord += QString::number(NoteString::token(offsets, k) + state.tonique);
}

void Exercise::playChords(const CadenceSet& set, const QString& startPrefix) {
    state.accord = startPrefix;
    transpose(QString::fromLatin1(set.startChord));
    midi_.PlayChord(state.accord, startChordLength);
    for (const CadenceEntry& entry : set.entries) {
        state.dominantes[entry.degre] = QString::fromLatin1(entry.dominante);
        state.arrivees[entry.degre] = QString::fromLatin1(entry.arrivee);
    }
    state.accord.clear();
    transpose(state.dominantes[state.degre]);
    midi_.PlayChord(state.accord, dominantLength);
    state.accord.clear();
    transpose(state.arrivees[state.degre]);
    midi_.PlayChord(state.accord, arrivalLength);
}

// Root position; the start chord leads with the tonic's own note, so its bass sounds twice.
void Exercise::Audition() {
    playChords(state.majeur ? mode1Major : mode1Minor, QString::number(state.tonique));
}

void Exercise::Audition2() { playChords(state.majeur ? mode2Major : mode2Minor, QString()); }
