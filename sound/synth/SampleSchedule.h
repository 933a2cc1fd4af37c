#pragma once

#include "sound/midi/ShortMessage.h"
#include "sound/synth/WaitFreeQueue.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

// Places the messages sent to the embedded synthesizer on its sample clock. The audio server
// asks for audio in bursts of blocks, so "the next block rendered" can lie tens of milliseconds
// away from the moment a message was sent. Instead, each message lands at the frame that its
// sending moment maps to, plus one fixed latency, and the audio keeps the distances that the
// sender's clock had between messages (to within one rendering block). The notes that a chord
// begins with, sent one after the other, land on one frame, and so do those that end it: the
// synthesizer applies a message at the start of the block its frame falls in, and notes a few
// microseconds apart that straddle a block's start would begin the chord part by part.
//
// The latency is the largest lead that the renders have lately taken over the sender's clock,
// plus a margin. It is fixed anew only when a phrase begins (nothing sounding and nothing sent
// for a while), so that it never moves inside a cadence or a figure, yet follows the audio
// device's clock as it drifts from the machine's over a long session.
//
// Should the renders still overtake a message (the audio output starting, or asking far ahead
// all of a sudden, or the audio thread held up), the rest of the phrase moves later, to the
// next render, every message with it: a phrase then sounds late but whole, never with a chord
// cut short or begun part by part.
class SampleSchedule {
public:
    using Time = std::chrono::nanoseconds; // on the steady clock
    struct Placed {
        ShortMessage message;
        std::int64_t frame;
    };

    // Frames added to the largest recent lead, against renders that run a little further ahead
    // than they have lately, and against messages stamped a little before they are sent (a
    // sender that woke late stamps them with the moment it meant): 60 ms. Beside four CPU-bound
    // loops and two programs flushing writes to the disk, the window's thread now and then
    // wakes 30-odd ms late, which 25 ms did not cover: a chord then lasted 10 ms too long.
    static constexpr std::int64_t marginFrames = 2646;
    // Notes begun (or ended) one after the other within this time of the first of them sound
    // together, on its frame: a chord's notes, whose sender may be held up between two of them
    // on a busy machine. The port's quickest notes are 50 ms apart, each begun after the one
    // before ended.
    static constexpr Time together = std::chrono::milliseconds(20);
    // A message after this long a silence begins a phrase.
    static constexpr Time phrasePause = std::chrono::milliseconds(100);
    // Messages that may wait to be rendered at once: a cadence sends some thirty.
    static constexpr std::size_t capacity = 1024;

    // `origin` is frame 0 of the sample clock on the sender's clock.
    SampleSchedule(double sampleRate, Time origin);

    // The sender's thread (one thread at a time): hands the message over, without waiting.
    // False when `capacity` messages already wait, and the message is dropped.
    bool add(ShortMessage message, Time sentAt);
    // The audio thread, just before it renders the frames [position, position + frames), which
    // it began at `now`: appends to `due` the messages placed before the end of these frames,
    // in the order they were sent. `due` has room for `capacity` messages reserved, so that
    // nothing is allocated here.
    void take(std::int64_t position, int frames, Time now, std::vector<Placed>& due);

    // The audio thread: the audio output starts afresh (after a loss): what waits is dropped,
    // and the leads of the former output are forgotten.
    void restart();
    // The audio thread: whether a message waits to be placed or rendered, or a note is held.
    bool waiting() const { return !handed_.empty() || first_ < placed_.size() || held_ > 0; }

    // Any thread: messages whose frame had already been rendered when they were taken; each
    // time, the rest of their phrase moved later.
    int lateMessages() const { return late_.load(std::memory_order_relaxed); }
    // Any thread: how far the last late message moved its phrase, in frames.
    std::int64_t lastShiftFrames() const { return lastShift_.load(std::memory_order_relaxed); }
    // Any thread: the current phrase's offset: the frames added to the frame of each sending
    // moment (the latency, less however far the audio has fallen behind the sender's clock
    // since frame 0), as the audio thread last placed a message.
    std::int64_t offsetFrames() const { return offsetSeen_.load(std::memory_order_relaxed); }

private:
    struct Sent {
        ShortMessage message;
        Time at;
    };

    std::int64_t frameAt(Time time) const;
    void place(const Sent& sent);
    void noteLead(Time now, std::int64_t lead);
    std::int64_t recentLead(Time now) const;
    // The largest lead of the last second of renders, however long ago.
    std::int64_t lastKnownLead() const;
    bool leadKnown(Time now) const;
    void followHeldNotes(ShortMessage message);

    const double framesPerNanosecond_;
    const Time origin_;

    WaitFreeQueue<Sent, capacity> handed_;
    std::atomic<int> late_{0};
    std::atomic<std::int64_t> lastShift_{0};
    std::atomic<std::int64_t> offsetSeen_{marginFrames};

    // The audio thread's alone, from here on.
    // Placed and not yet due, in the order sent, from `first_` on: room for `capacity`.
    std::vector<Placed> placed_;
    std::size_t first_ = 0;
    // Largest lead of the renders per quarter of a second, for the last second.
    struct Bucket {
        std::int64_t index = -1;
        std::int64_t lead = 0;
    };
    std::array<Bucket, 4> leads_;
    // Whether any render has been seen since the output started.
    bool rendered_ = false;
    std::int64_t offset_ = marginFrames;
    std::int64_t lastFrame_ = 0;
    Time lastSent_ = Time::min();
    // The notes begun, or ended, one after the other on lastFrame_: since when, and which.
    enum class Run { None, Begun, Ended };
    Run run_ = Run::None;
    Time runSince_ = Time::min();
    int held_ = 0;
};
