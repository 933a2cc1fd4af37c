/*
 * Opening the default output hands out an object that writes its opening, messages and closing
 * into the recorder that made it. Clock waits join the same list, so one sequence shows both sound
 * and timing.
 */
#include "fakes/MidiRecorder.h"

#include "fakes/SimulatedClock.h"

namespace {

class RecordedOutput : public MidiOutput {
public:
    explicit RecordedOutput(MidiRecorder& recorder) : recorder_(recorder) {
        recorder_.record({MidiRecorder::Event::Opened});
    }
    ~RecordedOutput() override { recorder_.record({MidiRecorder::Event::Closed}); }
    void send(ShortMessage message) override {
        recorder_.record({MidiRecorder::Event::Message, message.pack()});
    }

private:
    // The recorder must outlive the output, whose destructor still records Closed.
    MidiRecorder& recorder_;
};

} // namespace

std::unique_ptr<MidiOutput> MidiRecorder::openDefault(int& result) {
    // Set even when nullptr is returned; with no devices it can be 0.
    result = openResult_;
    if (openResult_ != 0 || devices_ == 0)
        return nullptr;
    return std::make_unique<RecordedOutput>(*this);
}

void MidiRecorder::attach(SimulatedClock& clock) {
    clock.onSleep([this](int ms) { record({Event::Wait, static_cast<std::uint32_t>(ms)}); });
}

void MidiRecorder::record(const Event& event) {
    events_.push_back(event);
    if (listener_)
        listener_(event);
}
