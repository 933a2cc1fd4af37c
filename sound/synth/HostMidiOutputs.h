#pragma once

#include "sound/midi/MidiOutputs.h"
#include "sound/synth/SynthOutput.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// One MIDI output of the machine, before it is opened.
struct MidiDevice {
    QString name;
    // Null when it cannot be opened now, with the reason, in French, in `why`.
    std::function<std::unique_ptr<MidiOutput>(QString* why)> open;
    // What the listing of the outputs says of it besides its name (the SoundFont it plays).
    QString detail;
    // Begins opening it in the background, for open() to finish later; none when opening is
    // quick anyway.
    std::function<void()> prepare;
    // After open() failed: the output, if it sounds later by itself; none when it never does.
    std::function<std::unique_ptr<MidiOutput>()> standby;
};

// The machine's real MIDI outputs: the embedded synthesizer, then the external ALSA sequencer
// ports. The default output (the one the port opens) is the embedded synthesizer when it can
// sound, else the first external port that is not a "Midi Through" port and opens; with
// neither, there is no output, though the synthesizer may be kept aside to sound once the
// desktop's audio server starts (standby()). A name chosen on the command line replaces that
// choice.
//
// The output that will be tried first begins opening as soon as these outputs exist, so that
// the embedded synthesizer loads while the rest of the program starts. Everything here runs on
// the window's thread; the synthesizer's own threads are its business (see SynthOutput).
class HostMidiOutputs : public MidiOutputs {
public:
    // The machine's outputs, the synthesizer playing that SoundFont, with that General MIDI
    // program loaded beside its piano (the drill's instrument); with a name, that output is the
    // default one (see names()).
    explicit HostMidiOutputs(const QString& chosen = QString(),
                             const QString& soundFont = QString(),
                             const SynthOutput::TimeSource& senderTime = SynthOutput::steadyNow,
                             int program = 0);
    // These outputs, in the order of preference above, then those that `morePorts` lists once
    // the first ones are all tried.
    HostMidiOutputs(std::vector<MidiDevice> devices, const QString& chosen,
                    std::function<std::vector<MidiDevice>()> morePorts = {});
    // The machine's outputs, in that order: the embedded synthesizer when the SoundFont (by
    // default the system's General MIDI one) is installed, then the external ports.
    static std::vector<MidiDevice>
    machineDevices(const QString& soundFont = QString(),
                   const SynthOutput::TimeSource& senderTime = SynthOutput::steadyNow);

    // The default output is opened here, once (the SoundFont loads only once), so that no
    // output means that nothing could be opened; 1 when it is open, else 0.
    int count() override;
    // Hands over the output that count() opened.
    std::unique_ptr<MidiOutput> openDefault(int& result) override;
    // When nothing opened: the first output tried that will sound once it can (the embedded
    // synthesizer waiting for the desktop's audio server), else null.
    std::unique_ptr<MidiOutput> standby() override;

    // The outputs' names, for the command line.
    QStringList names();
    // What the listing says of the output named so, besides its name.
    QString detail(const QString& name) const;
    // The default output's name, empty when there is none; opens it, as count() does.
    QString defaultName();
    // Why no output opened: a line for each output tried, its name and the reason.
    QStringList failures() const { return failures_; }

private:
    void prepareFirst();
    void listMorePorts();
    // Whether the device is one that the choice may open.
    bool candidate(const MidiDevice& device) const;
    void openChoice();

    std::vector<MidiDevice> devices_;
    // The outputs listed only when they are needed.
    std::function<std::vector<MidiDevice>()> morePorts_;
    QString chosen_;
    bool tried_ = false;
    std::unique_ptr<MidiOutput> open_;
    QString openName_;
    QStringList failures_;
};
