/*
 * Checks the exact sequence of messages and waits that TMidi produces, from opening to closing,
 * with a working device, a failing one and none. The recorder and the simulated clock share one
 * event list, so the order of sends and waits can be compared directly. Constructing a TMidi
 * already opens the port, so tests that need a failure arm it first, and played() skips the
 * opening events.
 */
#include "fakes/MidiRecorder.h"
#include "fakes/SimulatedClock.h"
#include "host/Error.h"
#include "sound/Umidi.h"

#include <gtest/gtest.h>

using Event = MidiRecorder::Event;

namespace {

Event msg(std::uint32_t word) { return {Event::Message, word}; }
Event wait(std::uint32_t ms) { return {Event::Wait, ms}; }

// One All Notes Off word for each channel: 0x7BAF + 1 is 0x7BB0 for channel 1, and 0x7BAF + 16 is
// 0x7BBF for channel 16.
std::vector<Event> allNotesOff() {
    std::vector<Event> out;
    for (std::uint32_t c = 1; c <= 16; ++c)
        out.push_back(msg(0x7BAF + c));
    return out;
}

// The fixture leaves midi empty until a test calls open() or builds it itself, so the recorder can
// still be prepared beforehand.
struct Port : ::testing::Test {
    explicit Port(int devices = 1) : recorder(devices) { recorder.attach(clock); }
    void open() {
        midi = std::make_unique<TMidi>(recorder, clock, [this](const QString& t) { boxes << t; });
    }
    // The events after the port's opening.
    std::vector<Event> played() {
        auto e = recorder.events();
        // Skips 17 events, one Opened and sixteen All Notes Off. It needs a successful open() and
        // no recorder.clear() since, or the range would start past the end.
        return {e.begin() + 17, e.end()};
    }

    SimulatedClock clock{QDateTime(QDate(2024, 12, 14), QTime(9, 0))};
    MidiRecorder recorder;
    QStringList boxes;
    // Declared last, so it is destroyed before the recorder, the clock and the boxes it was built
    // with.
    std::unique_ptr<TMidi> midi;
};

} // namespace

TEST(MidiMessage, PackedWordsPutStatusInTheLowByte) {
    // Read from the low byte up: status 0x90, note 0x3C (60), velocity 0x5F.
    EXPECT_EQ(MidiMessage::noteOn(60), 0x5F3C90u);
    EXPECT_EQ(MidiMessage::noteOff(60), 0x003C80u);
    EXPECT_EQ(MidiMessage::allNotesOff(1), 0x007BB0u);
    EXPECT_EQ(MidiMessage::allNotesOff(16), 0x007BBFu);
}

TEST_F(Port, OpenSilencesSixteenChannelsAndCloseDoesSoBeforeClosing) {
    open();
    EXPECT_TRUE(boxes.isEmpty());
    auto expected = std::vector<Event>{{Event::Opened}};
    for (auto e : allNotesOff())
        expected.push_back(e);
    EXPECT_EQ(recorder.events(), expected);

    recorder.clear();
    midi->Close();
    expected = allNotesOff();
    expected.push_back({Event::Closed});
    EXPECT_EQ(recorder.events(), expected);
    EXPECT_FALSE(midi->Handle);
}

TEST_F(Port, OpenThatFailsIsSilentAndLeavesTheHandleEmpty) {
    // Must come before the TMidi is built, because its constructor already tries to open the port.
    recorder.failOpenWith(4);
    midi = std::make_unique<TMidi>(recorder, clock, [this](const QString& t) { boxes << t; });
    EXPECT_EQ(midi->Open(), 4);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_FALSE(midi->Handle);
    // Without a handle the note sends no message, but its wait still takes place, so timing stays
    // the same.
    midi->PlayNote(60, 10);
    EXPECT_EQ(recorder.events(), (std::vector<Event>{wait(10)}));
}

struct PortWithoutDevice : Port {
    PortWithoutDevice() : Port(0) {}
};

TEST_F(PortWithoutDevice, ReportsOnceThenPlaysSilentlyWithFullWaits) {
    open();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Aucun instrument MIDI n'a été trouvé")});
    EXPECT_EQ(midi->Open(), -1);
    boxes.clear();

    const QDateTime before = clock.localNow();
    midi->PlayChord(QStringLiteral("6064"), 2000);
    midi->SignalWrong();
    midi->Close();
    // The chord waits once for 2000 ms and the wrong-answer figure five times for 100 ms, 2500 ms
    // in all on the clock. Close() adds nothing, as no port was opened.
    EXPECT_EQ(recorder.events(), (std::vector<Event>{wait(2000), wait(100), wait(100), wait(100),
                                                     wait(100), wait(100)}));
    EXPECT_EQ(before.msecsTo(clock.localNow()), 2500);
}

TEST_F(Port, PlayNoteSendsOnWaitsThenOff) {
    open();
    midi->PlayNote(60, 250);
    EXPECT_EQ(played(), (std::vector<Event>{msg(0x5F3C90), wait(250), msg(0x3C80)}));
}

TEST_F(Port, PlayChordSwitchesAllOnWaitsOnceThenOffInTheSameOrder) {
    open();
    // The repeated 48 is not merged: its Note On and its Note Off are each sent twice.
    midi->PlayChord(QStringLiteral("48486067"), 1000);
    EXPECT_EQ(played(),
              (std::vector<Event>{msg(0x5F3090), msg(0x5F3090), msg(0x5F3C90), msg(0x5F4390),
                                  wait(1000), msg(0x3080), msg(0x3080), msg(0x3C80), msg(0x4380)}));
}

TEST_F(Port, AChordOfNumbersSoundsAsItsNoteString) {
    open();
    midi->PlayChord(std::vector<int>{48, 48, 60, 67}, 1000);
    const std::vector<Event> numbers = played();
    midi->PlayChord(QStringLiteral("48486067"), 1000);
    const std::vector<Event> all = played();
    // The second chord's events are whatever follows the first chord's in the same list.
    EXPECT_EQ(std::vector<Event>(all.begin() + numbers.size(), all.end()), numbers);
}

TEST_F(Port, EmptyStringsMakeSilenceForAChordAndNothingForAMelody) {
    open();
    midi->PlayMelody(QString(), 100);
    midi->PlayChord(QString(), 700);
    EXPECT_EQ(played(), (std::vector<Event>{wait(700)}));
}

TEST_F(Port, PlayMelodyPlaysEachNoteInTurnWithoutPause) {
    open();
    // Five characters give the tokens 60 and 62; the lone 7 left over is ignored.
    midi->PlayMelody(QStringLiteral("60627"), 50);
    EXPECT_EQ(played(), (std::vector<Event>{msg(0x5F3C90), wait(50), msg(0x3C80), msg(0x5F3E90),
                                            wait(50), msg(0x3E80)}));
}

TEST_F(Port, BadTokenStopsTheChordThereAndLeavesEarlierNotesOn) {
    open();
    // Tokens are read as the notes are sent: 60 is already on when "xx" throws, so neither the
    // wait nor any Note Off follows, and 64 is never reached.
    EXPECT_THROW(midi->PlayChord(QStringLiteral("60xx64"), 1000), Error);
    EXPECT_EQ(played(), (std::vector<Event>{msg(0x5F3C90)}));
    EXPECT_TRUE(midi->Handle);
}
