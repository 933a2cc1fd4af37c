#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct pa_simple;

// Records what the audio server's default sink plays, from its monitor, into memory (never
// onto a disk, which a busy machine would make the recording itself drop samples on), with
// when each part was captured, so that a moment of the machine's clock maps to a frame.
class MonitorRecorder {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int rate = 44100;

    MonitorRecorder() = default;
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // False, with a line on standard error, when there is no audio server to record.
    bool start();
    void stop();

    // The left channel recorded so far.
    std::vector<float> left() const;
    // Keeps the left channel recorded so far in `path`, a WAV file (32-bit float, 44.1 kHz,
    // mono), so that a failed test's recording can be aligned with the synthesizer's own
    // rendering afterwards. Throws SaveError.
    void keep(const std::string& path) const;
    // The frame recorded at `time`, from the parts recorded around it.
    std::int64_t frameAt(Clock::time_point time) const;
    // Waits until something recorded after `after` has sounded and then fallen silent for
    // `quiet`: a cadence heard to its end, however late it began. False when that has not
    // happened within `limit`.
    bool waitForSoundToEnd(Clock::time_point after, std::chrono::milliseconds quiet,
                           std::chrono::milliseconds limit) const;

private:
    void run();

    pa_simple* stream_ = nullptr;
    std::thread thread_;
    std::atomic<bool> running_{false};
    mutable std::mutex mutex_;
    std::vector<float> left_;
    // The frame count at the end of each captured part, and when it was heard.
    std::vector<std::pair<double, Clock::time_point>> parts_;
};
