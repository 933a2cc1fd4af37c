// The keyboard's marks and span for the cadences the exercise plays, and its description.
#include "progression/KeyboardPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using Mark = KeyboardPicture::Mark;

TEST(KeyboardPicture, MarksEachChordsKeysOnceWithItsBass) {
    // D major to B minor, root position: D D d f# a d', then F#7, then Bm.
    const auto chords = Cadence::chords(1, true, 50, 6);
    // The comparison is sensitive to order: chords in the order they are played, keys rising
    // within each. A doubled key is marked once per chord, so the two low Ds give a single 50, but
    // a key shared between chords is marked again for each: 66 appears with chords 0, 1 and 2. The
    // last field is true for the lowest key of its own chord, not of the whole cadence.
    EXPECT_EQ(KeyboardPicture::marks(chords), (std::vector<Mark>{
                                                  {50, 0, true},
                                                  {62, 0, false},
                                                  {66, 0, false},
                                                  {69, 0, false},
                                                  {74, 0, false},
                                                  {54, 1, true},
                                                  {61, 1, false},
                                                  {64, 1, false},
                                                  {66, 1, false},
                                                  {70, 1, false},
                                                  {47, 2, true},
                                                  {62, 2, false},
                                                  {66, 2, false},
                                                  {71, 2, false},
                                              }));
    // From B (47) to D (74), widened a white key at a time on each side: F to F.
    EXPECT_EQ(KeyboardPicture::range(chords), (KeyboardPicture::Range{41, 77}));
}

TEST(KeyboardPicture, EveryCadenceFitsAboutThreeOctavesFromWhiteKeyToWhiteKey) {
    // Major home keys take degrees 2 to 6 and minor ones 3 to 7, so with 15 tonics and two modes
    // the loops cover 300 cadences.
    for (const int mode : {1, 2})
        for (const bool major : {true, false})
            for (int degree = major ? 2 : 3; degree <= (major ? 6 : 7); ++degree)
                for (int tonic = 40; tonic <= 54; ++tonic) {
                    const auto chords = Cadence::chords(mode, major, tonic, degree);
                    const KeyboardPicture::Range r = KeyboardPicture::range(chords);
                    const std::string where = "mode " + std::to_string(mode) + ", tonic " +
                                              std::to_string(tonic) + ", degree " +
                                              std::to_string(degree);
                    EXPECT_FALSE(KeyboardPicture::black(r.first)) << where;
                    EXPECT_FALSE(KeyboardPicture::black(r.last)) << where;
                    EXPECT_GE(r.last - r.first, KeyboardPicture::shortestSpan) << where;
                    // Neighbouring white keys are one or two semitones apart, so a span that must
                    // end on white keys cannot always be exactly the shortest; four semitones of
                    // excess are allowed.
                    EXPECT_LE(r.last - r.first, KeyboardPicture::shortestSpan + 4) << where;
                    std::set<int> heard, marked;
                    // Chord and note are packed into one number so that the same key in two chords
                    // stays distinct: 66 in chord 2 becomes 2066. Doubled notes collapse in the
                    // set, as they do in the marks.
                    for (int c = 0; c < 3; ++c)
                        for (const int note : chords[c].notes)
                            heard.insert(c * 1000 + note);
                    for (const Mark& m : KeyboardPicture::marks(chords)) {
                        marked.insert(m.chord * 1000 + m.note);
                        EXPECT_GE(m.note, r.first) << where;
                        EXPECT_LE(m.note, r.last) << where;
                        const auto& notes = chords[m.chord].notes;
                        // Checked in both directions: the chord's lowest note must be flagged, and
                        // no higher note may be.
                        EXPECT_EQ(m.bass, m.note == *std::min_element(notes.begin(), notes.end()))
                            << where;
                    }
                    EXPECT_EQ(marked, heard) << where;
                }
}

TEST(KeyboardPicture, DescriptionNamesEachChordsNotesInFrench) {
    const KeyNames::Key home = KeyNames::homeKey(50, true);
    const KeyNames::Key target = *KeyNames::newKey(home, 6);
    // Names follow the keys upwards, each at its first appearance: the seventh chord's 54, 61, 64,
    // 66, 70 give fa dièse, do dièse, mi, la dièse, the second fa dièse being dropped. The first
    // chord is spelled in the home key and the other two in the new one.
    EXPECT_EQ(
        KeyboardPicture::description(Cadence::chords(1, true, 50, 6), home, target).toStdString(),
        "Accord de départ, ré majeur : ré fa dièse la, basse ré. "
        "Septième de dominante de si mineur : fa dièse do dièse mi la dièse, basse fa "
        "dièse. Arrivée, si mineur : si ré fa dièse, basse si.");
}
