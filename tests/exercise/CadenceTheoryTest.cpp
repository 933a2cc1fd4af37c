// The cadence tables checked by music rather than by copies: each entry must be the dominant
// seventh of the key on its degree, then that key's tonic triad, in the position its mode plays
// them, and every note of every cadence must lie where the exercise plays notes.
#include "exercise/CadenceTables.h"
#include "sound/NoteString.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <set>
#include <vector>

namespace {

// The home key's scale from its tonic, in semitones: major, and natural minor (the keys closely
// related to a minor key are those of its natural scale's degrees).
constexpr int majorScale[] = {0, 2, 4, 5, 7, 9, 11};
constexpr int minorScale[] = {0, 2, 3, 5, 7, 8, 10};

int pitchClass(int semitones) { return ((semitones % 12) + 12) % 12; }

std::vector<int> offsets(const char* notes) {
    const QString text = QString::fromLatin1(notes);
    std::vector<int> out;
    for (int k = 0; k < NoteString::tokenCount(text); ++k)
        out.push_back(NoteString::token(text, k));
    return out;
}

std::set<int> pitchClasses(const std::vector<int>& chord) {
    std::set<int> classes;
    for (int offset : chord)
        classes.insert(pitchClass(offset));
    return classes;
}

int bass(const std::vector<int>& chord) {
    return pitchClass(*std::min_element(chord.begin(), chord.end()));
}

// Where a chord's bass stands: its root, its third or its seventh.
enum class Bass { Root, Third, Seventh };

struct Set {
    const char* name;
    const CadenceSet* cadences;
    int mode;
    bool major;
    Bass startBass;
    // In the second mode, which inversion each dominant seventh is played in, degree by degree
    // from the first entry: a first inversion (third in the bass) resolves to a root-position
    // tonic, a third inversion (seventh in the bass) to a tonic in first inversion.
    std::vector<Bass> dominantBass;
};

const Set sets[] = {
    {"mode 1 major", &mode1Major, 1, true, Bass::Root, std::vector<Bass>(5, Bass::Root)},
    {"mode 1 minor", &mode1Minor, 1, false, Bass::Root, std::vector<Bass>(5, Bass::Root)},
    {"mode 2 major",
     &mode2Major,
     2,
     true,
     Bass::Third,
     {Bass::Seventh, Bass::Seventh, Bass::Third, Bass::Third, Bass::Seventh}},
    {"mode 2 minor",
     &mode2Minor,
     2,
     false,
     Bass::Third,
     {Bass::Seventh, Bass::Third, Bass::Third, Bass::Seventh, Bass::Seventh}},
};

// The notes a question plays: its first mode from 31 to 85, its second from 40 to 82.
struct Range {
    int low, high;
};
Range rangeOf(int mode) { return mode == 1 ? Range{31, 85} : Range{40, 82}; }

} // namespace

TEST(CadenceTables, EveryEntryIsTheDominantSeventhOfItsDegreeThenThatKeysTonicChord) {
    for (const Set& set : sets) {
        const int* scale = set.major ? majorScale : minorScale;
        // The start chord: the home key's tonic triad, its third major or minor.
        const std::vector<int> start = offsets(set.cadences->startChord);
        const int homeThird = set.major ? 4 : 3;
        EXPECT_EQ(pitchClasses(start), (std::set<int>{0, homeThird, 7})) << set.name;
        EXPECT_EQ(bass(start), set.startBass == Bass::Root ? 0 : homeThird) << set.name;

        const int firstDegree = set.major ? 2 : 3;
        for (std::size_t k = 0; k < 5; ++k) {
            const CadenceEntry& entry = set.cadences->entries[k];
            const std::string where =
                std::string(set.name) + ", degree " + std::to_string(entry.degre);
            ASSERT_EQ(entry.degre, firstDegree + static_cast<int>(k)) << where;

            // The target key: on the degree, major or minor as the home scale's triad there.
            const int root = scale[entry.degre - 1];
            const int third = pitchClass(scale[(entry.degre + 1) % 7] - root);
            ASSERT_TRUE(third == 3 || third == 4) << where;

            const std::vector<int> dominant = offsets(entry.dominante);
            const int fifth = pitchClass(root + 7);
            EXPECT_EQ(pitchClasses(dominant),
                      (std::set<int>{fifth, pitchClass(fifth + 4), pitchClass(fifth + 7),
                                     pitchClass(fifth + 10)}))
                << where << ": the dominant seventh of the target key";
            const Bass dominantBass = set.dominantBass[k];
            const int expectedBass = dominantBass == Bass::Root    ? fifth
                                     : dominantBass == Bass::Third ? pitchClass(fifth + 4)
                                                                   : pitchClass(fifth + 10);
            EXPECT_EQ(bass(dominant), expectedBass) << where << ": the dominant's bass";

            const std::vector<int> arrival = offsets(entry.arrivee);
            EXPECT_EQ(
                pitchClasses(arrival),
                (std::set<int>{pitchClass(root), pitchClass(root + third), pitchClass(root + 7)}))
                << where << ": the target key's tonic triad";
            const bool firstInversion = dominantBass == Bass::Seventh;
            EXPECT_EQ(bass(arrival), firstInversion ? pitchClass(root + third) : pitchClass(root))
                << where << ": the arrival's bass";
        }
    }
}

TEST(CadenceTables, EveryNoteOfEveryCadenceLiesWhereTheExercisePlaysNotes) {
    for (const Set& set : sets) {
        const Range range = rangeOf(set.mode);
        std::vector<int> all = offsets(set.cadences->startChord);
        for (const CadenceEntry& entry : set.cadences->entries)
            for (const char* chord : {entry.dominante, entry.arrivee})
                for (int offset : offsets(chord))
                    all.push_back(offset);
        for (int tonic = 40; tonic <= 54; ++tonic)
            for (int offset : all) {
                // Two digits each, so that a transposed note string keeps its pairs.
                EXPECT_GE(tonic + offset, std::max(range.low, 10))
                    << set.name << ", tonic " << tonic;
                EXPECT_LE(tonic + offset, std::min(range.high, 99))
                    << set.name << ", tonic " << tonic;
            }
    }
}
