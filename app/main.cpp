// The program entry: the MIDI port opens before any window exists, then the main window runs
// until it closes; the exercise is released before the port is silenced and closed.
#include "CommandLine.h"
#include "HostMidiOutputs.h"
#include "RealClock.h"
#include "RegionalFormats.h"
#include "ResultsLog.h"
#include "Umidi.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    const CommandLine options = CommandLine::parse(argc, argv);
    if (options.exitStatus)
        return *options.exitStatus;

    QCoreApplication app(argc, argv);
    RealClock clock;
    HostMidiOutputs outputs(options.midiOutput);
    TMidi midi(outputs, clock, [](const QString& text) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    });
    midi.Close();
    return 0;
}
