/*
 * Checks which device HostMidiOutputs settles on, how often it opens devices, and what it reports
 * when they fail. Devices are fakes built from a name and an opening function, so a test decides
 * which ones open and can count the attempts. Asking for the count, the default name or the output
 * itself leads to the same choice, and an output opened while choosing is kept until openDefault()
 * hands it over. The last tests use the real ALSA and synthesizer code on machines without the
 * matching hardware, and check that it stays quiet.
 */
#include "sound/synth/HostMidiOutputs.h"
#include "sound/midi/AlsaPorts.h"
#include "sound/synth/SynthOutput.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <cstdlib>
#include <map>

namespace {

// Stands for an output that opened; the tests look only at whether a pointer came back, not at
// what is sent.
struct Silent : MidiOutput {
    void send(ShortMessage) override {}
};

// Fake devices: which of them open, and how often each was asked to.
struct Machine {
    // Counts attempts, failed ones included. A device never asked to open has no entry.
    std::map<QString, int> opened;

    MidiDevice device(const QString& name, bool opens) {
        // The function keeps a pointer to this Machine, so the Machine must outlive the outputs
        // made from its devices.
        return {name,
                [this, name, opens](QString*) -> std::unique_ptr<MidiOutput> {
                    ++opened[name];
                    if (!opens)
                        return nullptr;
                    return std::make_unique<Silent>();
                },
                {},
                {},
                {}};
    }
};

const QString synth = QStringLiteral("FluidSynth");
const QString through = QStringLiteral("Midi Through:Midi Through Port-0 14:0");
const QString keyboard = QStringLiteral("USB Keys:USB Keys MIDI 1 20:0");
const QString expander = QStringLiteral("Expander:Expander Port 1 24:0");

// One machine set-up, the user's choice (empty for none) and the name of the device that should
// win.
struct Case {
    const char* what;
    bool synthPresent, synthOpens;
    std::vector<std::pair<QString, bool>> ports; // name, opens
    QString chosen;
    QString expected; // empty: no output
};

// Names each case in the test list.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

} // namespace

class DefaultOutput : public testing::TestWithParam<Case> {};

TEST_P(DefaultOutput, IsTheSynthesizerElseTheFirstRealPortElseNoneUnlessOneIsChosen) {
    const Case& c = GetParam();
    Machine machine;
    std::vector<MidiDevice> devices;
    if (c.synthPresent)
        devices.push_back(machine.device(synth, c.synthOpens));
    for (const auto& [name, opens] : c.ports)
        devices.push_back(machine.device(name, opens));
    HostMidiOutputs outputs(std::move(devices), c.chosen);

    EXPECT_EQ(outputs.count(), c.expected.isEmpty() ? 0 : 1);
    EXPECT_EQ(outputs.defaultName(), c.expected);
    // Starts at a value other than 0, so a result of 0 can only have been written by
    // openDefault().
    int result = -7;
    const std::unique_ptr<MidiOutput> output = outputs.openDefault(result);
    EXPECT_EQ(output != nullptr, !c.expected.isEmpty());
    // A result of 0 must go together with an output, and any other value with none.
    EXPECT_EQ(result == 0, !c.expected.isEmpty());
    // Whatever count(), defaultName() and openDefault() asked, each device opened at most once
    // (the SoundFont loads once), and never a "Midi Through" port unless it was chosen.
    for (const auto& [name, times] : machine.opened) {
        EXPECT_EQ(times, 1) << qPrintable(name);
        if (name == through) {
            EXPECT_EQ(c.chosen, through);
        }
    }
    if (!c.expected.isEmpty()) {
        // One opening serves all the calls above: the output opened to answer count() is the one
        // handed over by openDefault().
        EXPECT_EQ(machine.opened[c.expected], 1);
    }
}

