#pragma once

#include "HostMidiOutputs.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QTextStream;

// The program's options for Linux users. With none, the program behaves exactly as it always
// has: the default MIDI output, no other choice.
struct CommandLine {
    // Set when the program has done what was asked (--help, --version, --list-midi-outputs, or
    // a bad option reported on standard error) and must exit with this status.
    std::optional<int> exitStatus;
    // The MIDI output chosen with --midi-output, by its full name; empty for the default.
    QString midiOutput;

    static CommandLine parse(int argc, char** argv);
    // The arguments after the program's name, against these MIDI outputs.
    static CommandLine parse(const QStringList& arguments, std::vector<MidiDevice> devices,
                             QTextStream& out, QTextStream& err);
};
