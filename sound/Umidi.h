#pragma once

#include "host/Clock.h"
#include "host/RandomDraw.h"
#include "sound/midi/MidiOutputs.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The single MIDI port of the program. It owns the default MIDI output for the whole run and
// plays notes, melodies and chords synchronously: the calling thread sleeps while they sound.
// Every note plays on channel 1 at velocity 95; besides Note On, Note Off and All Notes Off,
// only a drill of another instrument than the piano sends a Program Change, so that otherwise
// the output's own instrument on channel 1 is heard.
//
// The window's thread, for every method: the port is made before the window, on the thread
// that then runs it, and every note, figure and cadence is played from a handler of its.
class TMidi {
public:
    // Shows a modal message with one OK button (the missing-device report).
    using Report = std::function<void(const QString&)>;

    // Creates the port and opens the default output.
    TMidi(MidiOutputs& outputs, Clock& clock, Report report);
    TMidi(const TMidi&) = delete;
    TMidi& operator=(const TMidi&) = delete;

    // Opens the default output and silences its 16 channels. -1 when the machine has no MIDI
    // output (the port then keeps the output that will sound once it can, if any), else the
    // open's result code (0 on success).
    std::int32_t Open();
    // Silences the 16 channels and closes the output; the port is not used afterwards.
    void Close();

    void ShortMsg(std::uint32_t message);
    // Channel 1 plays that General MIDI program from now on. The port sends its Program Change
    // only when another one was set since the output opened, the piano (0) standing for the
    // output's own: the piano alone never sends any.
    void Program(std::uint8_t program);
    void NotesOff(std::uint8_t channel);
    void PlayNote(std::uint8_t note, int duration);
    void PlayMelody(const QString& notes, int duration);
    void PlayChord(const QString& notes, int duration);
    // The same chord as numbers, read from its note string once, by whoever built it.
    void PlayChord(const std::vector<int>& notes, int duration);

    // A player that sends its notes from the window's event loop instead of sleeping (the
    // progression window's replays) is told to fall silent before the port plays and sleeps,
    // so that nothing sounds beside a cadence or a figure of the exercise. Window's thread.
    void beforePlaying(std::function<void()> silence) { silenceOthers_ = std::move(silence); }

    // The answer feedback figures.
    void SignalCorrect();
    void SignalWrong();
    void SignalAbandon();

    // The open output; empty when there is no device or the open failed, unless an output
    // waits to sound (MidiOutputs::standby()).
    std::unique_ptr<MidiOutput> Handle;

private:
    MidiOutputs& outputs_;
    Clock& clock_;
    Report report_;
    RandomDraw random_;
    std::function<void()> silenceOthers_;
    std::uint8_t program_ = 0;

    void silenceOthers() {
        if (silenceOthers_)
            silenceOthers_();
    }
};

// The three messages the port sends, packed as the output takes them: notes on channel 1 at
// velocity 95, and All Notes Off on channel 1 to 16.
namespace MidiMessage {
constexpr std::uint8_t velocity = 95;
constexpr std::uint32_t noteOn(std::uint8_t note) {
    return ShortMessage::make(ShortMessage::NoteOn, 1, note, velocity).pack();
}
constexpr std::uint32_t noteOff(std::uint8_t note) {
    return ShortMessage::make(ShortMessage::NoteOff, 1, note, 0).pack();
}
constexpr std::uint32_t programChange(std::uint8_t program) {
    return ShortMessage::make(ShortMessage::ProgramChange, 1, program, 0).pack();
}
constexpr std::uint32_t allNotesOff(std::uint8_t channel) {
    return ShortMessage::make(ShortMessage::ControlChange, channel, ShortMessage::allNotesOff)
        .pack();
}
} // namespace MidiMessage
