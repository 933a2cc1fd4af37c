#include "CommandLine.h"

#include <QTextStream>

#include <cstdio>

namespace {

const char* const usage =
    "Usage : orbelune [option]\n"
    "Exercice d'oreille : cadences et tons voisins.\n"
    "\n"
    "  --list-midi-outputs   affiche les sorties MIDI (* : la sortie par défaut) et quitte\n"
    "  --midi-output NOM     joue sur la sortie MIDI NOM (son nom entier, ou une partie\n"
    "                        qui ne désigne qu'elle)\n"
    "  --help                affiche cette aide et quitte\n"
    "  --version             affiche la version et quitte\n"
    "\n"
    "Sans option, Orbelune joue sur son synthétiseur intégré (FluidSynth), sinon sur le\n"
    "premier port MIDI externe.\n";

constexpr int misuse = 2;

CommandLine exitWith(int status) { return {status, {}}; }

// The output that `wanted` names: its full name, or else a part of one name only (ALSA port
// names carry client and port numbers that change from one session to the next).
QString resolve(const QString& wanted, const QStringList& names, QTextStream& err) {
    if (names.contains(wanted))
        return wanted;
    QStringList matches;
    for (const QString& name : names)
        if (name.contains(wanted, Qt::CaseInsensitive))
            matches << name;
    if (matches.size() == 1 && !wanted.isEmpty())
        return matches.front();
    if (matches.isEmpty() || wanted.isEmpty())
        err << "orbelune : sortie MIDI inconnue : « " << wanted
            << " » (orbelune --list-midi-outputs les énumère)\n";
    else
        err << "orbelune : « " << wanted
            << " » désigne plusieurs sorties MIDI : " << matches.join(QStringLiteral(", ")) << "\n";
    return {};
}

void list(HostMidiOutputs& outputs, QTextStream& out) {
    const QStringList names = outputs.names();
    if (names.isEmpty()) {
        out << "Aucun instrument MIDI n'a été trouvé\n";
        return;
    }
    const QString chosen = outputs.defaultName();
    for (const QString& name : names)
        out << (name == chosen ? "* " : "  ") << name << "\n";
}

} // namespace

CommandLine CommandLine::parse(int argc, char** argv) {
    if (argc <= 1)
        return {};
    QStringList arguments;
    for (int k = 1; k < argc; ++k)
        arguments << QString::fromLocal8Bit(argv[k]);
    QTextStream out(stdout), err(stderr);
    return parse(arguments, HostMidiOutputs::machineDevices(), out, err);
}

CommandLine CommandLine::parse(const QStringList& arguments, std::vector<MidiDevice> devices,
                               QTextStream& out, QTextStream& err) {
    bool help = false, version = false, listing = false;
    std::optional<QString> wanted;
    for (qsizetype k = 0; k < arguments.size(); ++k) {
        const QString& argument = arguments[k];
        if (argument == u"--help" || argument == u"-h") {
            help = true;
        } else if (argument == u"--version") {
            version = true;
        } else if (argument == u"--list-midi-outputs") {
            listing = true;
        } else if (argument == u"--midi-output" && k + 1 < arguments.size()) {
            wanted = arguments[++k];
        } else if (argument.startsWith(u"--midi-output=")) {
            wanted = argument.mid(argument.indexOf(u'=') + 1);
        } else if (argument == u"--midi-output") {
            err << "orbelune : --midi-output attend le nom d'une sortie MIDI\n";
            return exitWith(misuse);
        } else {
            err << "orbelune : option inconnue : « " << argument << " » (orbelune --help)\n";
            return exitWith(misuse);
        }
    }
    if (help) {
        out << usage;
        return exitWith(0);
    }
    if (version) {
        out << "orbelune " << ORBELUNE_VERSION << "\n";
        return exitWith(0);
    }
    CommandLine options;
    if (wanted) {
        QStringList names;
        for (const MidiDevice& device : devices)
            names << device.name;
        options.midiOutput = resolve(*wanted, names, err);
        if (options.midiOutput.isEmpty())
            return exitWith(misuse);
    }
    if (listing) {
        HostMidiOutputs outputs(std::move(devices), options.midiOutput);
        list(outputs, out);
        return exitWith(0);
    }
    return options;
}
