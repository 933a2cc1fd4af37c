// The listener of the sound tests and benchmarks, on every cadence the exercise can play,
// rendered offline as the program's synthesizer plays it.
#include "CadenceHearing.h"

#include "CadenceTables.h"
#include "EmbeddedSynth.h"
#include "ShortMessage.h"
#include "SynthOutput.h"

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t block = EmbeddedSynth::blockFrames;

std::int64_t blocksIn(int ms) {
    return (static_cast<std::int64_t>(ms * ChordListener::sampleRate / 1000) + block / 2) / block;
}

// The left channel of the cadence on a synthesizer just loaded, as the program plays it: each
// chord's notes released as the next one's are struck; half a second of silence before it and
// a second after.
std::vector<float> rendered(const CadenceNotes& cadence) {
    const std::unique_ptr<EmbeddedSynth> synth =
        EmbeddedSynth::load(SynthOutput::defaultSoundFont, EmbeddedSynth::Time(0));
    if (!synth)
        return {};
    std::vector<float> left, stereo(2 * block);
    const auto run = [&](std::int64_t blocks) {
        for (std::int64_t b = 0; b < blocks; ++b) {
            synth->render(stereo.data(), block, EmbeddedSynth::Time(0));
            for (std::int64_t i = 0; i < block; ++i)
                left.push_back(stereo[static_cast<std::size_t>(2 * i)]);
        }
    };
    const int lengths[] = {startChordLength, dominantLength, arrivalLength};
    run(blocksIn(500));
    for (std::size_t k = 0; k < 3; ++k) {
        for (int note : cadence.chords[k])
            synth->applyNow(ShortMessage::make(ShortMessage::NoteOn, 1, note, 95).pack());
        run(blocksIn(lengths[k]));
        for (int note : cadence.chords[k])
            synth->applyNow(ShortMessage::make(ShortMessage::NoteOff, 1, note).pack());
    }
    run(blocksIn(1000));
    return left;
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
            ASSERT_FALSE(audio.empty()) << "the General MIDI SoundFont is installed";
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
