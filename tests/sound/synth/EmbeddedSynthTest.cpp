// The embedded synthesizer rendering offline, driven by the MIDI port on a simulated clock while
// a simulated audio server asks for its audio in bursts; the audio is then listened to.
#include "sound/synth/EmbeddedSynth.h"
#include "fakes/SimulatedClock.h"
#include "sound/Umidi.h"
#include "sound/synth/SynthOutput.h"
#include "tests/support/AudioServer.h"
#include "tools/harness/ChordListener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;
using Time = EmbeddedSynth::Time;

namespace {

// The port's output: each message reaches the synthesizer at the simulated moment it is sent,
// after the audio server has asked for everything due before it. Sending takes 15 µs.
class OfflineOutputs : public MidiOutputs {
public:
    struct Sent {
        std::uint32_t message; // as the port packed it
        Time at;
    };

    OfflineOutputs(EmbeddedSynth& synth, AudioServer& server, Time& now)
        : synth_(synth), server_(server), now_(now) {}
    int count() override { return 1; }
    std::unique_ptr<MidiOutput> openDefault(int& result) override {
        result = 0;
        return std::make_unique<Output>(*this);
    }
    const std::vector<Sent>& sent() const { return sent_; }

private:
    struct Output : MidiOutput {
        explicit Output(OfflineOutputs& outputs) : outputs_(outputs) {}
        void send(ShortMessage message) override { outputs_.send(message); }
        OfflineOutputs& outputs_;
    };
    void send(ShortMessage message) {
        server_.runUntil(now_);
        synth_.send(message, now_);
        sent_.push_back({message.pack(), now_});
        now_ += 15us;
    }

    EmbeddedSynth& synth_;
    AudioServer& server_;
    Time& now_;
    std::vector<Sent> sent_;
};

class OfflineSynth : public testing::Test {
protected:
    void SetUp() override {
        synth_ = EmbeddedSynth::load(SynthOutput::defaultSoundFont, Time(0));
        ASSERT_TRUE(synth_) << "the General MIDI SoundFont is installed by the set-up";
        server_.render = [this](std::int64_t position, int frames, Time at) {
            std::vector<float> stereo(static_cast<std::size_t>(2 * frames));
            synth_->render(stereo.data(), frames, at);
            left_.resize(static_cast<std::size_t>(position + frames));
            for (int i = 0; i < frames; ++i)
                left_[static_cast<std::size_t>(position + i)] =
                    stereo[2 * static_cast<std::size_t>(i)];
        };
        // A real sleep ends a little after its length.
        clock_.onSleep([this](int ms) { now_ += std::chrono::milliseconds(ms) + 80us; });
        outputs_ = std::make_unique<OfflineOutputs>(*synth_, server_, now_);
    }

    // The frame that a message sent at `at` maps to, without the latency.
    static std::int64_t frameOf(Time at) { return AudioServer::framesIn(at); }
    // The moment the n-th message matching `message` was sent.
    Time sentAt(std::uint32_t message, int n = 0) const {
        for (const auto& sent : outputs_->sent())
            if (sent.message == message && n-- == 0)
                return sent.at;
        ADD_FAILURE() << "never sent: " << message;
        return Time(0);
    }

    std::unique_ptr<EmbeddedSynth> synth_;
    AudioServer server_;
    std::vector<float> left_;
    Time now_ = 1s;
    SimulatedClock clock_{QDateTime(QDate(2024, 12, 14), QTime(9, 0), Qt::UTC)};
    std::unique_ptr<OfflineOutputs> outputs_;
};

} // namespace

