// The review's replay against the exercise: for the same question, the same messages in the
// same order with the same waits between them, in simulated time; and a replay never sounds
// beside the exercise.
#include "progression/CadenceReplay.h"
#include "tests/support/Rig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>

using Event = MidiRecorder::Event;

namespace {

// The replay's timer needs the thread's event dispatcher.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "cadence_replay";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

struct Replay : ::testing::Test {
    Replay() { application(); }

    // What the exercise sends for the question, its waits included.
    std::vector<Event> exercise(int mode, bool majeur, int tonique, int degre) {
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
        return rig.recorder.events();
    }

    // What the replay sends through the same port, each step's length recorded as the wait
    // that the timer makes.
    std::vector<Event> replayed(int mode, bool majeur, int tonique, int degre) {
        rig.recorder.clear();
        CadenceReplay replay(rig.midi);
        replay.play(Cadence::chords(mode, majeur, tonique, degre));
        // play() sent the first chord and started the timer on its length.
        const std::vector<Event> first = rig.recorder.events();
        std::vector<Event> out = first;
        int wait = Cadence::chords(mode, majeur, tonique, degre)[0].duration;
        while (wait >= 0) {
            out.push_back({Event::Wait, static_cast<std::uint32_t>(wait)});
            rig.recorder.clear();
            wait = replay.step();
            const auto& sent = rig.recorder.events();
            out.insert(out.end(), sent.begin(), sent.end());
        }
        EXPECT_FALSE(replay.playing());
        return out;
    }

    Rig rig;
};

} // namespace

TEST_F(Replay, SendsWhatTheExerciseSendsForEveryQuestion) {
    for (const int mode : {1, 2})
        for (const bool majeur : {true, false})
            for (int degre = majeur ? 2 : 3; degre <= (majeur ? 6 : 7); ++degre)
                for (int tonique = 40; tonique <= 54; ++tonique) {
                    const auto heard = exercise(mode, majeur, tonique, degre);
                    ASSERT_EQ(std::count_if(heard.begin(), heard.end(),
                                            [](const Event& e) { return e.kind == Event::Wait; }),
                              3)
                        << "three chords, each one wait";
                    EXPECT_EQ(replayed(mode, majeur, tonique, degre), heard)
                        << "mode " << mode << (majeur ? " major" : " minor") << ", degree " << degre
                        << ", tonic " << tonique;
                }
}

TEST_F(Replay, FallsSilentBeforeTheExercisePlaysAndDoesNotResume) {
    CadenceReplay replay(rig.midi);
    int finished = 0;
    QObject::connect(&replay, &CadenceReplay::finished, [&finished] { ++finished; });
    replay.play(Cadence::chords(1, true, 50, 6)); // D major: D, F#, A
    ASSERT_TRUE(replay.playing());
    rig.recorder.clear();

    exercise(1, false, 45, 3);
    const std::vector<std::uint32_t> sent = rig.messages();
    const std::vector<std::uint32_t> releasedFirst = {
        MidiMessage::noteOff(50), MidiMessage::noteOff(50), MidiMessage::noteOff(62),
        MidiMessage::noteOff(66), MidiMessage::noteOff(69), MidiMessage::noteOff(74)};
    ASSERT_GE(sent.size(), releasedFirst.size());
    EXPECT_EQ(std::vector<std::uint32_t>(sent.begin(), sent.begin() + 6), releasedFirst);
    EXPECT_EQ(sent[6], MidiMessage::noteOn(45)) << "then the exercise's cadence";
    EXPECT_FALSE(replay.playing());
    EXPECT_EQ(finished, 1);

    // The replay's timer, had it been left running, would have sounded its second chord here.
    rig.recorder.clear();
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.messages().empty());
}

TEST_F(Replay, StopAndDestructionReleaseTheChordHeld) {
    struct Case {
        const char* label;
        bool destroy;
    } cases[] = {{"stopped", false}, {"destroyed", true}};
    for (const Case& c : cases) {
        auto replay = std::make_unique<CadenceReplay>(rig.midi);
        replay->play(Cadence::chords(2, false, 45, 7));
        replay->step(); // the dominant seventh sounds: 48 57 62 66
        rig.recorder.clear();
        if (c.destroy)
            replay.reset();
        else
            replay->stop();
        EXPECT_EQ(rig.messages(),
                  (std::vector<std::uint32_t>{MidiMessage::noteOff(48), MidiMessage::noteOff(57),
                                              MidiMessage::noteOff(62), MidiMessage::noteOff(66)}))
            << c.label;
    }
    // Once the replay is gone, the exercise's port plays without telling anyone.
    rig.recorder.clear();
    exercise(1, true, 48, 2);
    EXPECT_EQ(rig.messages().front(), MidiMessage::noteOn(48));
}

// On the real timer, with chords a few milliseconds long: every chord sounds, in order, and
// the end is told once.
TEST_F(Replay, TheTimerPlaysTheChordsToTheEnd) {
    CadenceReplay replay(rig.midi);
    int finished = 0;
    QObject::connect(&replay, &CadenceReplay::finished, [&finished] { ++finished; });
    rig.recorder.clear();
    replay.play(
        {Cadence::Chord{{50, 62}, 20}, Cadence::Chord{{49, 64}, 10}, Cadence::Chord{{50, 66}, 15}});
    QElapsedTimer waited;
    waited.start();
    while (replay.playing() && waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_FALSE(replay.playing());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(rig.messages(),
              (std::vector<std::uint32_t>{
                  MidiMessage::noteOn(50), MidiMessage::noteOn(62), MidiMessage::noteOff(50),
                  MidiMessage::noteOff(62), MidiMessage::noteOn(49), MidiMessage::noteOn(64),
                  MidiMessage::noteOff(49), MidiMessage::noteOff(64), MidiMessage::noteOn(50),
                  MidiMessage::noteOn(66), MidiMessage::noteOff(50), MidiMessage::noteOff(66)}));
}
