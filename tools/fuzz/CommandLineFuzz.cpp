// The program's command line as a shell hands it over: the input is its arguments, each ended
// by a NUL byte (the last one may lack it), decoded as the program decodes argv, parsed against
// the MIDI outputs of a machine with the synthesizer, a Midi Through port and a keyboard. A
// SoundFont named is checked on the disk as at start-up. Beyond crashes: a misused command line
// says why on standard error and exits with status 2, nothing on standard output; --help,
// --version and --list-midi-outputs print on standard output alone and exit with 0; any other
// says nothing and starts the program, with the export's file named when it is asked for.
//     bash scripts/fuzz command-line SECONDS
#include "app/CommandLine.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct Silent : MidiOutput {
    void send(ShortMessage) override {}
};

std::vector<MidiDevice> machine(const QString&) {
    const auto device = [](const char* name, const char* detail) {
        return MidiDevice{
            QString::fromUtf8(name),
            [](QString*) -> std::unique_ptr<MidiOutput> { return std::make_unique<Silent>(); },
            QString::fromUtf8(detail),
            {},
            {}};
    };
    return {device("Synthétiseur intégré", "default-GM.sf2"),
            device("Midi Through:Midi Through Port-0 14:0", ""),
            device("USB Keys:USB Keys MIDI 1 20:0", "")};
}

void fail(const char* what, const QStringList& arguments) {
    std::fprintf(stderr, "%s:", what);
    for (const QString& argument : arguments)
        std::fprintf(stderr, " [%s]", argument.toLocal8Bit().constData());
    std::fprintf(stderr, "\n");
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QStringList arguments;
    const char* begin = reinterpret_cast<const char*>(data);
    const char* const end = begin + size;
    while (begin != end) {
        const char* stop = begin;
        while (stop != end && *stop != '\0')
            ++stop;
        arguments << QString::fromLocal8Bit(begin, stop - begin);
        begin = stop == end ? end : stop + 1;
    }

    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    const CommandLine line = CommandLine::parse(arguments, machine, outStream, errStream);
    outStream.flush();
    errStream.flush();
    if (!line.exitStatus) {
        if (!out.isEmpty() || !err.isEmpty())
            fail("a command line that starts the program printed something", arguments);
        // After "--", an option's name is a word like any other (the class's name).
        if (arguments.contains(QStringLiteral("--export-csv")) &&
            !arguments.contains(QStringLiteral("--")) && line.exportCsv.isEmpty())
            fail("an export without its file", arguments);
    } else if (*line.exitStatus == 0) {
        if (out.isEmpty() || !err.isEmpty())
            fail("a command line that exits with 0 printed on standard error", arguments);
    } else if (*line.exitStatus == 2) {
        if (!out.isEmpty() || !err.startsWith(QStringLiteral("orbelune : ")) ||
            !err.endsWith(u'\n'))
            fail("a misused command line did not say why on standard error alone", arguments);
    } else {
        fail("another exit status", arguments);
    }
    return 0;
}
