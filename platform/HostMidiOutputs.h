#pragma once

#include "MidiOutputs.h"

#include <QString>
#include <QStringList>

// The machine's real MIDI outputs: the embedded synthesizer and the external ALSA sequencer
// ports. The default output is the embedded synthesizer when it can sound, else the first
// external port that is not a "Midi Through" port; with neither, there is no output.
class HostMidiOutputs : public MidiOutputs {
public:
    // With a name, that output is the default one (see names()).
    explicit HostMidiOutputs(const QString& chosen = QString());

    int count() override;
    std::unique_ptr<MidiOutput> openDefault(int& result) override;

    // The outputs' names, for the command line.
    QStringList names();

private:
    QString chosen_;
};
