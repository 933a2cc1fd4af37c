// The cadence of a question: the home key's tonic chord, the dominant seventh of the target
// key, the target key's tonic chord, each moved up to the question's tonic and played.
#include "exercise/Cadence.h"
#include "exercise/Exercise.h"
#include "host/Clock.h"
#include "sound/NoteString.h"
#include "sound/Umidi.h"

namespace {
// The silence between the two cadences of a contrast: the one's arrival chord dies away before
// the home key's chord begins the other, so that the two are heard as two cadences, not as one
// progression that goes on.
constexpr int contrastPause = 1000;
} // namespace

// Each chord's notes are read once from the tables into numbers, which go to the port as they
// are; the state keeps the chord being played as its note string.
void Exercise::playChord(const std::vector<int>& notes, int duration) {
    state.accord = NoteString::text(notes);
    midi_.PlayChord(notes, duration);
}

void Exercise::playChords(ChordTables tables, int degre) {
    const ChordLengths& lengths = state.drill.lengths;
    playChord(Cadence::startChord(tables, state.majeur, state.tonique), lengths.start);
    for (const CadenceEntry& entry : Cadence::tables(tables, state.majeur).entries) {
        state.dominantes[entry.degre] = QString::fromLatin1(entry.dominante);
        state.arrivees[entry.degre] = QString::fromLatin1(entry.arrivee);
    }
    playChord(Cadence::transposed(state.dominantes[degre], state.tonique), lengths.dominant);
    playChord(Cadence::transposed(state.arrivees[degre], state.tonique), lengths.arrival);
}

// Root position; the start chord leads with the tonic's own note, so its bass sounds twice.
void Exercise::Audition() { playChords(ChordTables::RootPosition, state.degre); }

void Exercise::Audition2() { playChords(ChordTables::Inversions, state.degre); }

void Exercise::contraste() {
    if (state.encours || contrasted_ == 0)
        return;
    midi_.Program(static_cast<std::uint8_t>(state.drill.program));
    // A first answer of no cadence from this home key (VII from a major one) has none to hear.
    const int answered = Drill::numbered(contrasted_)->degre;
    if (Drill::playable(state.majeur, answered)) {
        playChords(state.drill.tables, answered);
        clock_.sleep(contrastPause);
    }
    playChords(state.drill.tables, state.degre);
}
