#include "sound/synth/HostMidiOutputs.h"

#include "host/LoggingCategories.h"
#include "sound/midi/AlsaPorts.h"
#include "sound/synth/SoundFontFile.h"
#include "sound/synth/SynthOutput.h"

#include <QFileInfo>

#include <utility>

namespace {

const QString synthName = QStringLiteral("FluidSynth");

// The sequencer's own loop-back port; nothing sounds behind it unless someone connects it.
bool isMidiThrough(const QString& name) {
    return name.startsWith(QLatin1String("Midi Through"), Qt::CaseInsensitive);
}

// The embedded synthesizer: it starts when first prepared or opened, and opens when an audio
// output plays it. Without one it is kept aside when it waits for an audio server to start.
MidiDevice synthesizer(const QString& soundFont, const SynthOutput::TimeSource& senderTime,
                       int program) {
    auto started = std::make_shared<std::unique_ptr<SynthOutput>>();
    const auto prepare = [soundFont, started, senderTime, program] {
        if (!*started)
            *started =
                SynthOutput::start(soundFont, SynthOutput::desktopAudio(), senderTime, program);
    };
    const QString file = QFileInfo(soundFont).canonicalFilePath();
    return {synthName,
            [prepare, started](QString* why) -> std::unique_ptr<MidiOutput> {
                prepare();
                if (!(*started)->hasAudio(why))
                    return nullptr;
                return std::move(*started);
            },
            QStringLiteral("SoundFont %1").arg(file.isEmpty() ? soundFont : file), prepare,
            [started]() -> std::unique_ptr<MidiOutput> {
                if (!*started || !(*started)->awaitsServer())
                    return nullptr;
                return std::move(*started);
            }};
}

std::vector<MidiDevice> synthesizerIfInstalled(const QString& soundFont,
                                               const SynthOutput::TimeSource& senderTime,
                                               int program = 0) {
    const QString file =
        soundFont.isEmpty() ? QString::fromLatin1(SynthOutput::defaultSoundFont) : soundFont;
    if (!QFileInfo(file).isFile())
        return {};
    // A SoundFont that cannot load is known before the window opens: the synthesizer is then
    // an output that does not open, and says why.
    if (const QString problem = soundFontProblem(file); !problem.isEmpty())
        return {{synthName,
                 [problem](QString* why) -> std::unique_ptr<MidiOutput> {
                     if (why)
                         *why = problem;
                     return nullptr;
                 },
                 QStringLiteral("SoundFont %1").arg(file),
                 {},
                 {}}};
    return {synthesizer(file, senderTime, program)};
}

std::vector<MidiDevice> externalPorts() {
    std::vector<MidiDevice> devices;
    for (const QString& port : AlsaPorts::names())
        devices.push_back(
            {port, [port](QString* why) { return AlsaPorts::open(port, why); }, {}, {}, {}});
    return devices;
}

} // namespace

std::vector<MidiDevice> HostMidiOutputs::machineDevices(const QString& soundFont,
                                                        const SynthOutput::TimeSource& senderTime) {
    std::vector<MidiDevice> devices = synthesizerIfInstalled(soundFont, senderTime);
    for (MidiDevice& port : externalPorts())
        devices.push_back(std::move(port));
    return devices;
}

HostMidiOutputs::HostMidiOutputs(const QString& chosen, const QString& soundFont,
                                 const SynthOutput::TimeSource& senderTime, int program)
    : devices_(synthesizerIfInstalled(soundFont, senderTime, program)), chosen_(chosen) {
    // Reading the sequencer's ports means reading ALSA's whole configuration: it is left for
    // when the synthesizer cannot sound, or another output is named.
    morePorts_ = externalPorts;
    if (!chosen_.isEmpty() && (devices_.empty() || devices_.front().name != chosen_))
        listMorePorts();
    prepareFirst();
}

HostMidiOutputs::HostMidiOutputs(std::vector<MidiDevice> devices, const QString& chosen,
                                 std::function<std::vector<MidiDevice>()> morePorts)
    : devices_(std::move(devices)), morePorts_(std::move(morePorts)), chosen_(chosen) {
    prepareFirst();
}

void HostMidiOutputs::listMorePorts() {
    if (!morePorts_)
        return;
    for (MidiDevice& port : std::exchange(morePorts_, nullptr)())
        devices_.push_back(std::move(port));
}

void HostMidiOutputs::prepareFirst() {
    for (const MidiDevice& device : devices_) {
        if (!candidate(device))
            continue;
        if (device.prepare)
            device.prepare();
        break;
    }
}

bool HostMidiOutputs::candidate(const MidiDevice& device) const {
    return chosen_.isEmpty() ? !isMidiThrough(device.name) : device.name == chosen_;
}

void HostMidiOutputs::openChoice() {
    if (tried_)
        return;
    tried_ = true;
    for (std::size_t k = 0; k < devices_.size() || morePorts_; ++k) {
        // The ports come only now; there may be none (no ALSA sequencer).
        if (k == devices_.size())
            listMorePorts();
        if (k == devices_.size())
            break;
        const MidiDevice& device = devices_[k];
        if (!candidate(device))
            continue;
        QString why;
        open_ = device.open(&why);
        if (!open_) {
            qCWarning(lcMidi) << device.name << "does not open:" << why;
            failures_ << device.name + QStringLiteral(" : ") + why;
        }
        if (open_) {
            openName_ = device.name;
            return;
        }
        if (!chosen_.isEmpty())
            return;
    }
}

int HostMidiOutputs::count() {
    openChoice();
    return open_ ? 1 : 0;
}

std::unique_ptr<MidiOutput> HostMidiOutputs::openDefault(int& result) {
    openChoice();
    // A failed open is a non-zero result; the port goes on without output.
    result = open_ ? 0 : 1;
    tried_ = false;
    // An output that stops later (the synthesizer's SoundFont fails to load) is one more
    // failure, for whoever says why there is no output; these outputs outlive the port's.
    if (open_)
        open_->whenGone([this, name = openName_](const QString& why) {
            failures_ << name + QStringLiteral(" : ") + why;
        });
    return std::move(open_);
}

std::unique_ptr<MidiOutput> HostMidiOutputs::standby() {
    openChoice();
    if (open_)
        return nullptr;
    for (const MidiDevice& device : devices_)
        if (candidate(device) && device.standby)
            if (std::unique_ptr<MidiOutput> output = device.standby())
                return output;
    return nullptr;
}

QStringList HostMidiOutputs::names() {
    listMorePorts();
    QStringList names;
    for (const MidiDevice& device : devices_)
        names << device.name;
    return names;
}

QString HostMidiOutputs::detail(const QString& name) const {
    for (const MidiDevice& device : devices_)
        if (device.name == name)
            return device.detail;
    return {};
}

QString HostMidiOutputs::defaultName() {
    openChoice();
    return open_ ? openName_ : QString();
}
