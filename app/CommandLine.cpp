/*
 * Turns the program's arguments into a CommandLine that either carries an exit status, once the
 * request is answered or refused, or holds the settings to start with. One table of options feeds
 * both the Qt parser and the messages about missing values. The arguments are checked as a whole
 * first, then come the options that print and quit, then the values, and last the MIDI outputs,
 * whose lookup needs the SoundFont already read. The overload for argc and argv decodes the words
 * and supplies the real devices and streams.
 */
#include "app/CommandLine.h"

#include "exercise/DrillPresets.h"
#include "host/Error.h"
#include "sound/synth/SoundFontFile.h"

#include <QCommandLineParser>
#include <QTextStream>

namespace {

// Written by hand, not built from the table below: an option added there must be described here
// too.
const char* const usage =
    "Usage : orbelune [option]\n"
    "Exercice d'oreille : cadences et tons voisins.\n"
    "\n"
    "  --list-midi-outputs   affiche les sorties MIDI (* : la sortie par défaut) et quitte\n"
    "  --midi-output NOM     joue sur la sortie MIDI NOM (son nom entier, ou une partie\n"
    "                        qui ne désigne qu'elle)\n"
    "  --soundfont FICHIER   joue le synthétiseur intégré avec cette SoundFont\n"
    "  --progression         ouvre la fenêtre de progression seule\n"
    "  --classe [CLASSE]     ouvre la progression de la classe (serveur de la classe) ;\n"
    "                        avec --export-csv FICHIER, écrit les questions de CLASSE\n"
    "  --export-csv FICHIER  écrit toutes les questions de l'historique dans FICHIER (CSV)\n"
    "                        et quitte ; - : sur la sortie standard\n"
    "  --exercice NOM|FICHIER\n"
    "                        commence par cet exercice : un exercice installé\n"
    "                        (--liste-exercices) ou un fichier d'exercice (JSON)\n"
    "  --liste-exercices     affiche les exercices installés et quitte\n"
    "  --new-instance        ouvre une autre fenêtre même si Orbelune est déjà ouvert\n"
    "  --help                affiche cette aide et quitte\n"
    "  --version             affiche la version et quitte\n"
    "\n"
    "Sans option, Orbelune joue sur son synthétiseur intégré (FluidSynth) avec la SoundFont\n"
    "General MIDI du système, sinon sur le premier port MIDI externe. Si Orbelune est déjà\n"
    "ouvert sur cet affichage, sa fenêtre passe au premier plan au lieu d'en ouvrir une autre.\n";

constexpr int misuse = 2;

// Shared because the name can be lacking in two ways: no word after the option, which misuseOf()
// reports, and an empty word, which parse() catches itself.
constexpr const char* noExportName = "--export-csv attend le nom du fichier à écrire";

// The options, with what each one that takes a value says when the value is missing.
struct Option {
    const char* name;
    // Null for a plain switch; otherwise the parser takes a value, from the next word or after
    // "=".
    const char* valueName;
    // Set for the same entries as valueName; misuseOf() skips an entry without it.
    const char* missingValue;
};
constexpr Option options[] = {
    {"help", nullptr, nullptr},
    {"version", nullptr, nullptr},
    {"list-midi-outputs", nullptr, nullptr},
    {"midi-output", "NOM", "--midi-output attend le nom d'une sortie MIDI"},
    {"soundfont", "FICHIER", "--soundfont attend le nom d'un fichier SoundFont"},
    {"progression", nullptr, nullptr},
    {"classe", nullptr, nullptr},
    {"export-csv", "FICHIER", noExportName},
    {"new-instance", nullptr, nullptr},
    {"exercice", "NOM", "--exercice attend le nom d'un exercice installé ou d'un fichier"},
    {"liste-exercices", nullptr, nullptr},
};

// The line is a fresh one, so options read before a failure do not reach the caller.
CommandLine exitWith(int status) {
    CommandLine line;
    line.exitStatus = status;
    return line;
}

// The output that `wanted` names: its full name, or else a part of one name only (ALSA port
// names carry client and port numbers that change from one session to the next).
QString resolve(const QString& wanted, const QStringList& names, QTextStream& err) {
    // An exact name wins before any partial match: with outputs "Synth" and "Synth 2", asking for
    // "Synth" is not ambiguous.
    if (names.contains(wanted))
        return wanted;
    QStringList matches;
    for (const QString& name : names)
        if (name.contains(wanted, Qt::CaseInsensitive))
            matches << name;
    // Every name contains the empty string, so without the second test an empty request would pick
    // the output of a machine that has just one.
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

// Each installed drill: the name --exercice takes and its title, then what it asks.
void listDrills(QTextStream& out) {
    // Titles start after 16 characters: a name of 5 gets 11 spaces. A name longer than 15 still
    // gets one space and pushes its title right; without the cap the count could fall to zero or
    // below.
    for (const DrillPresets::Preset& preset : DrillPresets::all())
        out << preset.name << QString(16 - std::min<qsizetype>(preset.name.size(), 15), u' ')
            << preset.drill.name << "\n"
            << QString(16, u' ') << preset.drill.description << "\n";
}

void list(HostMidiOutputs& outputs, QTextStream& out) {
    const QStringList names = outputs.names();
    if (names.isEmpty()) {
        out << "Aucun instrument MIDI n'a été trouvé\n";
        return;
    }
    const QString chosen = outputs.defaultName();
    for (const QString& name : names) {
        out << (name == chosen ? "* " : "  ") << name;
        if (const QString detail = outputs.detail(name); !detail.isEmpty())
            out << " (" << detail << ")";
        out << "\n";
    }
}

// What is wrong with the arguments, in French; empty when the parser took them all.
QString misuseOf(const QCommandLineParser& parser, const QStringList& arguments) {
    if (!parser.unknownOptionNames().isEmpty()) {
        const QString name = parser.unknownOptionNames().front();
        // The parser gives the bare name, and the loop finds the word as typed: for "--foo=3" the
        // name is "foo", `written` starts as "--foo" and becomes "--foo=3".
        QString written = (name.size() > 1 ? QStringLiteral("--") : QStringLiteral("-")) + name;
        for (const QString& argument : arguments)
            if (argument.startsWith(written))
                written = argument;
        return QStringLiteral("option inconnue : « %1 » (orbelune --help)").arg(written);
    }
    // A value can be missing just at the end of the line, since elsewhere the parser takes the
    // next word as the value, even one with dashes. Hence the look at the last argument alone.
    for (const Option& option : options)
        if (option.missingValue &&
            arguments.endsWith(QStringLiteral("--") + QLatin1String(option.name)))
            return QString::fromUtf8(option.missingValue);
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("argument inattendu : « %1 » (orbelune --help)")
            .arg(parser.positionalArguments().front());
    // What remains, such as a value given to a switch ("--progression=3"), is told in the parser's
    // own words.
    return parser.errorText();
}

} // namespace

CommandLine CommandLine::parse(int argc, char** argv) {
    if (argc <= 1)
        return {};
    QStringList arguments;
    for (int k = 1; k < argc; ++k)
        arguments << QString::fromLocal8Bit(argv[k]);
    // Both streams write out their buffers when destroyed, so the text is out before the caller
    // acts on the exit status.
    QTextStream out(stdout), err(stderr);
    return parse(
        arguments,
        [](const QString& soundFont) { return HostMidiOutputs::machineDevices(soundFont); }, out,
        err);
}

CommandLine CommandLine::parse(const QStringList& arguments, const Devices& devices,
                               QTextStream& out, QTextStream& err) {
    QCommandLineParser parser;
    // Makes "-progression" mean "--progression" instead of a cluster of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const Option& option : options) {
        QStringList names{QString::fromLatin1(option.name)};
        if (names.front() == u"help")
            names << QStringLiteral("h");
        parser.addOption(option.valueName
                             ? QCommandLineOption(names, {}, QString::fromLatin1(option.valueName))
                             : QCommandLineOption(names));
    }
    // parse() returns false on an error, where process() would print and exit by itself. It skips
    // the first word as the program's name, hence the one added.
    const bool parsed = parser.parse(QStringList{QStringLiteral("orbelune")} + arguments);
    // --classe takes the class's name, when one is given, as the only other word.
    const qsizetype names = parsed && parser.isSet(QStringLiteral("classe")) ? 1 : 0;
    if (!parsed || parser.positionalArguments().size() > names) {
        err << "orbelune : " << misuseOf(parser, arguments) << "\n";
        return exitWith(misuse);
    }
    // Answered before any value is checked: --help beside a bad SoundFont still prints the help
    // with status 0, but beside an unknown option it has already been refused.
    if (parser.isSet(QStringLiteral("help"))) {
        out << usage;
        return exitWith(0);
    }
    if (parser.isSet(QStringLiteral("version"))) {
        out << "orbelune " << ORBELUNE_VERSION << "\n";
        return exitWith(0);
    }

