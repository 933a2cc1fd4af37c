#include "exercise/Cadence.h"

#include "sound/NoteString.h"

namespace Cadence {

const CadenceSet& tables(int mode, bool majeur) {
    if (mode == 1)
        return majeur ? mode1Major : mode1Minor;
    return majeur ? mode2Major : mode2Minor;
}

QString transposed(const QString& offsets, int tonique) {
    QString notes;
    const int count = NoteString::tokenCount(offsets);
    for (int k = 0; k < count; ++k)
        notes += QString::number(NoteString::token(offsets, k) + tonique);
    return notes;
}

QString startChord(int mode, bool majeur, int tonique) {
    const QString leading = mode == 1 ? QString::number(tonique) : QString();
    return leading + transposed(QString::fromLatin1(tables(mode, majeur).startChord), tonique);
}

std::array<Chord, 3> chords(int mode, bool majeur, int tonique, int degre) {
    std::array<Chord, 3> cadence{Chord{startChord(mode, majeur, tonique), startChordLength},
                                 Chord{{}, dominantLength}, Chord{{}, arrivalLength}};
    for (const CadenceEntry& entry : tables(mode, majeur).entries)
        if (entry.degre == degre) {
            cadence[1].notes = transposed(QString::fromLatin1(entry.dominante), tonique);
            cadence[2].notes = transposed(QString::fromLatin1(entry.arrivee), tonique);
        }
    return cadence;
}

} // namespace Cadence
