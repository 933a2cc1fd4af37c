#pragma once

#include "sound/midi/ShortMessage.h"

#include <QString>

#include <functional>
#include <memory>

// An open MIDI output. It takes MIDI 1.0 short messages one at a time and plays them at once;
// destroying it closes it. The window's thread (the port's).
class MidiOutput {
public:
    virtual ~MidiOutput() = default;
    virtual void send(ShortMessage message) = 0;
    // An output that stops for good after it opened (the embedded synthesizer whose SoundFont
    // then fails to load) calls each `gone` once, in the order given, with the reason.
    // NOLINTNEXTLINE(performance-unnecessary-value-param): the outputs that override it keep it.
    virtual void whenGone(std::function<void(const QString& why)> /*gone*/) {}
};

// The machine's MIDI outputs as the port sees them: how many there are, and the default one.
// The window's thread.
class MidiOutputs {
public:
    virtual ~MidiOutputs() = default;
    // 0 when the machine has no MIDI output at all.
    virtual int count() = 0;
    // Opens the default output. On failure returns null and sets a non-zero result code.
    virtual std::unique_ptr<MidiOutput> openDefault(int& result) = 0;
    // When count() is 0: an output that is silent now but sounds later by itself (the
    // embedded synthesizer once the audio server it waits for starts), or null.
    virtual std::unique_ptr<MidiOutput> standby() { return nullptr; }
};
