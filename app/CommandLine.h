#pragma once

#include "exercise/Drill.h"
#include "sound/synth/HostMidiOutputs.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QTextStream;

// The program's options for Linux users. With none, the program plays on the default MIDI
// output, and a second start brings the open window forward.
struct CommandLine {
    // The machine's MIDI outputs, the synthesizer playing that SoundFont (empty: the system's).
    using Devices = std::function<std::vector<MidiDevice>(const QString& soundFont)>;

    // Set when the program has done what was asked (--help, --version, --list-midi-outputs, or
    // a bad option reported on standard error) and must exit with this status.
    std::optional<int> exitStatus;
    // The MIDI output chosen with --midi-output, by its full name; empty for the default.
    QString midiOutput;
    // The SoundFont chosen with --soundfont; empty for the system's General MIDI one.
    QString soundFont;
    // --progression: the progression window alone, instead of the exercise.
    bool progression = false;
    // --classe [NAME]: the class's progression from the class server, instead of the exercise;
    // with --export-csv, that class's questions are written instead.
    bool classView = false;
    QString className;
    // --export-csv FILE: every question of the history written to FILE ("-": standard output),
    // and nothing else. Never empty when the option is given: an empty name is refused.
    QString exportCsv;
    // --new-instance: a window of its own even when one is open in the session already.
    bool newInstance = false;
    // --exercice NOM|FICHIER: the drill the exercise starts with, an installed one or a file's;
    // the exercise as it always was without it. A wrong file ends the program with status 2.
    Drill drill;
    bool drillGiven = false;

    static CommandLine parse(int argc, char** argv);
    // The arguments after the program's name, against the MIDI outputs that `devices` gives.
    static CommandLine parse(const QStringList& arguments, const Devices& devices, QTextStream& out,
                             QTextStream& err);
};