TEST_F(OfflineSynth, PlaysTheCadenceChordsWhereAndAsLongAsSentAndAllNotesOffSilencesIt) {
    server_.runUntil(now_);
    TMidi midi(*outputs_, clock_, [](const QString&) { FAIL() << "the synthesizer is there"; });
    now_ += 700ms;
    // The first worked cadence: C major to the key of its second degree.
    const std::vector<ChordListener::Notes> chords = {
        {48, 48, 60, 64, 67, 72}, {45, 64, 67, 73}, {50, 65, 69, 74}};
    midi.PlayChord("484860646772", 2000);
    midi.PlayChord("45646773", 1000);
    midi.PlayChord("50656974", 1500);
    now_ += 300ms;
    // Then a chord left sounding until the port closes.
    const ChordListener::Notes last = {60, 64, 67};
    for (int note : last)
        midi.ShortMsg(MidiMessage::noteOn(static_cast<std::uint8_t>(note)));
    clock_.sleep(500);
    midi.Close();
    server_.runUntil(now_ + 2s);

    const ChordListener listener(left_);
    const std::vector<std::int64_t> attacks = listener.attacks();
    ASSERT_EQ(attacks.size(), 4u);
    std::vector<std::int64_t> onsets;
    for (std::size_t k = 0; k < chords.size(); ++k)
        onsets.push_back(listener.onset(chords[k], attacks[k]));
    onsets.push_back(listener.onset(last, attacks[3]));

    // Where: each chord begins as long after the first as its first Note On was sent after the
    // first chord's, to within one rendering block.
    const Time firstOn[] = {sentAt(MidiMessage::noteOn(48)), sentAt(MidiMessage::noteOn(45)),
                            sentAt(MidiMessage::noteOn(50)), sentAt(MidiMessage::noteOn(60), 1)};
    for (std::size_t k = 1; k < 4; ++k)
        EXPECT_NEAR(onsets[k] - onsets[0], frameOf(firstOn[k] - firstOn[0]),
                    EmbeddedSynth::blockFrames)
            << "chord " << k + 1;

    // How long: from its first Note On to its first Note Off, and the next chord's onset or the
    // release found in the audio says the same.
    const Time firstOff[] = {sentAt(MidiMessage::noteOff(48)), sentAt(MidiMessage::noteOff(45)),
                             sentAt(MidiMessage::noteOff(50))};
    for (std::size_t k = 0; k < 2; ++k)
        EXPECT_NEAR(onsets[k + 1] - onsets[k], frameOf(firstOff[k] - firstOn[k]),
                    EmbeddedSynth::blockFrames)
            << "chord " << k + 1;
    const std::int64_t held = frameOf(firstOff[2] - firstOn[2]);
    const std::int64_t ends[] = {onsets[1], onsets[2],
                                 listener.release(chords[2], onsets[2], held)};
    EXPECT_NEAR(ends[2] - onsets[2], held, EmbeddedSynth::blockFrames);

    // Which notes: the fundamentals of exactly the chord's notes, the root lowest.
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_TRUE(listener.sounds(chords[k], onsets[k] + 4410, ends[k] - 2205))
            << "chord " << k + 1;
    EXPECT_FALSE(listener.sounds({48, 48, 60, 63, 67, 72}, onsets[0] + 4410, ends[0] - 2205))
        << "not C minor";
    EXPECT_FALSE(listener.sounds({49, 65, 69, 74}, onsets[2] + 4410, ends[2] - 2205))
        << "not on C sharp";

    // All Notes Off releases the chord left sounding, and silence follows.
    const std::int64_t sounding = frameOf(sentAt(MidiMessage::allNotesOff(1), 1) - firstOn[3]);
    const std::int64_t released = listener.release(last, onsets[3], sounding);
    EXPECT_NEAR(released - onsets[3], sounding, EmbeddedSynth::blockFrames);
    // Levels as at FluidSynth's usual gain of 0.2, whatever this SoundFont was raised to.
    const double raised = 20 * std::log10(synth_->gain() / 0.2);
    EXPECT_GT(listener.level(onsets[3], released) - raised, -50);
    EXPECT_LT(listener.level(released + 26460, released + 39690) - raised, -90)
        << "0.6 to 0.9 s after";
}

// The output plays again after it slept and was lost meanwhile (the audio server went away
// while the stream slept): it resumes twice at the same moment, and the time without renders is
// skipped once. Skipped twice, the renders led the sender's clock by that time again, and the
// next phrase sounded as much later (a cadence two seconds late after the server came back).
TEST(EmbeddedSynthResume, SkipsTheTimeWithoutRendersOnceHoweverOftenItResumes) {
    const std::unique_ptr<EmbeddedSynth> synth =
        EmbeddedSynth::load(SynthOutput::defaultSoundFont, Time(0));
    ASSERT_TRUE(synth);
    // Renders of 20 ms every 20 ms: they lead the clock by 20 ms.
    constexpr int frames = 882;
    std::vector<float> stereo(2 * frames);
    const auto renderAt = [&](Time at) { synth->render(stereo.data(), frames, at); };
    for (Time at = 0s; at < 2s; at += 20ms)
        renderAt(at);
    // As the first render after the sleep does, then once more for the loss's restart.
    synth->resume(5s);
    synth->resume(5s);
    synth->send(ShortMessage::make(ShortMessage::NoteOn, 1, 60, 95), 5s);
    renderAt(5s);
    // The phrase follows the renders' lead of before the sleep (a render or two), not three
    // seconds more.
    const std::int64_t lead = synth->schedule().offsetFrames() - SampleSchedule::marginFrames;
    EXPECT_GT(lead, 0);
    EXPECT_LT(lead, AudioServer::framesIn(100ms));
}

// The output starts afresh after a loss while a chord sounded: the new stream's first render is
// silent. The voices cut by the restart faded over the next block, and the new stream began
// with a click of the chord that had sounded when the server went away.
TEST(EmbeddedSynthRestart, TheFirstRenderAfterARestartHasNothingOfWhatSoundedBefore) {
    const std::unique_ptr<EmbeddedSynth> synth =
        EmbeddedSynth::load(SynthOutput::defaultSoundFont, Time(0));
    ASSERT_TRUE(synth);
    constexpr int frames = 882;
    std::vector<float> stereo(2 * frames);
    for (const int note : {60, 64, 67})
        synth->send(ShortMessage::make(ShortMessage::NoteOn, 1, note, 95), 0s);
    for (Time at = 0s; at < 500ms; at += 20ms)
        synth->render(stereo.data(), frames, at);
    ASSERT_TRUE(std::any_of(stereo.begin(), stereo.end(), [](float s) { return s != 0; }))
        << "the chord sounds";

    synth->restart();
    synth->resume(3s);
    synth->render(stereo.data(), frames, 3s);
    EXPECT_EQ(std::count_if(stereo.begin(), stereo.end(), [](float s) { return s != 0; }), 0);
}
