#pragma once

#include "sound/midi/MidiOutputs.h"

#include <QString>
#include <QStringList>

#include <memory>

// The external MIDI ports of the ALSA sequencer (hardware ports, software synthesizers), through
// RtMidi. A machine without a sequencer (no /dev/snd/seq) has none, which is no error. The
// window's thread, as the port that uses them.
namespace AlsaPorts {

// The ports' names as RtMidi gives them ("client:port client-number:port-number").
QStringList names();
// Null, with the reason, when the port is gone or cannot be opened.
std::unique_ptr<MidiOutput> open(const QString& name, QString* why = nullptr);

} // namespace AlsaPorts
