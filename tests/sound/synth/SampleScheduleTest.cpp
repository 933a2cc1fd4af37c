#include "sound/synth/SampleSchedule.h"

#include "tests/support/AudioServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

// Every allocation of this program is counted while the calling thread says so: the audio
// thread must never allocate.
namespace {
thread_local bool countAllocations = false;
std::atomic<int> allocationsCounted{0};
} // namespace

void* operator new(std::size_t size) {
    if (countAllocations)
        ++allocationsCounted;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using Time = SampleSchedule::Time;
using namespace std::chrono_literals;

namespace {

constexpr double rate = AudioServer::rate;
std::int64_t framesIn(Time time) { return AudioServer::framesIn(time); }

// The server renders into the schedule alone, collecting what falls due.
struct ScheduleServer : AudioServer {
    explicit ScheduleServer(SampleSchedule& schedule) {
        render = [this, &schedule](std::int64_t from, int frames, Time at) {
            schedule.take(from, frames, at, placed);
        };
    }
    void send(SampleSchedule& schedule, ShortMessage message, Time at) {
        runUntil(at);
        schedule.add(message, at);
    }
    std::vector<SampleSchedule::Placed> placed;
};

constexpr ShortMessage noteOn(int note) {
    return ShortMessage::make(ShortMessage::NoteOn, 1, note, 95);
}
constexpr ShortMessage noteOff(int note) {
    return ShortMessage::make(ShortMessage::NoteOff, 1, note);
}

// Sends a cadence's three chords (2000, 1000 and 1500 ms) from `start`, each message 15 µs after
// the one before, each wait 80 µs longer than asked, as a real sleep is; the sender is held up
// for 3 ms after the first note of the first chord, as a busy machine does now and then.
// Returns, for each message, the moment its chord was struck or released: the moment it
// sounds, since the notes begun or ended together sound together.
std::vector<Time> sendCadence(ScheduleServer& server, SampleSchedule& schedule, Time start) {
    const std::vector<std::vector<int>> chords = {
        {48, 48, 60, 64, 67, 72}, {45, 64, 67, 73}, {50, 65, 69, 74}};
    const Time waits[] = {2000ms, 1000ms, 1500ms};
    std::vector<Time> moments;
    Time now = start;
    const auto send = [&](const std::vector<int>& notes, bool on, Time heldUp) {
        const Time struck = now;
        for (int note : notes) {
            server.send(schedule, on ? noteOn(note) : noteOff(note), now);
            moments.push_back(struck);
            now += now == struck ? heldUp : 15us;
        }
    };
    for (std::size_t c = 0; c < chords.size(); ++c) {
        send(chords[c], true, c == 0 ? 3ms : 15us);
        now += waits[c] + 80us;
        send(chords[c], false, 15us);
    }
    return moments;
}

} // namespace

TEST(SampleSchedule, KeepsTheDistancesBetweenChordsWhateverTheBurstsOfTheRendersAndEachChordWhole) {
    SampleSchedule schedule(rate, 0ns);
    ScheduleServer server(schedule);
    server.runUntil(3s);
    const std::vector<Time> sent = sendCadence(server, schedule, 3s);
    server.runUntil(10s);

    ASSERT_EQ(server.placed.size(), sent.size());
    EXPECT_EQ(schedule.lateMessages(), 0);
    for (std::size_t i = 1; i < sent.size(); ++i)
        EXPECT_NEAR(server.placed[i].frame - server.placed[0].frame, framesIn(sent[i] - sent[0]), 1)
            << "message " << i;
    // One fixed latency: the lead that the bursts take (buffer, burst, jitter) and the margin.
    const std::int64_t latency = server.placed[0].frame - framesIn(sent[0]);
    EXPECT_GT(latency, server.buffer);
    EXPECT_LE(latency, server.buffer + server.period * server.burst + framesIn(2ms) +
                           SampleSchedule::marginFrames);
}

TEST(SampleSchedule, AStallInsideAPhraseMovesNothingAndTheNextPhraseFollowsTheDevice) {
    SampleSchedule schedule(rate, 0ns);
    ScheduleServer server(schedule);
    // The device stops for 200 ms while the first chord sounds.
    server.stallFrom = 4s;
    server.stallUntil = 4200ms;
    server.runUntil(3s);
    const std::vector<Time> first = sendCadence(server, schedule, 3s);
    const std::int64_t before = schedule.offsetFrames();
    const std::vector<Time> second = sendCadence(server, schedule, 10s);
    server.runUntil(20s);

    ASSERT_EQ(server.placed.size(), first.size() + second.size());
    EXPECT_EQ(schedule.lateMessages(), 0);
    for (std::size_t i = 1; i < first.size(); ++i)
        EXPECT_NEAR(server.placed[i].frame - server.placed[0].frame, framesIn(first[i] - first[0]),
                    1);
    // The renders now lead the sender's clock by 200 ms less; so does the new phrase.
    EXPECT_NEAR(before - schedule.offsetFrames(), framesIn(200ms), framesIn(3ms));
    const std::size_t next = first.size();
    EXPECT_GT(server.placed[next].frame, server.placed[next - 1].frame);
    for (std::size_t i = 1; i < second.size(); ++i)
        EXPECT_NEAR(server.placed[next + i].frame - server.placed[next].frame,
                    framesIn(second[i] - second[0]), 1);
}

TEST(SampleSchedule, MessagesBeforeTheFirstRenderWaitForItAndNeverOvertakeOneAnother) {
    SampleSchedule schedule(rate, 0ns);
    std::vector<SampleSchedule::Placed> due;
    schedule.add(ShortMessage::make(ShortMessage::ControlChange, 1, ShortMessage::allNotesOff),
                 1ms); // as the port sends on opening
    schedule.add(noteOn(60), 2ms);
    schedule.add(noteOff(60), 20ms);
    // The audio output starts late, with a large lead: the first phrase is not moved by it.
    schedule.take(0, 4096, 1s, due);
    ASSERT_EQ(due.size(), 3u);
    EXPECT_EQ(due[0].frame, framesIn(1ms) + SampleSchedule::marginFrames);
    EXPECT_EQ(due[2].frame - due[1].frame, framesIn(20ms) - framesIn(2ms));
    EXPECT_EQ(schedule.lateMessages(), 0);

    // A phrase sent while the renders lead by a second, then one after they fell back: the
    // second phrase would land before the first; it waits for it instead.
    schedule.take(4096, 44100, 1s, due);
    schedule.add(noteOn(62), 1100ms);
    schedule.add(noteOff(62), 1300ms);
    schedule.take(48196, 1024, 2400ms, due);
    schedule.add(noteOn(64), 2500ms);
    due.clear();
    schedule.take(49220, 200000, 2500ms, due);
    ASSERT_EQ(due.size(), 3u);
    EXPECT_LE(due[1].frame, due[2].frame);
    EXPECT_EQ(due[2].message, noteOn(64));
}

// The audio output asks for 200 ms at once in the middle of a phrase, further ahead than the
// phrase's latency allows for: the messages sent next would already lie behind what has been
// rendered. The rest of the phrase moves later instead, all of it by the same amount: the
// chord sounding then lasts longer, never shorter, the next chord begins with all its notes
// together and lasts exactly as long as sent.
TEST(SampleSchedule, RendersThatOvertakeAPhraseMoveTheRestOfItLaterWhole) {
    SampleSchedule schedule(rate, 0ns);
    std::vector<SampleSchedule::Placed> due;
    std::int64_t position = 0;
    int appliedLate = 0;
    const auto render = [&](int frames, Time now) {
        const std::size_t before = due.size();
        schedule.take(position, frames, now, due);
        for (std::size_t i = before; i < due.size(); ++i)
            appliedLate += due[i].frame < position;
        position += frames;
    };
    // Renders of 1024 frames, each 3072 frames ahead of the sender's clock when it ends.
    const auto renderUntil = [&](Time until) {
        for (Time at = Time(static_cast<std::int64_t>(double(position - 2048) * 1e9 / rate));
             at < until; at = Time(static_cast<std::int64_t>(double(position - 2048) * 1e9 / rate)))
            render(1024, at);
    };
    const std::vector<int> a = {48, 60, 64, 67}, b = {45, 61, 65, 69};
    const auto send = [&](const std::vector<int>& notes, bool on, Time at) {
        for (int note : notes) {
            schedule.add(on ? noteOn(note) : noteOff(note), at);
            at += 15us;
        }
    };

    renderUntil(2s);
    send(a, true, 2s);
    renderUntil(2200ms);
    render(static_cast<int>(framesIn(200ms)), 2200ms); // far ahead, all of a sudden
    send(a, false, 2250ms);
    send(b, true, 2250ms + 100us);
    renderUntil(2750ms);
    send(b, false, 2750ms);
    renderUntil(4s);

    ASSERT_EQ(due.size(), 16u);
    EXPECT_GT(schedule.lateMessages(), 0) << "the renders did overtake the phrase";
    EXPECT_EQ(appliedLate, 0) << "messages placed where the audio had already been rendered";
    const auto frameOf = [&](ShortMessage message) {
        for (const auto& placed : due)
            if (placed.message == message)
                return placed.frame;
        ADD_FAILURE() << "not placed: " << message.pack();
        return std::int64_t{0};
    };
    // Chord A: longer than sent, never shorter.
    EXPECT_GE(frameOf(noteOff(48)) - frameOf(noteOn(48)), framesIn(250ms) - 1);
    // Chord B: its notes together, and exactly as long as sent.
    for (int note : b)
        EXPECT_NEAR(frameOf(noteOn(note)), frameOf(noteOn(45)), framesIn(1ms)) << note;
    EXPECT_NEAR(frameOf(noteOff(45)) - frameOf(noteOn(45)), framesIn(500ms - 100us), 1);
    for (std::size_t i = 1; i < due.size(); ++i)
        EXPECT_GE(due[i].frame, due[i - 1].frame) << "in the order sent: " << i;
}

// A sender thread hands a long run of messages over while the audio thread renders beside it,
// as fast as both can: every message reaches the audio thread once, in the order sent, and
// the audio thread allocates nothing while it takes them.
TEST(SampleSchedule, AudioThreadTakesEveryMessageInOrderWithoutWaitingOrAllocating) {
    SampleSchedule schedule(rate, 0ns);
    constexpr int count = 20000;
    std::atomic<bool> sent{false};
    std::vector<ShortMessage> taken;
    taken.reserve(count);
    int allocations = -1;
    std::thread audio([&] {
        std::vector<SampleSchedule::Placed> due;
        due.reserve(SampleSchedule::capacity);
        countAllocations = true;
        std::int64_t position = 0;
        while (taken.size() < count) {
            const bool last = sent;
            due.clear();
            // Renders far ahead, so that whatever was handed over falls due at once.
            schedule.take(position, 1024, Time(position * 1'000'000'000 / 44100) - 10s, due);
            position += 1024;
            for (const auto& placed : due)
                taken.push_back(placed.message);
            if (last && !schedule.waiting())
                break;
        }
        countAllocations = false;
        allocations = allocationsCounted;
    });
    for (int k = 0; k < count;) {
        const ShortMessage message = k % 2 ? noteOff(k / 2 % 128) : noteOn(k / 2 % 128);
        if (schedule.add(message, Time(k) * 1000))
            ++k;
        else
            std::this_thread::yield(); // full: the audio thread has not taken them yet
    }
    sent = true;
    audio.join();

    ASSERT_EQ(taken.size(), std::size_t{count});
    for (int k = 0; k < count; ++k)
        ASSERT_EQ(taken[std::size_t(k)], k % 2 ? noteOff(k / 2 % 128) : noteOn(k / 2 % 128))
            << "message " << k;
    EXPECT_EQ(allocations, 0);
}

// The stream slept for five seconds (the output skipped that time) and a chord wakes it, while
// its notes are still being sent: the first render after the wake asks for a whole buffer at
// once, or comes only long after the first note on a busy machine, overtaking the chord, which
// then moves later; or the sender is held up for a few milliseconds after the first note; or the
// renders lag two seconds behind the sender's clock (an output that began after the sound was
// loaded, as after a start before the audio server). Whichever, the chord begins with all its
// notes together, and at once.
TEST(SampleSchedule, AChordThatWakesTheStreamBeginsWholeWhateverTheFirstRenderAsks) {
    struct Case {
        const char* label;
        Time firstRender;
        Time firstRenderLength;
        bool overtaken;
        Time heldUp = 15us; // between the first note and the second
        Time behind = 0s;   // how far the renders lag behind the sender's clock
    };
    const Case cases[] = {
        {"a whole buffer at once", 7s + 1ms, 150ms, false},
        {"a render 300 ms after the first note", 7s + 300ms, 10ms, true},
        {"the sender held up 3 ms after the first note", 7s + 1ms, 150ms, false, 3ms},
        {"renders two seconds behind the sender", 7s + 1ms, 150ms, false, 15us, 2s},
    };
    for (const Case& c : cases) {
        SampleSchedule schedule(rate, 0ns);
        std::vector<SampleSchedule::Placed> due;
        std::int64_t position = -framesIn(c.behind);
        const auto render = [&](Time length, Time now) {
            schedule.take(position, static_cast<int>(framesIn(length)), now, due);
            position += framesIn(length);
        };
        for (Time at = 0ns; at < 2s; at += 20ms)
            render(20ms, at);

        const std::vector<int> chord = {60, 64, 67};
        schedule.add(noteOn(chord[0]), 7s);
        // The output skips the time it slept, up to its first render.
        position += framesIn(c.firstRender - 2s);
        const std::int64_t woken = position;
        render(c.firstRenderLength, c.firstRender);
        schedule.add(noteOn(chord[1]), 7s + c.heldUp);
        schedule.add(noteOn(chord[2]), 7s + c.heldUp + 15us);
        for (Time at = c.firstRender + c.firstRenderLength; at < 8s; at += 20ms)
            render(20ms, at);

        ASSERT_EQ(due.size(), chord.size()) << c.label;
        EXPECT_EQ(schedule.lateMessages() > 0, c.overtaken) << c.label;
        EXPECT_LE(due[2].frame - due[0].frame, 2) << c.label << ": the chord began part by part";
        EXPECT_LT(due[0].frame - woken, framesIn(c.firstRender - 7s + 300ms))
            << c.label << ": the chord sounded late";
    }
}
