// A drill other than the exercise as it always was: only its answers and tonics are asked, on its
// chord tables and lengths, the buttons of the others disabled, its series ending by itself.
#include "exercise/Drill.h"
#include "exercise/Cadence.h"
#include "host/Error.h"
#include "tests/support/FileBytes.h"
#include "tests/support/Rig.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The direct neighbours of either home mode, on three tonics.
Drill neighbours() {
    Drill drill;
    drill.name = QStringLiteral("Tons voisins directs");
    drill.answers.clear();
    for (int number : {3, 4, 5, 6, 7, 8})
        drill.answers.push_back(Drill::allAnswers()[number - 1]);
    drill.tonics = {43, 48, 52};
    return drill;
}

std::vector<int> waits(const MidiRecorder& recorder) {
    std::vector<int> out;
    for (const auto& e : recorder.events())
        if (e.kind == MidiRecorder::Event::Wait)
            out.push_back(static_cast<int>(e.value));
    return out;
}

} // namespace

TEST(Drill, AModeOtherThanOneOrTwoIsAnError) {
    EXPECT_EQ(chordTablesOf(1), ChordTables::RootPosition);
    EXPECT_EQ(chordTablesOf(2), ChordTables::Inversions);
    for (int mode : {0, 3, -1}) {
        EXPECT_THROW(chordTablesOf(mode), Error) << mode;
        EXPECT_THROW(Cadence::chords(mode, true, 48, 2), Error) << mode;
    }
}

TEST(Drill, TheStandardOneAsksTheTenAnswersAsTheButtonsNameThem) {
    const Drill drill = Drill::standard();
    EXPECT_EQ(drill.name, u"Accords fondamentaux");
    EXPECT_EQ(Drill::standard(ChordTables::Inversions).name, u"Avec renversements");
    ASSERT_EQ(drill.answers.size(), 10u);
    QStringList captions;
    for (const DrillAnswer& a : drill.answers) {
        EXPECT_EQ(a.majeur, a.number <= 5) << a.number;
        EXPECT_EQ(a.degre, a.number <= 5 ? a.number + 1 : a.number - 3) << a.number;
        captions << a.caption();
    }
    EXPECT_EQ(captions.join(u' '), u"II III IV V VI III IV V VI VII");
    EXPECT_EQ(drill.answers[4].usualName(), u"le relatif");
    EXPECT_EQ(drill.answers[9].usualName(), u"le relatif de la dominante");
    EXPECT_EQ(drill.tonics.front(), 40);
    EXPECT_EQ(drill.tonics.back(), 54);
    EXPECT_EQ(drill.tonics.size(), 15u);
    EXPECT_FALSE(drill.seriesLength);
    EXPECT_EQ(drill.program, 0);
}

TEST(Drill, ARestrictedDrillAsksOnlyItsAnswersAndTonicsAndDisablesTheOthers) {
    Rig rig;
    rig.exercise.startWith(neighbours());
    rig.exercise.FormCreate();
    EXPECT_EQ(rig.window.text(Control::Label1), u"Tons voisins directs");
    for (int number = 1; number <= 10; ++number)
        EXPECT_EQ(rig.window.isEnabled(answerButton(number)), number >= 3 && number <= 8) << number;
    // Each round of six questions asks each of the six answers once.
    std::set<int> round;
    for (int k = 0; k < 18; ++k) {
        rig.clock.advance(997);
        rig.exercise.BitBtn1Click();
        const ExerciseState& s = rig.state();
        EXPECT_TRUE(neighbours().asks(s.reponse)) << s.reponse;
        EXPECT_TRUE(s.tonique == 43 || s.tonique == 48 || s.tonique == 52) << s.tonique;
        round.insert(s.reponse);
        if (k % 6 == 5) {
            EXPECT_EQ(round.size(), 6u) << k;
            round.clear();
        }
        // An answer the drill does not ask is ignored, with no sound.
        rig.recorder.clear();
        rig.exercise.jugement(1);
        rig.exercise.jugement(10);
        EXPECT_TRUE(rig.recorder.events().empty());
        EXPECT_EQ(s.fausses, 0);
        rig.exercise.jugement(s.reponse);
    }
    // The menu's item goes back to the exercise as it always was, every button enabled.
    rig.click("fondamentaux");
    EXPECT_EQ(rig.window.text(Control::Label1), u"Accords fondamentaux");
    for (int number = 1; number <= 10; ++number)
        EXPECT_TRUE(rig.window.isEnabled(answerButton(number))) << number;
}

