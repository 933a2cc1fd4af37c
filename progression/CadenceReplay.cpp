/*
 * A single-shot timer walks through the chords: each step releases the notes in held_, sounds the
 * chord at next_ and gives the delay until the following step. next_ also tells whether a cadence
 * is running: with three chords it is 3 while the last one sounds and 4 once idle.
 */
#include "progression/CadenceReplay.h"

#include "sound/Umidi.h"

CadenceReplay::CadenceReplay(TMidi& port, QObject* parent) : QObject(parent), port_(port) {
    timer_.setSingleShot(true);
    // A chord's length is heard: a coarse timer would cut it by up to 5 %.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        const int wait = step();
        if (wait >= 0)
            timer_.start(wait);
        else
            emit finished();
    });
    port_.beforePlaying([this] { stop(); });
}

// The callback captures this, so the port must drop it here; the port must outlive this object.
CadenceReplay::~CadenceReplay() {
    port_.beforePlaying({});
    release();
}

void CadenceReplay::play(const std::array<Cadence::Chord, 3>& chords) {
    playChords(std::vector<Cadence::Chord>(chords.begin(), chords.end()));
}

void CadenceReplay::playChords(std::vector<Cadence::Chord> chords) {
    timer_.stop();
    release();
    chords_ = std::move(chords);
    if (chords_.empty())
        return;
    next_ = 0;
    timer_.start(step());
}

void CadenceReplay::stop() {
    if (!playing())
        return;
    timer_.stop();
    release();
    // Set to idle before the signal, so that a slot sees playing() false and may start another
    // cadence.
    next_ = chords_.size() + 1;
    emit finished();
}

int CadenceReplay::step() {
    // Released before the new notes: a note common to both chords would otherwise be cut by the
    // earlier chord's Note Off.
    release();
    if (next_ >= chords_.size()) {
        next_ = chords_.size() + 1;
        return -1;
    }
    const Cadence::Chord& chord = chords_[next_++];
    for (const int note : chord.notes)
        port_.ShortMsg(MidiMessage::noteOn(static_cast<std::uint8_t>(note)));
    held_ = chord.notes;
    return chord.duration;
}

void CadenceReplay::release() {
    for (const int note : held_)
        port_.ShortMsg(MidiMessage::noteOff(static_cast<std::uint8_t>(note)));
    held_.clear();
}
