// Stand-in until the real devices land: a machine without MIDI outputs.
#include "HostMidiOutputs.h"

HostMidiOutputs::HostMidiOutputs(const QString& chosen) : chosen_(chosen) {}

int HostMidiOutputs::count() { return 0; }

std::unique_ptr<MidiOutput> HostMidiOutputs::openDefault(int& result) {
    result = -1;
    return nullptr;
}

QStringList HostMidiOutputs::names() { return {}; }
