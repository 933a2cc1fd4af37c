#include "sound/synth/EmbeddedSynth.h"

#include "host/LoggingCategories.h"
#include "sound/midi/ShortMessage.h"
#include "sound/synth/FluidSynthLibrary.h"
#include "sound/synth/SoundFontSubset.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// The loads under way, in any thread.
std::atomic<int> loading{0};

// Whether the loads wait for allowLoads(); the window's thread and the loading threads.
std::mutex deferring;
std::condition_variable loadsAllowed;
bool loadsDeferred = false;

struct LoadUnderWay {
    LoadUnderWay() { ++loading; }
    ~LoadUnderWay() { --loading; }
    LoadUnderWay(const LoadUnderWay&) = delete;
    LoadUnderWay& operator=(const LoadUnderWay&) = delete;
};

// FluidSynth prints on standard error by default; its messages go to the audio category.
void logFluidSynth(int level, const char* message, void*) {
    if (level <= FLUID_WARN)
        qCWarning(lcAudio, "FluidSynth: %s", message);
    else
        qCDebug(lcAudio, "FluidSynth: %s", message);
}

void routeFluidSynthMessages() {
    const FluidSynthLibrary& fluid = FluidSynthLibrary::opened();
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
        fluid.fluid_set_log_function(level, logFluidSynth, nullptr);
}

// FluidSynth reads a SoundFont's samples in an OpenMP team as large as the machine, whose
// threads spin while they wait: on 15 cores the load took 230 to 420 ms of processor time
// before the window showed, beside the toolkit's start. One thread reads them as fast, the
// samples of one instrument being few, and leaves the other cores to the window. The team's size
// is the calling thread's own setting, taken from the runtime FluidSynth was built with (none
// when it was built without OpenMP), so that nothing else of the process changes.
void readSamplesOnThisThreadAlone() {
    if (const auto setThreads = FluidSynthLibrary::opened().omp_set_num_threads)
        setThreads(1);
}

// Channel 1 plays bank 0, program 0, as a General MIDI synthesizer does at start; a SoundFont
// without it plays its first preset.
bool selectFirstInstrument(fluid_synth_t* synth, int id) {
    const FluidSynthLibrary& fluid = FluidSynthLibrary::opened();
    if (fluid.fluid_synth_program_select(synth, 0, id, 0, 0) == FLUID_OK)
        return true;
    fluid_sfont_t* font = fluid.fluid_synth_get_sfont_by_id(synth, id);
    if (!font)
        return false;
    fluid.fluid_sfont_iteration_start(font);
    fluid_preset_t* first = fluid.fluid_sfont_iteration_next(font);
    return first &&
           fluid.fluid_synth_program_select(synth, 0, id, fluid.fluid_preset_get_banknum(first),
                                            fluid.fluid_preset_get_num(first)) == FLUID_OK;
}

// Where the start chords used to measure the piano peak, in dBFS. Cadences then peak between
// about -8.8 and -3.9 dBFS whatever the SoundFont: as loud as other programs, with room left.
constexpr double peakTarget = -5.0;

// How long loading may spend playing the piano, every key once and then the chords that bring it
// to its loudness: about a second of sound, which a General MIDI piano renders in some 20 ms, and
// in well under a second on a machine loaded many times over or under valgrind. A piano that
// plays far slower than it sounds, from a sample rate or a tuning past all sense, would leave the
// audio thread behind for good: it is refused.
constexpr std::chrono::seconds playingAtMost{5};

// Every key of the piano, struck and held for a few blocks, within the deadline.
bool playsEveryKeyBy(fluid_synth_t* synth, std::chrono::steady_clock::time_point deadline) {
    const FluidSynthLibrary& fluid = FluidSynthLibrary::opened();
    std::vector<float> block(2 * std::size_t{EmbeddedSynth::blockFrames});
    for (int key = 21; key <= 108; ++key) {
        fluid.fluid_synth_noteon(synth, 0, key, 95);
        for (int k = 0; k < 4; ++k) {
            fluid.fluid_synth_write_float(synth, EmbeddedSynth::blockFrames, block.data(), 0, 2,
                                          block.data(), 1, 2);
            if (std::chrono::steady_clock::now() > deadline || SoundFontSubset::readsAbandoned())
                return false;
        }
        fluid.fluid_synth_all_sounds_off(synth, -1);
    }
    return true;
}

// Voices enough for two six-note chords and the release of the one before, each note of a
// layered piano taking up to four voices, and the quick notes of the feedback figures. The worst
// the exercise asks, a drill's chords at their shortest (100 ms), all ringing in their releases,
// replayed at once, takes 60 voices with FluidR3's stereo piano (30 with TimGM6mb): fewer would
// cut notes. Each voice holds about 10 KiB, its events' room included.
constexpr int polyphony = 64;

} // namespace