// A drill chosen while a series runs (the progression window's "Jouer cet exercice") ends that
// series as a change of mode does: its line in the results log under the former drill's name,
// the score reset; the label, the buttons and the next questions are the new drill's. A drill
// chosen before any question writes nothing.
TEST(Drill, ADrillChosenDuringASeriesEndsItAsAChangeOfModeDoes) {
    Rig rig;
    rig.started();
    for (int k = 0; k < 2; ++k) {
        rig.exercise.BitBtn1Click();
        rig.exercise.jugement(rig.state().reponse);
    }
    rig.exercise.changeDrill(neighbours());
    EXPECT_EQ(rig.state().questions, 0);
    EXPECT_EQ(rig.state().justes, 0);
    const QByteArray log = bytesOf(rig.log.path());
    EXPECT_EQ(log.count('\n'), 2) << log.toStdString();
    EXPECT_TRUE(log.endsWith(" Orbelune , Accords fondamentaux, Questions: 2, Justes: 2, Fausses: "
                             "0, Abandons: 0, Rapidit\xE9: 0 sec., Note: 20\r\n"))
        << log.toStdString();
    EXPECT_EQ(rig.window.text(Control::Label1), u"Tons voisins directs");
    for (int number = 1; number <= 10; ++number)
        EXPECT_EQ(rig.window.isEnabled(answerButton(number)), number >= 3 && number <= 8) << number;
    for (int k = 0; k < 6; ++k) {
        rig.clock.advance(997);
        rig.exercise.BitBtn1Click();
        EXPECT_TRUE(neighbours().asks(rig.state().reponse)) << rig.state().reponse;
        rig.exercise.jugement(rig.state().reponse);
    }
    // Its series ends in turn under its own name when another drill is chosen.
    Drill relative;
    relative.name = QStringLiteral("Le relatif");
    relative.answers = {Drill::allAnswers()[5]};
    rig.exercise.changeDrill(relative);
    EXPECT_TRUE(
        bytesOf(rig.log.path()).contains(" Orbelune , Tons voisins directs, Questions: 6, "));
    EXPECT_EQ(bytesOf(rig.log.path()).count('\n'), 3);
    rig.exercise.changeDrill(neighbours());
    EXPECT_EQ(bytesOf(rig.log.path()).count('\n'), 3) << "no question, no line";
}

// The smallest drill: one answer on one tonic, asked every time.
TEST(Drill, ADrillOfOneAnswerAsksItAgainAndAgain) {
    Rig rig;
    Drill relative;
    relative.answers = {Drill::allAnswers()[5]};
    relative.tonics = {47};
    rig.exercise.startWith(relative);
    rig.started();
    for (int k = 0; k < 3; ++k) {
        rig.exercise.BitBtn1Click();
        EXPECT_EQ(rig.state().reponse, 6);
        EXPECT_EQ(rig.state().tonique, 47);
        EXPECT_EQ(rig.state().rang, 1);
        rig.exercise.BitBtn3Click();
    }
}

TEST(Drill, ChordLengthsAreTheDrills) {
    Rig rig;
    Drill slow;
    slow.lengths = {3000, 1500, 2250};
    rig.exercise.startWith(slow);
    rig.started();
    rig.exercise.BitBtn1Click();
    rig.exercise.BitBtn4Click();
    EXPECT_EQ(waits(rig.recorder), (std::vector<int>{3000, 1500, 2250, 3000, 1500, 2250}));
}

// The drill's instrument is set on channel 1 before its first note, once while it stays set;
// the piano sends no Program Change, unless another instrument was set before it.
TEST(Drill, ItsInstrumentIsSetBeforeItsCadences) {
    const auto programs = [](const MidiRecorder& recorder) {
        std::vector<std::uint32_t> out;
        for (const auto& e : recorder.events())
            if (e.kind == MidiRecorder::Event::Message &&
                ShortMessage::unpack(e.value).kind() == ShortMessage::ProgramChange)
                out.push_back(e.value);
        return out;
    };
    Rig rig;
    Drill organ;
    organ.name = QStringLiteral("Orgue");
    organ.program = 19;
    rig.exercise.startWith(organ);
    rig.started();
    rig.exercise.BitBtn1Click();
    ASSERT_FALSE(rig.recorder.events().empty());
    // Channel 1's program 19, before any note: 0xC0, 19.
    EXPECT_EQ(rig.recorder.events().front(),
              (MidiRecorder::Event{MidiRecorder::Event::Message, 0x13C0}));
    rig.exercise.BitBtn4Click();
    rig.exercise.jugement(rig.state().reponse);
    rig.exercise.BitBtn1Click();
    EXPECT_EQ(programs(rig.recorder), std::vector<std::uint32_t>{0x13C0});

    // Back to the piano: set once, then nothing more.
    rig.recorder.clear();
    rig.exercise.fondamentauxClick();
    rig.exercise.BitBtn1Click();
    rig.exercise.BitBtn4Click();
    EXPECT_EQ(programs(rig.recorder), std::vector<std::uint32_t>{0x00C0});

    // The exercise as it always was never sends one.
    Rig piano;
    piano.started();
    piano.exercise.BitBtn1Click();
    piano.exercise.BitBtn4Click();
    EXPECT_EQ(programs(piano.recorder), std::vector<std::uint32_t>{});
}

TEST(Drill, ASeriesOfNQuestionsEndsWhenTheNextOneIsAsked) {
    Rig rig;
    Drill three;
    three.name = QStringLiteral("Trois questions");
    three.seriesLength = 3;
    rig.exercise.startWith(three);
    rig.started();
    for (int k = 0; k < 3; ++k) {
        rig.exercise.BitBtn1Click();
        rig.exercise.jugement(rig.state().reponse);
    }
    // The third answer and the score stay on screen until the student asks again.
    EXPECT_EQ(rig.state().questions, 3);
    EXPECT_FALSE(QFile::exists(rig.log.path()));
    rig.exercise.BitBtn1Click();
    EXPECT_EQ(rig.state().questions, 1);
    EXPECT_EQ(rig.state().justes, 0);
    const QByteArray log = bytesOf(rig.log.path());
    EXPECT_TRUE(log.startsWith(headerLine)) << log.toStdString();
    EXPECT_TRUE(log.endsWith(" Orbelune , Trois questions, Questions: 3, Justes: 3, Fausses: "
                             "0, Abandons: 0, Rapidit\xE9: 0 sec., Note: 20\r\n"))
        << log.toStdString();
    EXPECT_EQ(log.count('\n'), 2);
}
