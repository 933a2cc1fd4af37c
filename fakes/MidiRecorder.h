#pragma once

#include "sound/midi/MidiOutputs.h"

#include <cstdint>
#include <functional>
#include <vector>

class SimulatedClock;

// A MIDI output that only records: the messages that reach it, as the port's packed words, the
// waits of the clock it is attached to, and its opening and closing, in the order they happen.
class MidiRecorder : public MidiOutputs {
public:
    struct Event {
        enum Kind { Opened, Message, Wait, Closed };
        Kind kind;
        std::uint32_t value = 0; // the packed word, or the wait in milliseconds
        bool operator==(const Event&) const = default;
    };

    explicit MidiRecorder(int devices = 1) : devices_(devices) {}

    int count() override { return devices_; }
    std::unique_ptr<MidiOutput> openDefault(int& result) override;

    // Records every sleep of the clock as a Wait event.
    void attach(SimulatedClock& clock);
    void failOpenWith(int result) { openResult_ = result; }
    // Called for every event as it is recorded (the scenario driver prints them).
    void onEvent(std::function<void(const Event&)> listener) { listener_ = std::move(listener); }

    const std::vector<Event>& events() const { return events_; }
    void clear() { events_.clear(); }
    void record(const Event& event);

private:
    int devices_;
    int openResult_ = 0;
    std::vector<Event> events_;
    std::function<void(const Event&)> listener_;
};