std::unique_ptr<EmbeddedSynth> EmbeddedSynth::load(const QString& soundFont, Time origin,
                                                   QString* why, int program) {
    const LoadUnderWay underWay;
    const auto fail = [why](const QString& reason) -> std::unique_ptr<EmbeddedSynth> {
        qCWarning(lcAudio) << "the synthesizer does not load:" << reason;
        if (why)
            *why = reason;
        return nullptr;
    };
    QString missing;
    if (!FluidSynthLibrary::open(&missing))
        return fail(missing);
    const FluidSynthLibrary& fluid = FluidSynthLibrary::opened();
    routeFluidSynthMessages();
    const QByteArray path = QFile::encodeName(soundFont);
    if (!fluid.fluid_is_soundfont(path.constData()))
        return fail(QStringLiteral("%1 n'est pas une SoundFont lisible").arg(soundFont));
    // The piano, and the drill's instrument, read through the subset: a file found faulty loads
    // not at all, and the program's end stops the reading of the samples, however large. The
    // samples of keys the port never plays are left out (FluidR3's lowest and highest, 1 MiB).
    QString fault;
    const std::optional<SoundFontSubset> piano =
        SoundFontSubset::of(soundFont, &fault, program, keysPlayed);
    if (!piano)
        return fail(QStringLiteral("%1 ne se charge pas : %2").arg(soundFont, fault));
    fluid_settings_t* settings = fluid.new_fluid_settings();
    if (!settings)
        return fail(QStringLiteral("mémoire insuffisante"));
    fluid.fluid_settings_setnum(settings, "synth.sample-rate", sampleRate);
    fluid.fluid_settings_setint(settings, "synth.polyphony", polyphony);
    // The piano plays dry, as recorded in its samples. FluidSynth's chorus and reverberation
    // slowly modulate what goes through them, so that the same chord never sounds twice alike
    // to the sample; dry, the program's sound can be checked against the synthesizer's own.
    fluid.fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid.fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_synth_t* synth = fluid.new_fluid_synth(settings);
    if (!synth) {
        fluid.delete_fluid_settings(settings);
        return fail(QStringLiteral("FluidSynth ne démarre pas"));
    }
    // Loaded without choosing any instrument: only channel 1's is chosen, below.
    readSamplesOnThisThreadAlone();
    const int id = piano->loadInto(synth, settings);
    if (id == FLUID_FAILED || !selectFirstInstrument(synth, id)) {
        fluid.delete_fluid_synth(synth);
        fluid.delete_fluid_settings(settings);
        return fail(QStringLiteral("%1 ne se charge pas").arg(soundFont));
    }
    std::unique_ptr<EmbeddedSynth> loaded(new EmbeddedSynth(settings, synth, origin));
    const auto deadline = std::chrono::steady_clock::now() + playingAtMost;
    const bool inTime = playsEveryKeyBy(synth, deadline);
    if (inTime)
        loaded->gain_ = loaded->calibratedGain(deadline);
    if (SoundFontSubset::readsAbandoned())
        return fail(QStringLiteral("le programme se termine"));
    if (!inTime || std::chrono::steady_clock::now() > deadline)
        return fail(tooSlow(soundFont));
    // A piano whose chords make no sound (its samples silent, or left out by the synthesizer)
    // would leave the exercise silent.
    if (loaded->gain_ <= 0)
        return fail(
            QStringLiteral("%1 ne se charge pas : son piano ne fait aucun son").arg(soundFont));
    fluid.fluid_synth_set_gain(synth, static_cast<float>(loaded->gain_));
    return loaded;
}

void EmbeddedSynth::abandonLoading() {
    SoundFontSubset::abandonReads();
    allowLoads();
}

void EmbeddedSynth::deferLoads() {
    const std::lock_guard<std::mutex> lock(deferring);
    loadsDeferred = true;
}

void EmbeddedSynth::allowLoads() {
    {
        const std::lock_guard<std::mutex> lock(deferring);
        loadsDeferred = false;
    }
    loadsAllowed.notify_all();
}

void EmbeddedSynth::awaitAllowedLoads(const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> lock(deferring);
    loadsAllowed.wait(lock, [&stop] { return !loadsDeferred || stop; });
}

void EmbeddedSynth::wakeDeferredLoads() {
    // Under the lock, so that a waiter between its look at `stop` and its wait is not missed.
    const std::lock_guard<std::mutex> lock(deferring);
    loadsAllowed.notify_all();
}

QString EmbeddedSynth::tooSlow(const QString& soundFont) {
    return QStringLiteral("%1 ne se charge pas : son piano joue bien plus lentement qu'il ne sonne")
        .arg(soundFont);
}

