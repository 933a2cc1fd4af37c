/*
 * Checks by ear that one recorded cadence is the one expected. It takes the first three attacks
 * found in a stretch of the recording, compares each chord's note levels with those of every chord
 * the exercise can play at that place, then measures how long each chord lasts and how much
 * digital silence lies inside. Positions are counted in frames and turned into milliseconds only
 * for the results. The findings gather in one HeardCadence, whose problem stays empty when every
 * test passes.
 */
#include "tools/harness/CadenceHearing.h"

#include "exercise/Cadence.h"

#include <algorithm>
#include <set>

namespace {

constexpr double rate = ChordListener::sampleRate;
constexpr int lengths[] = {startChordLength, dominantLength, arrivalLength};

// Drops the fraction of a frame, so a length is never rounded up.
std::int64_t framesIn(double ms) { return static_cast<std::int64_t>(ms * rate / 1000); }

// Every chord, as a set of notes, that a question of `mode` can play at `position` (0 to 2).
std::vector<ChordListener::Notes> everyChord(int mode, std::size_t position) {
    // Different tonics and answers can give the same notes at one position; the set keeps each
    // chord once, so each is compared once.
    std::set<ChordListener::Notes> chords;
    for (const int tonic : Drill::allTonics())
        for (const DrillAnswer& answer : Drill::allAnswers())
            chords.insert(cadenceOf(mode, tonic, answer.number).chords[position]);
    return {chords.begin(), chords.end()};
}

// The runs of digital silence of at least 5 ms in [from, to), in milliseconds.
double silence(const std::vector<float>& audio, std::int64_t from, std::int64_t to) {
    // A sound wave can touch exact zero for a few samples, so shorter runs do not count as
    // silence.
    const std::int64_t shortest = framesIn(5);
    std::int64_t silent = 0, run = 0;
    for (std::int64_t i = std::max<std::int64_t>(from, 0);
         i < std::min<std::int64_t>(to, static_cast<std::int64_t>(audio.size())); ++i) {
        if (audio[static_cast<std::size_t>(i)] == 0) {
            ++run;
            continue;
        }
        if (run >= shortest)
            silent += run;
        run = 0;
    }
    // A run still open when the range ends has met no sounding sample to close it, so it is
    // counted here.
    if (run >= shortest)
        silent += run;
    return double(silent) * 1000 / rate;
}

// Why the arrival chord's release was not found: the recording ended before it, or what was
// recorded there does not fit the chord released anywhere near its moment.
QString releaseNotFound(const ChordListener& listener, const HeardCadence& heard) {
    const auto recorded = static_cast<std::int64_t>(listener.audio().size());
    // The 100 ms beyond the chord's nominal length leave room for a late release: a recording
    // shorter than that is reported as cut short.
    if (recorded < heard.onsets[2] + framesIn(arrivalLength + 100))
        return QStringLiteral("the recording ends %1 ms after the last chord began, before its "
                              "release (%2 ms of digital silence inside the cadence)")
            .arg(double(recorded - heard.onsets[2]) * 1000 / rate)
            .arg(heard.silentMs);
    return QStringLiteral("the last chord's release is not in the recording (%1 ms of digital "
                          "silence inside the cadence)")
        .arg(heard.silentMs);
}

} // namespace

CadenceNotes cadenceOf(int mode, int tonic, int answer) {
    // `answer` must be a number the drill knows: the result is dereferenced unchecked.
    const DrillAnswer& asked = *Drill::numbered(answer);
    CadenceNotes cadence;
    cadence.name = QStringLiteral("mode %1, tonic %2, answer %3").arg(mode).arg(tonic).arg(answer);
    const std::array<Cadence::Chord, 3> chords =
        Cadence::chords(mode, asked.majeur, tonic, asked.degre);
    for (std::size_t k = 0; k < 3; ++k)
        cadence.chords[k] = chords[k].notes;
    return cadence;
}

