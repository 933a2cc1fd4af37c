#pragma once

#include "MidiOutputs.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// One MIDI output of the machine, before it is opened.
struct MidiDevice {
    QString name;
    // Null when it cannot be opened now.
    std::function<std::unique_ptr<MidiOutput>()> open;
};

// The machine's real MIDI outputs: the embedded synthesizer, then the external ALSA sequencer
// ports. The default output (the one the port opens) is the embedded synthesizer when it can
// sound, else the first external port that is not a "Midi Through" port and opens; with
// neither, there is no output. A name chosen on the command line replaces that choice.
class HostMidiOutputs : public MidiOutputs {
public:
    // The machine's outputs; with a name, that output is the default one (see names()).
    explicit HostMidiOutputs(const QString& chosen = QString());
    // These outputs, in the order of preference above.
    HostMidiOutputs(std::vector<MidiDevice> devices, const QString& chosen);
    // The machine's outputs, in that order: the embedded synthesizer when its SoundFont is
    // installed, then the external ports.
    static std::vector<MidiDevice> machineDevices();

    // The default output is opened here, once (the SoundFont loads only once), so that no
    // output means that nothing could be opened; 1 when it is open, else 0.
    int count() override;
    // Hands over the output that count() opened.
    std::unique_ptr<MidiOutput> openDefault(int& result) override;

    // The outputs' names, for the command line.
    QStringList names() const;
    // The default output's name, empty when there is none; opens it, as count() does.
    QString defaultName();

private:
    void openChoice();

    std::vector<MidiDevice> devices_;
    QString chosen_;
    bool tried_ = false;
    std::unique_ptr<MidiOutput> open_;
    QString openName_;
};
