#pragma once

#include <cstdint>
#include <memory>

// The bytes of a short message as packed for MidiOutput::send: status in bits 0-7, first data
// byte in bits 8-15, second in 16-23.
struct ShortMessage {
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;

    static constexpr ShortMessage unpack(std::uint32_t word) {
        return {static_cast<std::uint8_t>(word & 0xFFu),
                static_cast<std::uint8_t>((word >> 8) & 0xFFu),
                static_cast<std::uint8_t>((word >> 16) & 0xFFu)};
    }
};

// An open MIDI output. It takes MIDI 1.0 short messages one at a time and plays them at once;
// destroying it closes it.
class MidiOutput {
public:
    virtual ~MidiOutput() = default;
    // One short message: status in bits 0-7, first data byte in bits 8-15, second in 16-23.
    virtual void send(std::uint32_t message) = 0;
};

// The machine's MIDI outputs as the port sees them: how many there are, and the default one.
class MidiOutputs {
public:
    virtual ~MidiOutputs() = default;
    // 0 when the machine has no MIDI output at all.
    virtual int count() = 0;
    // Opens the default output. On failure returns null and sets a non-zero result code.
    virtual std::unique_ptr<MidiOutput> openDefault(int& result) = 0;
};
