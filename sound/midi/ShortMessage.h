#pragma once

#include <cstdint>

// The keys the program's port ever plays, all at velocity 95: the wrong answer's figure goes
// down to 30, the abandon's up to 95, and every cadence lies between 31 and 85. An output may
// leave out what only other keys would sound (the embedded synthesizer, its piano's lowest and
// highest samples).
struct KeyRange {
    int lowest = 0;
    int highest = 127;
    constexpr bool meets(int low, int high) const { return low <= highest && high >= lowest; }
};
inline constexpr KeyRange keysPlayed{30, 95};

// A MIDI 1.0 channel message, as every output of the program takes it, from the port down to
// the synthesizer. Only the port's ShortMsg still takes one packed into a word (the status
// byte in bits 0-7, the first data byte in bits 8-15, the second in 16-23); it is unpacked
// there, once. A plain value: any thread.
struct ShortMessage {
    // The kind of a channel message: the high nibble of its status byte.
    enum Kind : std::uint8_t {
        NoteOff = 0x80,
        NoteOn = 0x90,
        ControlChange = 0xB0,
        ProgramChange = 0xC0,
        ChannelPressure = 0xD0,
    };
    // The controller that silences a channel's notes.
    static constexpr std::uint8_t allNotesOff = 123;

    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;

    // A message on channel 1 to 16.
    static constexpr ShortMessage make(Kind kind, int channel, int first, int second = 0) {
        return {static_cast<std::uint8_t>(kind | ((channel - 1) & 0x0F)),
                static_cast<std::uint8_t>(first & 0x7F), static_cast<std::uint8_t>(second & 0x7F)};
    }

    // The port's packed word, and back (what a recording of the port compares).
    static constexpr ShortMessage unpack(std::uint32_t word) {
        return {static_cast<std::uint8_t>(word & 0xFFu),
                static_cast<std::uint8_t>((word >> 8) & 0xFFu),
                static_cast<std::uint8_t>((word >> 16) & 0xFFu)};
    }
    constexpr std::uint32_t pack() const {
        return status | (std::uint32_t{data1} << 8) | (std::uint32_t{data2} << 16);
    }

    constexpr Kind kind() const { return static_cast<Kind>(status & 0xF0u); }
    // 1 to 16.
    constexpr int channel() const { return (status & 0x0F) + 1; }
    constexpr int first() const { return data1 & 0x7F; }
    constexpr int second() const { return data2 & 0x7F; }

    // A Note On of velocity 0 ends its note, as a Note Off does.
    constexpr bool startsNote() const { return kind() == NoteOn && second() > 0; }
    constexpr bool endsNote() const {
        return kind() == NoteOff || (kind() == NoteOn && second() == 0);
    }
    constexpr bool silencesChannel() const {
        return kind() == ControlChange && first() == allNotesOff;
    }
    // Bytes on the wire: a program change and channel pressure carry one data byte.
    constexpr int length() const {
        return kind() == ProgramChange || kind() == ChannelPressure ? 2 : 3;
    }

    bool operator==(const ShortMessage&) const = default;
};
