#include "sound/midi/AlsaPorts.h"

#include "host/AlsaErrors.h"
#include "host/LoggingCategories.h"

#include <RtMidi.h>

#include <iostream>
#include <streambuf>

namespace {

// RtMidi prints every error on std::cerr before it throws; the failures met here (no sequencer,
// a port gone) are answered by having no port, and go to the MIDI logging category.
class QuietCerr {
public:
    QuietCerr() : saved_(std::cerr.rdbuf(&discard_)) {}
    ~QuietCerr() { std::cerr.rdbuf(saved_); }
    QuietCerr(const QuietCerr&) = delete;
    QuietCerr& operator=(const QuietCerr&) = delete;

private:
    struct Discard : std::streambuf {
        int overflow(int c) override { return traits_type::not_eof(c); }
    };
    Discard discard_;
    std::streambuf* saved_;
};

void logError(RtMidiError::Type, const std::string& text, void*) {
    qCDebug(lcMidi) << "RtMidi:" << text.c_str();
}

// A client of the sequencer whose later errors are ignored, like every result of a send; null
// when the machine has no sequencer.
std::unique_ptr<RtMidiOut> sequencerClient() {
    routeAlsaMessages();
    const QuietCerr quiet;
    try {
        auto client = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, "Orbelune");
        client->setErrorCallback(logError, nullptr);
        return client;
    } catch (const RtMidiError& error) {
        qCDebug(lcMidi) << "no ALSA sequencer:" << error.what();
        return nullptr;
    }
}

class AlsaPortOutput : public MidiOutput {
public:
    explicit AlsaPortOutput(std::unique_ptr<RtMidiOut> client) : client_(std::move(client)) {}
    void send(ShortMessage message) override {
        const unsigned char bytes[3] = {message.status, message.data1, message.data2};
        client_->sendMessage(bytes, static_cast<std::size_t>(message.length()));
    }

private:
    std::unique_ptr<RtMidiOut> client_;
};

} // namespace

QStringList AlsaPorts::names() {
    QStringList names;
    const std::unique_ptr<RtMidiOut> client = sequencerClient();
    if (!client)
        return names;
    const unsigned count = client->getPortCount();
    for (unsigned port = 0; port < count; ++port)
        names << QString::fromStdString(client->getPortName(port));
    return names;
}

std::unique_ptr<MidiOutput> AlsaPorts::open(const QString& name, QString* why) {
    const auto fail = [why](const QString& reason) -> std::unique_ptr<MidiOutput> {
        if (why)
            *why = reason;
        return nullptr;
    };
    std::unique_ptr<RtMidiOut> client = sequencerClient();
    if (!client)
        return fail(QStringLiteral("pas de séquenceur ALSA"));
    // Ports come and go; the one named is looked up again rather than trusted by number.
    const unsigned count = client->getPortCount();
    for (unsigned port = 0; port < count; ++port) {
        if (QString::fromStdString(client->getPortName(port)) != name)
            continue;
        client->openPort(port, "Orbelune");
        if (!client->isPortOpen())
            return fail(QStringLiteral("le port ne s'ouvre pas"));
        return std::make_unique<AlsaPortOutput>(std::move(client));
    }
    return fail(QStringLiteral("le port n'existe plus"));
}
