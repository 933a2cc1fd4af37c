/*
 * Checks the short note figures played for a right answer, a wrong one and an abandoned question.
 * TMidi plays into a recorder tied to a simulated clock, and the recorded events are folded into
 * pairs of note and wait, which the tests compare with fixed figures or ranges. A test clears the
 * recorder before playing, so that it sees only its own events.
 */
#include "fakes/MidiRecorder.h"
#include "fakes/SimulatedClock.h"
#include "sound/Umidi.h"
#include "sound/midi/ShortMessage.h"

#include <gtest/gtest.h>

using Event = MidiRecorder::Event;

namespace {

struct Figures : ::testing::Test {
    Figures() {
        recorder.attach(clock);
        recorder.clear();
    }
    // Each note as (note, wait), checking that it is On, wait, Off.
    std::vector<std::pair<int, int>> notes() {
        std::vector<std::pair<int, int>> out;
        const auto& e = recorder.events();
        // The checks here are EXPECT and not ASSERT, because a fatal assertion cannot be used in a
        // function that returns a value.
        EXPECT_EQ(e.size() % 3, 0u);
        for (size_t i = 0; i + 2 < e.size(); i += 3) {
            // The note is the second byte of the message: 0x5690 gives 0x56, note 86.
            const int note = (e[i].value >> 8) & 0xFF;
            EXPECT_EQ(e[i], (Event{Event::Message, MidiMessage::noteOn(note)}));
            EXPECT_EQ(e[i + 1].kind, Event::Wait);
            EXPECT_EQ(e[i + 2], (Event{Event::Message, MidiMessage::noteOff(note)}));
            out.emplace_back(note, e[i + 1].value);
        }
        return out;
    }

    // The order matters: midi is built from the clock and the recorder, so it is declared after
    // both and destroyed before them.
    SimulatedClock clock{QDateTime(QDate(2024, 12, 14), QTime(9, 0))};
    MidiRecorder recorder;
    TMidi midi{recorder, clock, [](const QString&) {}};
};

} // namespace

TEST_F(Figures, CorrectRisesFromEightySixToNinetyQuickly) {
    recorder.clear();
    midi.SignalCorrect();
    EXPECT_EQ(notes(),
              (std::vector<std::pair<int, int>>{{86, 50}, {87, 50}, {88, 50}, {89, 50}, {90, 50}}));
}

TEST_F(Figures, WrongFallsFromThirtyFourToThirtySlowly) {
    recorder.clear();
    midi.SignalWrong();
    EXPECT_EQ(notes(), (std::vector<std::pair<int, int>>{
                           {34, 100}, {33, 100}, {32, 100}, {31, 100}, {30, 100}}));
}

TEST_F(Figures, AbandonPlaysTenRandomHighNotesEachDrawnAfterTheClockMoved) {
    std::set<int> heard;
    for (int run = 0; run < 20; ++run) {
        recorder.clear();
        midi.SignalAbandon();
        const auto played = notes();
        ASSERT_EQ(played.size(), 10u);
        for (auto [note, ms] : played) {
            EXPECT_GE(note, 72);
            EXPECT_LE(note, 95);
            EXPECT_EQ(ms, 50);
            heard.insert(note);
        }
    }
    // The range 72 to 95 holds 24 notes, and 20 runs draw 200 times, so more than 12 different
    // ones are expected.
    EXPECT_GT(heard.size(), 12u); // not one fixed figure
}

// The embedded synthesizer leaves out what only other keys would sound: every figure's notes lie
// within the keys the port plays, the abandon's drawn many times.
TEST_F(Figures, EveryNoteLiesWithinTheKeysThePortPlays) {
    for (int run = 0; run < 50; ++run) {
        recorder.clear();
        midi.SignalCorrect();
        midi.SignalWrong();
        midi.SignalAbandon();
        for (auto [note, ms] : notes()) {
            EXPECT_GE(note, keysPlayed.lowest);
            EXPECT_LE(note, keysPlayed.highest);
        }
    }
}
