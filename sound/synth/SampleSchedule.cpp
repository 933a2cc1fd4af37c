#include "sound/synth/SampleSchedule.h"

#include "host/LoggingCategories.h"
#include "sound/midi/ShortMessage.h"

#include <algorithm>

namespace {

constexpr std::chrono::milliseconds bucketLength(250);

// The quarter of a second that `time` falls in, counted from the origin.
std::int64_t bucketOf(SampleSchedule::Time sinceOrigin) {
    return std::max<std::int64_t>(0, sinceOrigin / bucketLength);
}

} // namespace

SampleSchedule::SampleSchedule(double sampleRate, Time origin)
    : framesPerNanosecond_(sampleRate / 1e9), origin_(origin) {}

std::int64_t SampleSchedule::frameAt(Time time) const {
    return static_cast<std::int64_t>(static_cast<double>((time - origin_).count()) *
                                     framesPerNanosecond_);
}

void SampleSchedule::add(std::uint32_t message, Time sentAt) {
    const std::lock_guard lock(mutex_);
    if (held_ == 0 && (lastSent_ == Time::min() || sentAt - lastSent_ >= phrasePause))
        offset_ = recentLead(sentAt) + marginFrames;
    lastSent_ = sentAt;
    followHeldNotes(message);
    // A new phrase may begin with a smaller offset; it still never overtakes the last one.
    lastFrame_ = std::max(lastFrame_, frameAt(sentAt) + offset_);
    queue_.push_back({message, lastFrame_});
}

void SampleSchedule::take(std::int64_t position, int frames, Time now, std::vector<Placed>& due) {
    const std::lock_guard lock(mutex_);
    const std::int64_t end = position + frames;
    noteLead(now, end - frameAt(now));
    for (const Placed& placed : queue_)
        late_ += placed.frame < position;
    if (!queue_.empty() && queue_.front().frame < position) {
        const std::int64_t shift = position - queue_.front().frame;
        qCDebug(lcAudio,
                "a message came %.1f ms after its moment was rendered: the rest of its "
                "phrase moves later",
                static_cast<double>(shift) / framesPerNanosecond_ / 1e6);
        for (Placed& placed : queue_)
            placed.frame += shift;
        offset_ += shift;
        lastFrame_ += shift;
    }
    while (!queue_.empty() && queue_.front().frame < end) {
        due.push_back(queue_.front());
        queue_.pop_front();
    }
}

void SampleSchedule::restart() {
    const std::lock_guard lock(mutex_);
    queue_.clear();
    leads_.fill(Bucket{});
    offset_ = marginFrames;
    lastFrame_ = 0;
    lastSent_ = Time::min();
    held_ = 0;
}

void SampleSchedule::noteLead(Time now, std::int64_t lead) {
    const std::int64_t index = bucketOf(now - origin_);
    Bucket& bucket = leads_[static_cast<std::size_t>(index) % leads_.size()];
    if (bucket.index != index)
        bucket = {index, lead};
    else
        bucket.lead = std::max(bucket.lead, lead);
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

void SampleSchedule::followHeldNotes(std::uint32_t message) {
    const ShortMessage m = ShortMessage::unpack(message);
    if (m.startsNote())
        ++held_;
    else if (m.endsNote())
        held_ = std::max(0, held_ - 1);
    else if (m.silencesChannel())
        held_ = 0;
}

int SampleSchedule::lateMessages() const {
    const std::lock_guard lock(mutex_);
    return late_;
}

std::int64_t SampleSchedule::offsetFrames() const {
    const std::lock_guard lock(mutex_);
    return offset_;
}
