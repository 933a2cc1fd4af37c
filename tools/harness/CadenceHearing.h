#pragma once

#include "tools/harness/ChordListener.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// A question's cadence as notes: the exercise's start chord, dominant seventh and arrival
// chord, moved to the question's tonic.
struct CadenceNotes {
    QString name;
    std::array<ChordListener::Notes, 3> chords;
};
// The cadence that a question of `mode` (1 or 2) plays for `tonic` and the answer number.
CadenceNotes cadenceOf(int mode, int tonic, int answer);

// What a recording holds of one cadence.
struct HeardCadence {
    // Why it was not heard whole and right, in words; empty when it was.
    QString problem;
    // Where each chord begins, in frames of the recording.
    std::array<std::int64_t, 3> onsets{-1, -1, -1};
    // How long each chord sounds, from its onset to the next one's, the last to its release.
    std::array<double, 3> lengthsMs{};
    // Digital silence inside the cadence, in runs of at least 5 ms.
    double silentMs = 0;
    // Each chord fits its rendering better than any other chord the exercise can play there.
    bool identified = false;
};

// Listens to frames [from, to) of a recording for the cadence `expected` of a question of
// `mode`: three chord attacks, each chord the expected one, their lengths, and the silences.
HeardCadence hearCadence(const ChordListener& listener, std::int64_t from, std::int64_t to,
                         const CadenceNotes& expected, int mode);