    if (parser.isSet(QStringLiteral("liste-exercices"))) {
        listDrills(out);
        return exitWith(0);
    }

    CommandLine line;
    line.newInstance = parser.isSet(QStringLiteral("new-instance"));
    if (parser.isSet(QStringLiteral("exercice"))) {
        try {
            line.drill = DrillPresets::chosen(parser.value(QStringLiteral("exercice")));
            line.drillGiven = true;
        } catch (const Error& error) {
            err << "orbelune : " << error.message() << "\n";
            return exitWith(misuse);
        }
    }
    if (parser.isSet(QStringLiteral("soundfont"))) {
        line.soundFont = parser.value(QStringLiteral("soundfont"));
        // Checked before the path is handed to `devices` below; without the option it stays empty
        // and is not checked.
        if (const QString problem = soundFontProblem(line.soundFont); !problem.isEmpty()) {
            err << "orbelune : " << problem << "\n";
            return exitWith(misuse);
        }
    }
    line.progression = parser.isSet(QStringLiteral("progression"));
    line.classView = parser.isSet(QStringLiteral("classe"));
    // As orbelune-classe keeps it: a name typed decomposed (as macOS types 3é) is the same class.
    line.className = parser.positionalArguments().value(0).normalized(QString::NormalizationForm_C);
    line.exportCsv = parser.value(QStringLiteral("export-csv"));
    // An empty name would otherwise open the window, as if the option were not there.
    if (parser.isSet(QStringLiteral("export-csv")) && line.exportCsv.isEmpty()) {
        err << "orbelune : " << noExportName << "\n";
        return exitWith(misuse);
    }
    const bool listing = parser.isSet(QStringLiteral("list-midi-outputs"));
    const bool choosing = parser.isSet(QStringLiteral("midi-output"));
    // Other starts return here without asking for the machine's outputs.
    if (!listing && !choosing)
        return line;
    std::vector<MidiDevice> machine = devices(line.soundFont);
    // Choosing comes before listing, so with both options a name that resolve() refuses ends with
    // status 2 and no list.
    if (choosing) {
        QStringList names;
        for (const MidiDevice& device : machine)
            names << device.name;
        line.midiOutput = resolve(parser.value(QStringLiteral("midi-output")), names, err);
        if (line.midiOutput.isEmpty())
            return exitWith(misuse);
    }
    if (listing) {
        // The names were copied out above, so the devices can be moved. Without --midi-output the
        // chosen name is empty here.
        HostMidiOutputs outputs(std::move(machine), line.midiOutput);
        list(outputs, out);
        return exitWith(0);
    }
    return line;
}
