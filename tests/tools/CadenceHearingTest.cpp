// The listener of the sound tests and benchmarks, on every cadence the exercise can play,
// rendered offline as the program's synthesizer plays it.
#include "tools/harness/CadenceHearing.h"

#include "exercise/CadenceTables.h"
#include "sound/synth/EmbeddedSynth.h"

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t block = EmbeddedSynth::blockFrames;

// Whole blocks, as the rendering goes.
std::int64_t framesIn(int ms) {
    return (static_cast<std::int64_t>(ms * ChordListener::sampleRate / 1000) + block / 2) / block *
           block;
}

// The left channel of the cadence on a synthesizer just loaded, as the program plays it: each
// chord's notes released as the next one's are struck; half a second of silence before it and
// a second after.
std::vector<float> rendered(const CadenceNotes& cadence) {
    return renderChords({{{}, framesIn(500)},
                         {cadence.chords[0], framesIn(startChordLength)},
                         {cadence.chords[1], framesIn(dominantLength)},
                         {cadence.chords[2], framesIn(arrivalLength)}},
                        framesIn(1000));
}

} // namespace

// Whichever question is asked, its cadence, heard whole, is told from every other the exercise
// can play, with its chords' lengths and no silence inside.
class CadenceHearing : public testing::TestWithParam<int> {};

TEST_P(CadenceHearing, HearsEveryQuestionOfTheModeWholeAndRight) {
    const int mode = GetParam();
    for (int tonic = 40; tonic <= 54; ++tonic)
        for (int answer = 1; answer <= 10; ++answer) {
            const CadenceNotes cadence = cadenceOf(mode, tonic, answer);
            std::vector<float> audio = rendered(cadence);
            const auto frames = static_cast<std::int64_t>(audio.size());
            const ChordListener listener(std::move(audio));
            const HeardCadence heard = hearCadence(listener, 0, frames, cadence, mode);
            EXPECT_TRUE(heard.identified) << cadence.name.toStdString();
            EXPECT_EQ(heard.problem, QString()) << cadence.name.toStdString();
        }
}

INSTANTIATE_TEST_SUITE_P(Modes, CadenceHearing, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& mode) {
                             return "Mode" + std::to_string(mode.param);
                         });