// Without a choice, devices are tried in order: in "first port gone" the synthesizer and the
// keyboard both fail, so the expander wins. A choice rules out any fallback: in "chosen synth
// silent" the keyboard would open, yet no output is expected. "Midi Through" is passed over unless
// chosen, even when it is the only port that opens.
INSTANTIATE_TEST_SUITE_P(
    HostMidiOutputs, DefaultOutput,
    testing::Values(
        Case{"synth sounds", true, true, {{through, true}, {keyboard, true}}, {}, synth},
        Case{"no audio output", true, false, {{through, true}, {keyboard, true}}, {}, keyboard},
        Case{"no SoundFont", false, false, {{keyboard, true}}, {}, keyboard},
        Case{"only Midi Through", true, false, {{through, true}}, {}, {}},
        Case{"nothing at all", false, false, {}, {}, {}},
        Case{"first port gone", true, false, {{keyboard, false}, {expander, true}}, {}, expander},
        Case{"Midi Through chosen", true, true, {{through, true}}, through, through},
        Case{"port chosen", true, true, {{keyboard, true}, {expander, true}}, expander, expander},
        Case{"chosen synth silent", true, false, {{keyboard, true}}, synth, {}}),
    [](const testing::TestParamInfo<Case>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "synth
        // sounds" becomes "synth_sounds".
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(HostMidiOutputs, HandsOverItsOutputOnceThenOpensAgainWhenAskedAgain) {
    Machine machine;
    std::vector<MidiDevice> devices;
    devices.push_back(machine.device(synth, true));
    HostMidiOutputs outputs(std::move(devices), {});
    int result = -1;
    EXPECT_EQ(outputs.count(), 1);
    EXPECT_NE(outputs.openDefault(result), nullptr);
    // The call before took the output kept since count(), still the first opening. Nothing is kept
    // now, so this one opens the device a second time.
    EXPECT_NE(outputs.openDefault(result), nullptr);
    EXPECT_EQ(machine.opened[synth], 2);
}

// The external ports are listed only when the synthesizer is silent; there may be none, and then
// each output tried says why it did not open.
TEST(HostMidiOutputs, ListsThePortsOnlyWhenTheSynthesizerIsSilent) {
    struct Case {
        bool synthOpens;
        std::vector<QString> ports; // listed later; none opens but the keyboard
        QString expected;
        bool listed;
        QStringList failures;
    };
    // In the last row the synthesizer and then the expander fail, so two reasons are expected, in
    // the order tried. In the first row the synthesizer opens, so the keyboard is never listed and
    // there is no failure.
    const Case cases[] = {
        {true, {keyboard}, synth, false, {}},
        {false, {keyboard}, keyboard, true, {synth + " : pas de son"}},
        {false, {}, {}, true, {synth + " : pas de son"}},
        {false, {expander}, {}, true, {synth + " : pas de son", expander + " : pas de son"}},
    };
    for (const Case& c : cases) {
        const auto device = [](const QString& name, bool opens) {
            // Captures opens by value because the device outlives this call.
            return MidiDevice{name,
                              [opens](QString* why) -> std::unique_ptr<MidiOutput> {
                                  if (opens)
                                      return std::make_unique<Silent>();
                                  *why = QStringLiteral("pas de son");
                                  return nullptr;
                              },
                              {},
                              {},
                              {}};
        };
        std::vector<MidiDevice> devices;
        devices.push_back(device(synth, c.synthOpens));
        bool listed = false;
        // The function that lists the ports runs only if needed, later than this line, and writes
        // to listed by reference.
        HostMidiOutputs outputs(std::move(devices), {}, [&] {
            listed = true;
            std::vector<MidiDevice> ports;
            for (const QString& name : c.ports)
                ports.push_back(device(name, name == keyboard));
            return ports;
        });
        const std::string what = (c.synthOpens ? "synth sounds, " : "synth silent, ") +
                                 std::to_string(c.ports.size()) + " port(s)";
        EXPECT_EQ(outputs.count(), c.expected.isEmpty() ? 0 : 1) << what;
        EXPECT_EQ(outputs.defaultName(), c.expected) << what;
        // Checked after count() and defaultName(), since either of them could have set off the
        // listing.
        EXPECT_EQ(listed, c.listed) << what;
        EXPECT_EQ(outputs.failures(), c.failures) << what;
    }
}

// A synthesizer that waits for its audio server is kept aside for the port only when nothing
// else opens: it does not count as an output (the no-instrument box still shows), and a port
// that opens is preferred to it.
TEST(HostMidiOutputs, KeepsTheSynthesizerWaitingForItsServerAsideOnlyWhenNothingOpens) {
    struct Case {
        const char* label;
        bool portOpens;
        int count;
        bool standby;
    };
    const Case cases[] = {
        {"a port opens", true, 1, false},
        {"nothing opens", false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The output sits behind a shared pointer so that the function capturing it can be copied,
        // which a captured unique_ptr would prevent. The pointer can be taken once; after that the
        // holder is empty.
        auto waiting = std::make_shared<std::unique_ptr<MidiOutput>>(std::make_unique<Silent>());
        MidiDevice synthesizer{synth,
                               [](QString* why) -> std::unique_ptr<MidiOutput> {
                                   *why = QStringLiteral("aucun serveur audio ne répond");
                                   return nullptr;
                               },
                               {},
                               {},
                               [waiting] { return std::move(*waiting); }};
        MidiDevice port{keyboard,
                        [&c](QString*) -> std::unique_ptr<MidiOutput> {
                            // Only the port varies between the two cases; the synthesizer fails to
                            // open in both.
                            return c.portOpens ? std::make_unique<Silent>() : nullptr;
                        },
                        {},
                        {},
                        {}};
        std::vector<MidiDevice> devices;
        devices.push_back(std::move(synthesizer));
        devices.push_back(std::move(port));
        HostMidiOutputs outputs(std::move(devices), {});
        // With nothing open the count stays 0 although a standby exists, so the waiting
        // synthesizer is not counted.
        EXPECT_EQ(outputs.count(), c.count);
        EXPECT_EQ(outputs.standby() != nullptr, c.standby);
        // The synthesizer's reason is kept even when the port then opens, and comes first because
        // it was tried first.
        EXPECT_EQ(outputs.failures().first(),
                  synth + QStringLiteral(" : aucun serveur audio ne répond"));
    }
}

// This machine has no ALSA sequencer: RtMidi throws, which means no external port, quietly.
TEST(AlsaPorts, WithoutASequencerThereIsNoPortAndNothingIsPrinted) {
    if (QFileInfo::exists(QStringLiteral("/dev/snd/seq")))
        GTEST_SKIP() << "this machine has an ALSA sequencer";
    // Capture lasts until the names have been read, so anything the library prints to stderr in
    // between makes the test fail.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(AlsaPorts::names().isEmpty());
    EXPECT_EQ(AlsaPorts::open(through), nullptr);
    // Built without arguments, the outputs come from the machine itself; with no port to list, the
    // synthesizer is the only name left.
    const QStringList names = HostMidiOutputs().names();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(names, QStringList{synth}) << "the SoundFont is installed by the set-up";
}

// Without any audio output the synthesizer cannot sound: no output, and no library chatter.
TEST(SynthOutput, WithoutAnAudioOutputThereIsNoneAndNothingIsPrinted) {
    if (QFileInfo::exists(QStringLiteral("/dev/snd")))
        GTEST_SKIP() << "this machine has a sound card";
    // Kept so the variable can be put back for the tests that run later in this process.
    const QByteArray saved = qgetenv("PULSE_SERVER");
    // Points PulseAudio clients at a socket that does not exist, so a server running on this
    // machine is not used.
    qputenv("PULSE_SERVER", "unix:/nonexistent/orbelune-test-no-server");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SynthOutput::start(SynthOutput::defaultSoundFont)->hasAudio());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // A null array means the variable was not set at all, which differs from set but empty, so it
    // is removed rather than set to an empty value.
    if (saved.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", saved);
}
