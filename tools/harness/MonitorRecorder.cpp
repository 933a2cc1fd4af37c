/*
 * Records the default sink's monitor on a thread of its own and ties the recorded frames to the
 * steady clock. The thread appends a block of left-channel samples together with one pair of end
 * frame and capture time, both under one mutex, so a reader finds the audio and its times in step.
 * frameAt() turns those pairs into a map from time to frame, and waitForSoundToEnd() polls the
 * audio through that map. start() opens the stream before the thread that reads it, and stop()
 * joins the thread before freeing the stream.
 */
#include "tools/harness/MonitorRecorder.h"

#include "host/SaveFile.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
// Frames per read, and so per timestamp: 256 / 44100 is about 5.8 ms.
constexpr std::size_t part = 256;
// Below -60 dBFS: what is left of a released chord once it has died away.
constexpr float silent = 0.001f;
} // namespace

MonitorRecorder::~MonitorRecorder() { stop(); }

bool MonitorRecorder::start() {
    const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(rate), 2};
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    // In bytes: 256 frames * 2 channels * 4 bytes = 2048. Asking the server for fragments as small
    // as one read keeps the capture times fine-grained.
    attributes.fragsize = part * 2 * sizeof(float);
    int error = 0;
    stream_ = pa_simple_new(nullptr, "orbelune-harness", PA_STREAM_RECORD, "@DEFAULT_MONITOR@",
                            "monitor", &format, nullptr, &attributes, &error);
    if (!stream_) {
        std::fprintf(stderr, "no audio server to record: %s\n", pa_strerror(error));
        return false;
    }
    // Set before the thread exists: run() tests it first and would return at once on finding it
    // false.
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

// A call after the first, such as the destructor's, finds no thread to join and no stream to free.
void MonitorRecorder::stop() {
    running_ = false;
    if (thread_.joinable())
        thread_.join();
    if (stream_)
        pa_simple_free(stream_);
    stream_ = nullptr;
}

void MonitorRecorder::run() {
    std::vector<float> buffer(part * 2);
    while (running_) {
        int error = 0;
        // Blocks until the whole block is filled, so stop() waits for the read in progress. An
        // error ends the loop, and what was recorded until then stays readable.
        if (pa_simple_read(stream_, buffer.data(), buffer.size() * sizeof(float), &error) < 0)
            break;
        // Taken before the lock, so that waiting for a reader does not shift the timestamp.
        const auto now = Clock::now();
        const pa_usec_t latency = pa_simple_get_latency(stream_, &error);
        const std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < part; ++i)
            left_.push_back(buffer[2 * i]);
        // The size is read after the append, so it is the frame just past this block, and the
        // latency moves the time back to when that frame was captured.
        parts_.push_back(
            {static_cast<double>(left_.size()), now - std::chrono::microseconds(latency)});
    }
}

std::vector<float> MonitorRecorder::left() const {
    const std::lock_guard lock(mutex_);
    return left_;
}

void MonitorRecorder::keep(const std::string& path) const {
    // A copy, so the lock is not held while the file is written.
    const std::vector<float> audio = left();
    const auto dataBytes = static_cast<std::uint32_t>(audio.size() * sizeof(float));
    QByteArray header;
    // Appends the low `bytes` bytes of a value, least significant first, as RIFF wants them: 44100
    // (0xAC44) in four bytes is 44 AC 00 00.
    const auto word = [&header](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            header.append(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    header.append("RIFF");
    // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for
    // the data chunk's header make 36.
    word(36 + dataBytes, 4);
    header.append("WAVEfmt ");
    word(16, 4);
    word(3, 2); // IEEE float
    word(1, 2);
    word(rate, 4);
    word(rate * sizeof(float), 4);
    word(sizeof(float), 2);
    word(32, 2);
    header.append("data");
    word(dataBytes, 4);
    const QByteArray file = QByteArray::fromStdString(path);
    const QString shown = QString::fromStdString(path);
    SaveFile save = SaveFile::replacing(SaveFile::target(file, shown), ".recording-", 0644, shown);
    save.write(header);
    save.write(reinterpret_cast<const char*>(audio.data()), dataBytes);
    save.commit();
}

std::int64_t MonitorRecorder::frameAt(Clock::time_point time) const {
    // Each part says when the recording began. The parts heard nearest `time` (about a second
    // of them) decide, by their median: on a busy machine the null sink can fall behind and
    // skip ahead, or the recording start late, so that the parts of another moment would map
    // this one seconds away from where it was recorded.
    const double seconds = std::chrono::duration<double>(time.time_since_epoch()).count();
    std::vector<std::pair<double, double>> near; // (how far from `time`, origin)
    {
        const std::lock_guard lock(mutex_);
        for (const auto& [end, heard] : parts_) {
            const double at = std::chrono::duration<double>(heard.time_since_epoch()).count();
            // A part ending at frame 44100 and heard at 12.0 s puts the origin at 11.0 s; a `time`
            // of 12.5 s is then frame 1.5 * 44100 = 66150.
            near.emplace_back(std::abs(at - seconds), at - end / rate);
        }
    }
    if (near.empty())
        return -1;
    // 44100 / 256 gives 172 parts. At least one is left here, so count - 1 below is a valid index.
    const std::size_t count = std::min<std::size_t>(near.size(), rate / part);
    std::nth_element(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(count - 1),
                     near.end());
    std::vector<double> origins;
    for (std::size_t i = 0; i < count; ++i)
        origins.push_back(near[i].second);
    std::nth_element(origins.begin(), origins.begin() + static_cast<std::ptrdiff_t>(count / 2),
                     origins.end());
    const double origin = origins[count / 2];
    // Not clamped: a time before the origin gives a negative frame, and one later than the
    // recording so far gives a frame past its end.
    return static_cast<std::int64_t>((seconds - origin) * rate);
}

bool MonitorRecorder::waitForSoundToEnd(Clock::time_point after, std::chrono::milliseconds quiet,
                                        std::chrono::milliseconds limit) const {
    const Clock::time_point deadline = Clock::now() + limit;
    const std::int64_t quietFrames = quiet.count() * rate / 1000;
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Called before the lock is taken, since frameAt() locks the same non-recursive mutex. It
        // is asked again at each poll because newer parts can change the median; the -1 of an
        // empty recording becomes 0.
        const std::int64_t from = std::max<std::int64_t>(frameAt(after), 0);
        const std::lock_guard lock(mutex_);
        const auto size = static_cast<std::int64_t>(left_.size());
        // The last sound, looked for from the end: a poll reads only the silence after it.
        std::int64_t lastSound = size - 1;
        while (lastSound >= from && std::abs(left_[static_cast<std::size_t>(lastSound)]) <= silent)
            --lastSound;
        // With no sound since `after`, lastSound has run down to from - 1, so silence alone does
        // not count as an end. A `quiet` of 500 ms asks for 22050 frames after the last sound.
        if (lastSound >= from && size - lastSound >= quietFrames)
            return true;
    }
    return false;
}
