// Timing of the sound output on the machine's real audio output; a measurement, not a test:
//  - start-up: loading the SoundFont, and opening the default output (SoundFont and audio);
//  - how much later than asked each wait of the real clock ends, over a few cadences and the
//    three feedback figures (median, 99th percentile, maximum);
//  - in the audio itself, each cadence chord's length against its wait;
//  - the latency from a Note On to its first sound in the audio output.
// It records the monitor of the audio server's default sink, so run it in a desktop session, or
// with a private server and a null sink, as the test command does:
//     export XDG_RUNTIME_DIR=$(mktemp -d) PULSE_RUNTIME_PATH=$XDG_RUNTIME_DIR/pulse
//     pulseaudio -D -n --exit-idle-time=-1 --load=module-native-protocol-unix
//         --load="module-null-sink sink_name=bench"  (one line)
//     <dir>/bin/sound_timing_bench [CADENCES]
//     pulseaudio --kill
#include "CadenceTables.h"
#include "ChordListener.h"
#include "EmbeddedSynth.h"
#include "FluidSynthOutput.h"
#include "HostMidiOutputs.h"
#include "NoteString.h"
#include "RealClock.h"
#include "Umidi.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;
// A double, so the divisions that turn frames into seconds or milliseconds keep their fractions.
constexpr double rate = ChordListener::sampleRate;

double msSince(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

struct Summary {
    double median = 0, p99 = 0, min = 0, max = 0;
};

// Works on its own copy, so sorting leaves the caller's order alone. A quantile is the value at
// index q times the count, rounded down: of 5 loads the median is index 2 and p99 index 4. Up to
// 100 values, p99 is therefore the maximum. With no values, every figure is 0.
Summary summarise(std::vector<double> values) {
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    auto at = [&](double q) {
        return values[std::min(values.size() - 1, static_cast<std::size_t>(q * values.size()))];
    };
    return {at(0.5), at(0.99), values.front(), values.back()};
}

// The real clock, noting how long each sleep really lasted.
class TimedClock : public Clock {
public:
    QDateTime localNow() override { return real_.localNow(); }
    int utcMillisecondsOfDay() override { return real_.utcMillisecondsOfDay(); }
    // Sleeps on the real clock and keeps the elapsed time minus the time asked: 300 ms asked and
    // 300.2 ms elapsed adds 0.2. A sleep that ended early would add a negative number.
    void sleep(int milliseconds) override {
        const auto start = Steady::now();
        real_.sleep(milliseconds);
        lateness.push_back(msSince(start) - milliseconds);
    }
    std::vector<double> lateness;

private:
    RealClock real_;
};

// Records the default sink's monitor (left channel) and when each part of it was captured.
class MonitorRecorder {
public:
    bool start() {
        const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(rate), 2};
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        // The server is asked for fragments as long as one read, 256 stereo frames or 2048 bytes.
        // Larger ones would deliver the sound in bursts and make the capture moments coarser.
        attributes.fragsize = chunk * 2 * sizeof(float);
        int error = 0;
        stream_ = pa_simple_new(nullptr, "orbelune-bench", PA_STREAM_RECORD, "@DEFAULT_MONITOR@",
                                "monitor", &format, nullptr, &attributes, &error);
        if (!stream_) {
            std::fprintf(stderr, "no audio server to record: %s\n", pa_strerror(error));
            return false;
        }
        thread_ = std::thread([this] { run(); });
        return true;
    }
    // Call it once, and only after start() returned true, since joining a thread that never began
    // throws. The flag ends the loop after the read in progress, and the join comes before the
    // free so that the stream is not released under that read.
    void stop() {
        running_ = false;
        thread_.join();
        pa_simple_free(stream_);
    }
    // The frame captured at `time`, from the median of the chunks' capture moments.
    std::int64_t frameAt(Steady::time_point time) const {
        // Each chunk gives its own estimate of when frame 0 was captured: the capture moment of
        // its end, less the duration of all frames up to there. The median keeps a few chunks that
        // were read late from shifting the result. Call this after stop(), as the recording thread
        // fills chunks_ without a lock.
        std::vector<double> origins;
        for (const auto& [end, captured] : chunks_)
            origins.push_back(std::chrono::duration<double>(captured.time_since_epoch()).count() -
                              end / rate);
        const double origin = summarise(origins).median;
        const double seconds = std::chrono::duration<double>(time.time_since_epoch()).count();
        return static_cast<std::int64_t>((seconds - origin) * rate);
    }
    // Filled by the recording thread without a lock, so read it only after stop().
    std::vector<float> left;

private:
    static constexpr std::size_t chunk = 256;
    void run() {
        std::vector<float> buffer(chunk * 2);
        while (running_) {
            int error = 0;
            if (pa_simple_read(stream_, buffer.data(), buffer.size() * sizeof(float), &error) < 0)
                break;
            const auto now = Steady::now();
            // What the read returns was captured a little earlier; taking the stream's latency off
            // the present moment dates the end of this chunk.
            const pa_usec_t latency = pa_simple_get_latency(stream_, &error);
            // The samples are interleaved, left then right, so the left channel is at the even
            // indexes.
            for (std::size_t i = 0; i < chunk; ++i)
                left.push_back(buffer[2 * i]);
            chunks_.push_back(
                {static_cast<double>(left.size()), now - std::chrono::microseconds(latency)});
        }
    }
    pa_simple* stream_ = nullptr;
    std::thread thread_;
    std::atomic<bool> running_{true};
    std::vector<std::pair<double, Steady::time_point>> chunks_;
};