HeardCadence hearCadence(const ChordListener& listener, std::int64_t from, std::int64_t to,
                         const CadenceNotes& expected, int mode) {
    HeardCadence heard;
    std::vector<std::int64_t> attacks;
    for (std::int64_t attack : listener.attacks())
        if (attack >= from && attack < to)
            attacks.push_back(attack);
    if (attacks.size() < 3) {
        heard.problem = QStringLiteral("%1 chord attacks heard, not 3").arg(attacks.size());
        return heard;
    }
    // Another attack while the cadence sounds is a chord heard twice, or cut and resumed.
    const std::int64_t end =
        attacks[0] + framesIn(startChordLength + dominantLength + arrivalLength);
    // A fourth attack at or after the nominal end is accepted, since it lies outside this cadence.
    if (attacks.size() > 3 && attacks[3] < end) {
        heard.problem = QStringLiteral("more than 3 chord attacks inside the cadence");
        return heard;
    }

    // Which chords: each sounds like its own rendering, and more so than like any other chord
    // the exercise plays at that place.
    heard.identified = true;
    for (std::size_t k = 0; k < 3; ++k) {
        heard.onsets[k] = listener.onset(expected.chords[k], attacks[k]);
        // The same window, from 100 to 500 ms into the chord, is used for the recording and the
        // rendering, so that like is compared with like.
        const std::int64_t into = framesIn(100), length = framesIn(400);
        const ChordListener::Levels levels =
            listener.noteLevels(heard.onsets[k] + into, heard.onsets[k] + into + length);
        const auto alike = [&](const ChordListener::Notes& chord) {
            return ChordListener::alike(levels, ChordListener::soundedLevels(chord, into, length));
        };
        const double own = alike(expected.chords[k]);
        // Low enough that a chord without any rival passes the margin test below.
        double rival = -2;
        ChordListener::Notes rivalChord;
        for (const ChordListener::Notes& other : everyChord(mode, k)) {
            if (other == expected.chords[k])
                continue;
            if (const double similar = alike(other); similar > rival) {
                rival = similar;
                rivalChord = other;
            }
        }
        // Being close is not enough, the chord must also lead by 0.02: at 0.95 alike, a rival at
        // 0.94 fails it and one at 0.92 does not. The loop goes on after a failure because the
        // later steps need all three onsets; a later failure replaces the message.
        if (own < 0.9 || rival > own - 0.02) {
            heard.identified = false;
            QString notes;
            for (int note : rivalChord)
                notes += QString::number(note) + u' ';
            heard.problem = QStringLiteral("chord %1 not told apart: %2 alike, another chord "
                                           "(%3) %4 alike")
                                .arg(k + 1)
                                .arg(own)
                                .arg(notes.trimmed())
                                .arg(rival);
        }
    }

    // The dominant's reverberation still sounds when the arrival chord is released.
    const std::int64_t dominant = heard.onsets[2] - heard.onsets[1];
    // The distance between the two onsets is rounded to the nearest multiple of 64 frames: 1000
    // becomes 1032 / 64 * 64 = 1024.
    const std::int64_t release =
        listener.release(expected.chords[2], heard.onsets[2], framesIn(arrivalLength),
                         expected.chords[1], (dominant + 32) / 64 * 64);
    // Without a release the lengths stay unmeasured, and silence is sought up to 100 ms past the
    // nominal end instead. This message replaces one about a chord not told apart.
    if (release < 0) {
        heard.silentMs = silence(listener.audio(), heard.onsets[0],
                                 heard.onsets[2] + framesIn(arrivalLength + 100));
        heard.problem = releaseNotFound(listener, heard);
        return heard;
    }
    // A chord ends where the next begins; only the last needs its release.
    const std::int64_t ends[] = {heard.onsets[1], heard.onsets[2], release};
    for (std::size_t k = 0; k < 3; ++k)
        heard.lengthsMs[k] = double(ends[k] - heard.onsets[k]) * 1000 / rate;
    heard.silentMs = silence(listener.audio(), heard.onsets[0], release);
    if (heard.problem.isEmpty() && heard.silentMs > 0)
        heard.problem = QStringLiteral("%1 ms of digital silence inside").arg(heard.silentMs);
    // Runs only while no problem is noted, so the first one found is kept. A difference of exactly
    // 4 ms is accepted.
    for (std::size_t k = 0; k < 3 && heard.problem.isEmpty(); ++k)
        if (std::abs(heard.lengthsMs[k] - lengths[k]) > 4)
            heard.problem = QStringLiteral("chord %1 lasts %2 ms, not %3")
                                .arg(k + 1)
                                .arg(heard.lengthsMs[k])
                                .arg(lengths[k]);
    return heard;
}
