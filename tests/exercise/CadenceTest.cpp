#include "sound/midi/ShortMessage.h"
#include "tests/support/Rig.h"

#include <gtest/gtest.h>

#include <algorithm>

using Event = MidiRecorder::Event;

namespace {

// A cadence as heard: for each chord, the notes switched on and how long it sounded.
struct Chord {
    std::vector<int> notes;
    int ms;
    bool operator==(const Chord&) const = default;
};

// Reads back the chords of the recording, checking that each one's Note Off messages repeat
// its Note On messages in the same order.
std::vector<Chord> chords(const MidiRecorder& recorder) {
    std::vector<Chord> out;
    std::vector<int> on, off;
    int ms = 0;
    auto flush = [&] {
        EXPECT_EQ(on, off);
        out.push_back({on, ms});
        on.clear();
        off.clear();
    };
    for (const Event& e : recorder.events()) {
        if (e.kind == Event::Wait) {
            // The latest wait replaces the one before, so a chord's length is the last wait met
            // before the next chord starts; waits are not added up.
            ms = e.value;
        } else if (e.kind == Event::Message) {
            // The status is in the lowest byte and the note in the next: 0x3090 is a Note On for
            // 48 (0x30).
            const int note = (e.value >> 8) & 0xFF;
            if ((e.value & 0xFF) == 0x90) {
                // A Note On after Note Offs means that the previous chord is over, so it is stored
                // before this note is added.
                if (!off.empty())
                    flush();
                EXPECT_EQ(e.value, MidiMessage::noteOn(note));
                on.push_back(note);
            } else {
                EXPECT_EQ(e.value, MidiMessage::noteOff(note));
                off.push_back(note);
            }
        }
    }
    // No Note On follows the last chord, so it is still pending here.
    if (!on.empty())
        flush();
    return out;
}

struct Cadence : ::testing::Test {
    std::vector<Chord> play(int mode, bool majeur, int tonique, int degre) {
        auto& s = rig.state();
        s.drill = Drill::standard(chordTablesOf(mode));
        s.majeur = majeur;
        s.tonique = tonique;
        s.degre = degre;
        rig.recorder.clear();
        if (mode == 1)
            rig.exercise.Audition();
        else
            rig.exercise.Audition2();
        return chords(rig.recorder);
    }
    Rig rig;
};

} // namespace

TEST_F(Cadence, RootPositionExampleOnCMajorToSecondDegree) {
    // The dominant seventh A7 leads to D minor; the doubled 48 shows that repeated notes are kept.
    EXPECT_EQ(play(1, true, 48, 2), (std::vector<Chord>{{{48, 48, 60, 64, 67, 72}, 2000},
                                                        {{45, 64, 67, 73}, 1000},
                                                        {{50, 65, 69, 74}, 1500}}));
    EXPECT_EQ(rig.state().accord, u"50656974"); // the arrival chord stays
}

TEST_F(Cadence, InversionsExampleOnAMinorToSeventhDegree) {
    EXPECT_EQ(play(2, false, 45, 7),
              (std::vector<Chord>{
                  {{48, 57, 64, 69}, 2000}, {{48, 57, 62, 66}, 1000}, {{47, 55, 62, 67}, 1500}}));
}

TEST_F(Cadence, EveryCadenceStaysInItsRangeAndHasItsShape) {
    struct Range {
        int mode, low, high;
    } ranges[] = {{1, 31, 85}, {2, 40, 82}};
    for (const auto& r : ranges) {
        int low = 127, high = 0;
        for (bool majeur : {true, false}) {
            for (int degre = majeur ? 2 : 3; degre <= (majeur ? 6 : 7); ++degre) {
                for (int tonique = 40; tonique <= 54; ++tonique) {
                    const auto heard = play(r.mode, majeur, tonique, degre);
                    ASSERT_EQ(heard.size(), 3u);
                    EXPECT_EQ(heard[0].notes.size(), r.mode == 1 ? 6u : 4u);
                    // Only the root-position dominant of a major key's sixth degree has five.
                    const bool five = r.mode == 1 && majeur && degre == 6;
                    EXPECT_EQ(heard[1].notes.size(), five ? 5u : 4u);
                    EXPECT_EQ(heard[2].notes.size(), 4u);
                    for (const auto& chord : heard) {
                        low = std::min(low,
                                       *std::min_element(chord.notes.begin(), chord.notes.end()));
                        high = std::max(high,
                                        *std::max_element(chord.notes.begin(), chord.notes.end()));
                    }
                }
            }
        }
        EXPECT_EQ(low, r.low) << "mode " << r.mode;
        EXPECT_EQ(high, r.high) << "mode " << r.mode;
        // The embedded synthesizer leaves out what only other keys would sound.
        EXPECT_GE(low, keysPlayed.lowest) << "mode " << r.mode;
        EXPECT_LE(high, keysPlayed.highest) << "mode " << r.mode;
    }
    // The extremes of root position: minor, sixth degree, tonic 40; fifth degree, tonic 54.
    EXPECT_EQ(play(1, false, 40, 6)[1].notes.front(), 31);
    EXPECT_EQ(play(1, true, 54, 5)[2].notes.back(), 85);
    EXPECT_EQ(play(1, false, 54, 5)[2].notes.back(), 85);
}

TEST_F(Cadence, MinorAfterMajorPlaysOnlyItsOwnEntries) {
    play(1, true, 48, 3);
    EXPECT_EQ(play(1, false, 48, 3)[2].notes, (std::vector<int>{51, 67, 70, 75})); // Eb major
    EXPECT_EQ(play(1, true, 48, 3)[2].notes, (std::vector<int>{52, 67, 71, 76}));  // E minor
}