// Adds the tonic to each offset and joins the sums with no separator: offsets 0 and 7 on tonic 40
// give "4047".
QString transposed(const char* offsets, int tonic) {
    const QString notes = QString::fromLatin1(offsets);
    QString chord;
    for (int k = 0; k < NoteString::tokenCount(notes); ++k)
        chord += QString::number(tonic + NoteString::token(notes, k));
    return chord;
}

ChordListener::Notes notesOf(const QString& chord) {
    ChordListener::Notes notes;
    for (int k = 0; k < NoteString::tokenCount(chord); ++k)
        notes.push_back(NoteString::token(chord, k));
    return notes;
}

struct PlayedCadence {
    Steady::time_point start;
    std::vector<QString> chords;
};

} // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1, so at least one cadence is played.
    const int cadences = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    std::vector<double> loads;
    for (int run = 0; run < 5; ++run) {
        // The time is taken before the synthesizer is destroyed at the end of the round, so only
        // the loading counts.
        const auto start = Steady::now();
        const auto synth = EmbeddedSynth::load(FluidSynthOutput::defaultSoundFont, {});
        loads.push_back(msSince(start));
        if (!synth) {
            std::fprintf(stderr, "the SoundFont %s does not load\n",
                         FluidSynthOutput::defaultSoundFont);
            return 1;
        }
    }
    const auto opening = Steady::now();
    HostMidiOutputs outputs;
    const bool present = outputs.count() > 0;
    const double openMs = msSince(opening);
    std::printf("default output: %s\n",
                present ? qPrintable(outputs.defaultName()) : "none (silent run)");
    std::printf("loading the SoundFont: median %.1f ms, max %.1f ms (5 loads)\n",
                summarise(loads).median, summarise(loads).max);
    std::printf("opening the default output (SoundFont and audio output): %.1f ms\n", openMs);

    MonitorRecorder recorder;
    // Without a recording the run goes on: the waits are still measured, and the figures taken
    // from the audio are left out.
    const bool recording = recorder.start();
    // A fresh stream of the audio server takes a moment to flow.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));

    TimedClock clock;
    TMidi midi(outputs, clock,
               [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); });
    std::vector<PlayedCadence> played;
    for (int c = 0; c < cadences; ++c) {
        const bool major = c % 2 == 0;
        const CadenceSet& set = major ? mode1Major : mode1Minor;
        // Steps by 7 within 40 to 54: 40, 47, 54, 46 and so on, passing through fifteen different
        // tonics before one returns.
        const int tonic = 40 + (c * 7) % 15;
        const CadenceEntry& entry = set.entries[c % 5];
        // The first chord has the tonic itself put in front of its transposed offsets; the other
        // two are made of their offsets alone.
        const std::vector<QString> chords = {
            QString::number(tonic) + transposed(set.startChord, tonic),
            transposed(entry.dominante, tonic), transposed(entry.arrivee, tonic)};
        played.push_back({Steady::now(), chords});
        midi.PlayChord(chords[0], startChordLength);
        midi.PlayChord(chords[1], dominantLength);
        midi.PlayChord(chords[2], arrivalLength);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    // Two rounds of three make the 6 figures named in the printed summary; change both together,
    // as with the 10 notes below.
    for (int round = 0; round < 2; ++round) {
        midi.SignalCorrect();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        midi.SignalWrong();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        midi.SignalAbandon();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    std::vector<Steady::time_point> noteOns;
    for (int n = 0; n < 10; ++n) {
        noteOns.push_back(Steady::now());
        midi.PlayNote(60, 300);
        // The pause lets a note die away before the next is sent. The latency search takes the
        // first loud sample after the sending, so a lingering note would pass for an immediate
        // answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    // Null when the open output is of another kind. The counters are copied before Close();
    // afterwards the pointer is only tested, never followed.
    const auto* synth = dynamic_cast<const FluidSynthOutput*>(midi.Handle.get());
    const int late = synth ? synth->synth().schedule().lateMessages() : 0;
    const std::int64_t offset = synth ? synth->synth().schedule().offsetFrames() : 0;
    // The output is closed while the recorder still runs; stopping the recorder then makes its
    // samples and capture moments ready to read.
    midi.Close();
    if (recording)
        recorder.stop();

    const Summary waits = summarise(clock.lateness);
    std::printf("real waits (%d cadences, 6 figures, 10 notes; %zu waits) end later than asked "
                "by: median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                cadences, clock.lateness.size(), waits.median, waits.p99, waits.max);
    if (synth)
        std::printf("synthesizer: %d messages reached it late; offset of the last phrase %lld "
                    "frames\n",
                    late, static_cast<long long>(offset));
    if (!recording || !synth)
        return 0;

    const ChordListener listener(recorder.left);
    std::vector<double> errors;
    const int waitsMs[] = {startChordLength, dominantLength, arrivalLength};
    for (const PlayedCadence& cadence : played) {
        const std::int64_t from = recorder.frameAt(cadence.start);
        std::vector<std::int64_t> attacks;
        for (std::int64_t attack : listener.attacks())
            if (attack >= from - 22050 && attack < from + 5 * 44100)
                attacks.push_back(attack);
        // Without exactly three attacks, chords and attacks cannot be paired, so the cadence is
        // reported and left out of the length figures.
        if (attacks.size() != 3) {
            std::printf("a cadence shows %zu attacks instead of 3\n", attacks.size());
            continue;
        }
        std::vector<std::int64_t> onsets;
        for (std::size_t k = 0; k < 3; ++k)
            onsets.push_back(listener.onset(notesOf(cadence.chords[k]), attacks[k]));
        const std::int64_t release = listener.release(notesOf(cadence.chords[2]), onsets[2],
                                                      std::llround(arrivalLength * rate / 1000));
        // A chord lasts until the next one begins; the last has no successor, so its release ends
        // it.
        const std::int64_t ends[] = {onsets[1], onsets[2], release};
        for (std::size_t k = 0; k < 3; ++k)
            if (ends[k] >= 0)
                errors.push_back(std::abs(double(ends[k] - onsets[k]) * 1000 / rate - waitsMs[k]));
    }
    const Summary lengths = summarise(errors);
    std::printf("cadence chords in the audio (%zu chords): length off its wait by median %.2f "
                "ms, max %.2f ms (one rendering block: %.2f ms)\n",
                errors.size(), lengths.median, lengths.max,
                EmbeddedSynth::blockFrames * 1000 / rate);

    std::vector<double> latencies;
    for (const auto sent : noteOns) {
        // A moment before the recording began gives a negative frame, raised to 0 because it
        // serves as an index.
        const std::int64_t from = std::max<std::int64_t>(0, recorder.frameAt(sent));
        for (std::size_t i = static_cast<std::size_t>(from); i < recorder.left.size(); ++i)
            if (std::abs(recorder.left[i]) > 1e-3f) {
                // Only the first sample above a thousandth of full scale counts. A note never
                // heard adds nothing, so the printed number of notes falls below 10.
                latencies.push_back(double(std::int64_t(i) - from) * 1000 / rate);
                break;
            }
    }
    const Summary latency = summarise(latencies);
    std::printf("Note On to its first sound in the audio output (%zu notes): median %.1f ms, "
                "min %.1f ms, max %.1f ms\n",
                latencies.size(), latency.median, latency.min, latency.max);
    return 0;
}
