/*
 * Lists the outputs on offer and holds at most one of them open, from first need. count(),
 * openDefault() and defaultName() all go through openChoice(), which keeps the opened output in
 * open_ until openDefault() moves it to the caller.
 */
#include "HostMidiOutputs.h"

#include "AlsaPorts.h"
#include "FluidSynthOutput.h"

#include <QFileInfo>

namespace {

const QString synthName = QStringLiteral("FluidSynth");

// The sequencer's own loop-back port; nothing sounds behind it unless someone connects it.
bool isMidiThrough(const QString& name) {
    return name.startsWith(QLatin1String("Midi Through"), Qt::CaseInsensitive);
}

} // namespace

std::vector<MidiDevice> HostMidiOutputs::machineDevices() {
    std::vector<MidiDevice> devices;
    const QString soundFont = QString::fromLatin1(FluidSynthOutput::defaultSoundFont);
    if (QFileInfo(soundFont).isFile())
        devices.push_back({synthName, [soundFont]() -> std::unique_ptr<MidiOutput> {
                               return FluidSynthOutput::open(soundFont);
                           }});
    for (const QString& port : AlsaPorts::names())
        devices.push_back({port, [port] { return AlsaPorts::open(port); }});
    return devices;
}

HostMidiOutputs::HostMidiOutputs(const QString& chosen)
    : HostMidiOutputs(machineDevices(), chosen) {}

HostMidiOutputs::HostMidiOutputs(std::vector<MidiDevice> devices, const QString& chosen)
    : devices_(std::move(devices)), chosen_(chosen) {}

void HostMidiOutputs::openChoice() {
    if (tried_)
        return;
    // Set before the attempts, so that a failure is remembered too and repeated calls do not load
    // the SoundFont again.
    tried_ = true;
    for (const MidiDevice& device : devices_) {
        // With no name chosen, only the "Midi Through" ports are skipped; with one, every other
        // name is, and a name that matches nothing leaves open_ null.
        if (chosen_.isEmpty() ? isMidiThrough(device.name) : device.name != chosen_)
            continue;
        open_ = device.open();
        if (open_) {
            openName_ = device.name;
            return;
        }
        // A chosen device that fails to open ends the search: there is no fallback to another one.
        if (!chosen_.isEmpty())
            return;
    }
}

int HostMidiOutputs::count() {
    openChoice();
    return open_ ? 1 : 0;
}

std::unique_ptr<MidiOutput> HostMidiOutputs::openDefault(int& result) {
    openChoice();
    // A failed open is a non-zero result; the port goes on without output.
    result = open_ ? 0 : 1;
    // The move below leaves open_ null; with tried_ still true, a later count() would report 0
    // without trying again.
    tried_ = false;
    return std::move(open_);
}

QStringList HostMidiOutputs::names() const {
    QStringList names;
    for (const MidiDevice& device : devices_)
        names << device.name;
    return names;
}

QString HostMidiOutputs::defaultName() {
    openChoice();
    return open_ ? openName_ : QString();
}
