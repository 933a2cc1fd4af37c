#include "sound/Umidi.h"

#include "sound/NoteString.h"

TMidi::TMidi(MidiOutputs& outputs, Clock& clock, Report report)
    : outputs_(outputs), clock_(clock), report_(std::move(report)), random_(clock) {
    Open();
}

std::int32_t TMidi::Open() {
    int result = -1;
    if (outputs_.count() == 0) {
        report_(QStringLiteral("Aucun instrument MIDI n'a été trouvé"));
        // Silent for now, it sounds once it can (the desktop's audio server started late).
        Handle = outputs_.standby();
    } else {
        Handle = outputs_.openDefault(result);
        // An output that stops for good once the window is open is told as none at start.
        if (Handle)
            Handle->whenGone([this](const QString&) {
                report_(QStringLiteral("Aucun instrument MIDI n'a été trouvé"));
            });
    }
    for (std::uint8_t channel = 1; channel <= 16; ++channel)
        NotesOff(channel);
    program_ = 0;
    return result;
}

void TMidi::Close() {
    for (std::uint8_t channel = 1; channel <= 16; ++channel)
        NotesOff(channel);
    Handle.reset();
}

void TMidi::ShortMsg(std::uint32_t message) {
    // Without an output the host rejects the message; that is ignored, like every result code.
    // The packed word goes no further: the output takes the message itself.
    if (Handle)
        Handle->send(ShortMessage::unpack(message));
}

void TMidi::Program(std::uint8_t program) {
    if (program == program_)
        return;
    ShortMsg(MidiMessage::programChange(program));
    program_ = program;
}

void TMidi::NotesOff(std::uint8_t channel) { ShortMsg(MidiMessage::allNotesOff(channel)); }

void TMidi::PlayNote(std::uint8_t note, int duration) {
    silenceOthers();
    ShortMsg(MidiMessage::noteOn(note));
    clock_.sleep(duration);
    ShortMsg(MidiMessage::noteOff(note));
}

void TMidi::PlayMelody(const QString& notes, int duration) {
    const int count = NoteString::tokenCount(notes);
    for (int k = 0; k < count; ++k)
        PlayNote(static_cast<std::uint8_t>(NoteString::token(notes, k)), duration);
}

void TMidi::PlayChord(const QString& notes, int duration) {
    silenceOthers();
    const int count = NoteString::tokenCount(notes);
    for (int k = 0; k < count; ++k)
        ShortMsg(MidiMessage::noteOn(static_cast<std::uint8_t>(NoteString::token(notes, k))));
    clock_.sleep(duration);
    for (int k = 0; k < count; ++k)
        ShortMsg(MidiMessage::noteOff(static_cast<std::uint8_t>(NoteString::token(notes, k))));
}

void TMidi::PlayChord(const std::vector<int>& notes, int duration) {
    silenceOthers();
    for (const int note : notes)
        ShortMsg(MidiMessage::noteOn(static_cast<std::uint8_t>(note)));
    clock_.sleep(duration);
    for (const int note : notes)
        ShortMsg(MidiMessage::noteOff(static_cast<std::uint8_t>(note)));
}
