#include "sound/synth/SampleSchedule.h"

#include <algorithm>

namespace {

constexpr std::chrono::milliseconds bucketLength(250);

// The quarter of a second that `time` falls in, counted from the origin.
std::int64_t bucketOf(SampleSchedule::Time sinceOrigin) {
    return std::max<std::int64_t>(0, sinceOrigin / bucketLength);
}

} // namespace

SampleSchedule::SampleSchedule(double sampleRate, Time origin)
    : framesPerNanosecond_(sampleRate / 1e9), origin_(origin) {
    placed_.reserve(capacity);
}

std::int64_t SampleSchedule::frameAt(Time time) const {
    return static_cast<std::int64_t>(static_cast<double>((time - origin_).count()) *
                                     framesPerNanosecond_);
}

bool SampleSchedule::add(ShortMessage message, Time sentAt) {
    return handed_.push({message, sentAt});
}

void SampleSchedule::place(const Sent& sent) {
    // The leads known here are those of the renders before this one, as when it was sent.
    if (held_ == 0 && (lastSent_ == Time::min() || sent.at - lastSent_ >= phrasePause))
        offset_ = recentLead(sent.at) + marginFrames;
    lastSent_ = sent.at;
    followHeldNotes(sent.message);
    const Run run = sent.message.startsNote() ? Run::Begun
                    : sent.message.endsNote() ? Run::Ended
                                              : Run::None;
    if (run == Run::None || run != run_ || sent.at - runSince_ >= together) {
        // A new phrase may begin with a smaller offset; it still never overtakes the last one.
        lastFrame_ = std::max(lastFrame_, frameAt(sent.at) + offset_);
        runSince_ = sent.at;
    }
    run_ = run;
    placed_.push_back({sent.message, lastFrame_});
}

void SampleSchedule::take(std::int64_t position, int frames, Time now, std::vector<Placed>& due) {
    const std::int64_t end = position + frames;
    // After a second without any render (the stream slept), the recent leads are no longer
    // known. The first render after the wake asks for little, and the next ones refill the
    // server's whole buffer, as the renders before the sleep did: a phrase that begins now
    // follows the larger of this render's lead and the last one known before the sleep, so
    // that the refill does not overtake its later messages and move them.
    if (rendered_ && !leadKnown(now))
        noteLead(now, std::max(end - frameAt(now), lastKnownLead()));
    // Only as many as there is room for: the others wait in the queue, which the sender then
    // finds full.
    if (placed_.size() == placed_.capacity() && first_ > 0) {
        placed_.erase(placed_.begin(), placed_.begin() + static_cast<std::ptrdiff_t>(first_));
        first_ = 0;
    }
    while (placed_.size() < placed_.capacity())
        if (const std::optional<Sent> sent = handed_.pop())
            place(*sent);
        else
            break;
    noteLead(now, end - frameAt(now));
    const auto waiting = placed_.begin() + static_cast<std::ptrdiff_t>(first_);
    const auto late = std::count_if(waiting, placed_.end(),
                                    [position](const Placed& p) { return p.frame < position; });
    if (late > 0) {
        late_.fetch_add(static_cast<int>(late), std::memory_order_relaxed);
        // To the first frame after this render, not into it: the messages sent with the late
        // one that have not been handed over yet (the rest of a chord) are placed there too,
        // and the chord begins whole one render later rather than part by part.
        const std::int64_t shift = end - waiting->frame;
        for (auto p = waiting; p != placed_.end(); ++p)
            p->frame += shift;
        offset_ += shift;
        lastFrame_ += shift;
        lastShift_.store(shift, std::memory_order_relaxed);
    }
    while (first_ < placed_.size() && placed_[first_].frame < end)
        due.push_back(placed_[first_++]);
    if (first_ == placed_.size()) {
        placed_.clear();
        first_ = 0;
    }
    offsetSeen_.store(offset_, std::memory_order_relaxed);
}

void SampleSchedule::restart() {
    while (handed_.pop()) {
    }
    placed_.clear();
    first_ = 0;
    leads_.fill(Bucket{});
    rendered_ = false;
    offset_ = marginFrames;
    lastFrame_ = 0;
    lastSent_ = Time::min();
    run_ = Run::None;
    runSince_ = Time::min();
    held_ = 0;
    offsetSeen_.store(offset_, std::memory_order_relaxed);
}

void SampleSchedule::noteLead(Time now, std::int64_t lead) {
    rendered_ = true;
    const std::int64_t index = bucketOf(now - origin_);
    Bucket& bucket = leads_[static_cast<std::size_t>(index) % leads_.size()];
    if (bucket.index != index)
        bucket = {index, lead};
    else
        bucket.lead = std::max(bucket.lead, lead);
}

bool SampleSchedule::leadKnown(Time now) const {
    const std::int64_t index = bucketOf(now - origin_);
    return std::any_of(leads_.begin(), leads_.end(), [&](const Bucket& bucket) {
        return bucket.index >= 0 && bucket.index > index - static_cast<std::int64_t>(leads_.size());
    });
}

std::int64_t SampleSchedule::lastKnownLead() const {
    // The renders may lag behind the sender's clock (an output that began after the sound was
    // loaded, or came back after a loss): a lead may be negative, and is kept so.
    std::int64_t lead = 0;
    bool seen = false;
    for (const Bucket& bucket : leads_) {
        if (bucket.index < 0)
            continue;
        lead = seen ? std::max(lead, bucket.lead) : bucket.lead;
        seen = true;
    }
    return lead;
}

std::int64_t SampleSchedule::recentLead(Time now) const {
    // Before the first render there is no lead to follow: the messages wait for it.
    const std::int64_t index = bucketOf(now - origin_);
    std::int64_t lead = 0;
    bool seen = false;
    for (const Bucket& bucket : leads_) {
        if (bucket.index < 0 || bucket.index <= index - static_cast<std::int64_t>(leads_.size()))
            continue;
        lead = seen ? std::max(lead, bucket.lead) : bucket.lead;
        seen = true;
    }
    return lead;
}

void SampleSchedule::followHeldNotes(ShortMessage message) {
    if (message.startsNote())
        ++held_;
    else if (message.endsNote())
        held_ = std::max(0, held_ - 1);
    else if (message.silencesChannel())
        held_ = 0;
}