bool EmbeddedSynth::loadsEndWithin(std::chrono::milliseconds limit) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (loading > 0) {
        if (std::chrono::steady_clock::now() >= giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

EmbeddedSynth::EmbeddedSynth(fluid_settings_t* settings, fluid_synth_t* synth, Time origin)
    : settings_(settings), synth_(synth), schedule_(sampleRate, origin) {
    // The audio thread never allocates: there is room for every message that may fall due.
    due_.reserve(SampleSchedule::capacity);
}

EmbeddedSynth::~EmbeddedSynth() {
    const FluidSynthLibrary& fluid = FluidSynthLibrary::opened();
    fluid.delete_fluid_synth(synth_);
    fluid.delete_fluid_settings(settings_);
}

double EmbeddedSynth::calibratedGain(std::chrono::steady_clock::time_point deadline) {
    const FluidSynthLibrary& fluid = FluidSynthLibrary::opened();
    // SoundFonts differ by 10 dB and more in how loud their piano is. The start chord of a
    // cadence (six notes, the bass doubled) is its loudest; struck low, in the middle and high,
    // it tells how far this piano must be raised for cadences to peak near the target.
    constexpr float measuringGain = 0.2f;
    fluid.fluid_synth_set_gain(synth_, measuringGain);
    std::vector<float> block(2 * std::size_t{blockFrames});
    float peak = 0;
    for (const int tonic : {40, 47, 54}) {
        for (const int offset : {0, 0, 12, 16, 19, 24})
            fluid.fluid_synth_noteon(synth_, 0, tonic + offset, 95);
        // A piano's peak comes within the attack.
        for (int frames = 0; frames < sampleRate * 0.15 && !SoundFontSubset::readsAbandoned() &&
                             std::chrono::steady_clock::now() <= deadline;
             frames += blockFrames) {
            fluid.fluid_synth_write_float(synth_, blockFrames, block.data(), 0, 2, block.data(), 1,
                                          2);
            for (const float sample : block)
                peak = std::max(peak, std::abs(sample));
        }
        fluid.fluid_synth_all_sounds_off(synth_, -1);
    }
    if (peak <= 0)
        return 0;
    const double gain = measuringGain * std::pow(10.0, (peakTarget - 20 * std::log10(peak)) / 20);
    qCDebug(lcAudio) << "the piano peaks at" << 20 * std::log10(peak) << "dBFS at gain"
                     << measuringGain << "- raised to gain" << gain;
    return gain;
}

void EmbeddedSynth::render(float* stereo, int frames, Time now) {
    const FluidSynthLibrary& fluid = FluidSynthLibrary::opened();
    lastRender_ = now;
    due_.clear();
    schedule_.take(position_, frames, now, due_);
    std::size_t next = 0;
    int done = 0;
    while (done < frames) {
        // Whole blocks of the synthesizer's own clock, so that a message takes effect at the
        // start of the block its frame falls in.
        const std::int64_t at = position_ + done;
        const int length =
            std::min(frames - done, blockFrames - static_cast<int>(at % blockFrames));
        while (next < due_.size() && due_[next].frame < at + length)
            apply(due_[next++].message);
        fluid.fluid_synth_write_float(synth_, length, stereo, 2 * done, 2, stereo, 2 * done + 1, 2);
        done += length;
    }
    position_ += frames;
}

bool EmbeddedSynth::sounding() const {
    const FluidSynthLibrary& fluid = FluidSynthLibrary::opened();
    return schedule_.waiting() || fluid.fluid_synth_get_active_voice_count(synth_) > 0;
}

void EmbeddedSynth::resume(Time now) {
    if (lastRender_ != Time::min() && now > lastRender_)
        position_ += static_cast<std::int64_t>(static_cast<double>((now - lastRender_).count()) *
                                               sampleRate / 1e9);
    // Skipped once: a stream that slept and then came back after a loss resumes twice.
    if (lastRender_ != Time::min())
        lastRender_ = std::max(lastRender_, now);
}

void EmbeddedSynth::restart() {
    const FluidSynthLibrary& fluid = FluidSynthLibrary::opened();
    schedule_.restart();
    fluid.fluid_synth_all_sounds_off(synth_, -1);
    // The voices cut fade out over the next block: rendered here, for nothing, so that the new
    // stream does not begin with a click of what sounded when the former one went away.
    for (int k = 0; k < 8 && fluid.fluid_synth_get_active_voice_count(synth_) > 0; ++k)
        fluid.fluid_synth_write_float(synth_, blockFrames, discarded_.data(), 0, 2,
                                      discarded_.data(), 1, 2);
}

void EmbeddedSynth::apply(ShortMessage m) {
    const FluidSynthLibrary& fluid = FluidSynthLibrary::opened();
    const int channel = m.channel() - 1;
    switch (m.kind()) {
    case ShortMessage::NoteOff:
        fluid.fluid_synth_noteoff(synth_, channel, m.first());
        break;
    case ShortMessage::NoteOn:
        if (m.startsNote())
            fluid.fluid_synth_noteon(synth_, channel, m.first(), m.second());
        else
            fluid.fluid_synth_noteoff(synth_, channel, m.first());
        break;
    case ShortMessage::ControlChange:
        fluid.fluid_synth_cc(synth_, channel, m.first(), m.second());
        break;
    case ShortMessage::ProgramChange:
        // A program that the subset does not hold falls back to bank 0, program 0: the piano.
        fluid.fluid_synth_program_change(synth_, channel, m.first());
        break;
    default:
        // The port sends only Note On, Note Off, All Notes Off and a drill's Program Change.
        break;
    }
}
