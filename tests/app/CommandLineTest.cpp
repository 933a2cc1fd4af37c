/*
 * Checks how the program's command line is read, at two levels. Some tests call CommandLine::parse
 * inside the test process, with a made-up device list and two streams that write into strings,
 * then look at the returned options and the text. The others start the real program through
 * runWithoutDisplay and compare its status, standard output and standard error. In the parsed
 * options an empty exitStatus means that the program goes on to start, 0 that it has already done
 * what was asked, and 2 that the arguments were refused. The French messages are compared as
 * written, so a change of wording in the program must be made here too.
 */
#include "app/CommandLine.h"
#include "tools/harness/ProgramOnDisplay.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

// Readable QStrings in failure messages.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Swallows each message, so that a device can be opened without any MIDI system behind it.
struct Silent : MidiOutput {
    void send(ShortMessage) override {}
};

// The three names are chosen for what a search finds in them: "usb" is only in keys, "midi
// through" only in through, "midi" in both of these, and "Piano" in none.
const QString synth = QStringLiteral("FluidSynth");
const QString through = QStringLiteral("Midi Through:Midi Through Port-0 14:0");
const QString keys = QStringLiteral("USB Keys:USB Keys MIDI 1 20:0");

// The outputs offered to parse; synthSounds decides whether the first one can be opened, while the
// other two open in each case.
std::vector<MidiDevice> devices(bool synthSounds) {
    auto device = [](const QString& name, bool opens) {
        return MidiDevice{name,
                          [opens](QString*) -> std::unique_ptr<MidiOutput> {
                              // A null pointer stands for an output that cannot be opened. The
                              // QString pointer is left untouched, so no reason is given.
                              return opens ? std::make_unique<Silent>() : nullptr;
                          },
                          {},
                          {},
                          {}};
    };
    // The order counts: the listings expected below print the names in this order. When the synth
    // does not open, the star goes to keys, the third, and not to through, although through opens
    // as well.
    return {device(synth, synthSounds), device(through, true), device(keys, true)};
}

// One command line and all that must come of it. In the rows, {} for exitStatus means no status at
// all, which differs from 0.
struct Case {
    QStringList arguments;
    bool synthSounds;
    std::optional<int> exitStatus;
    QString midiOutput;
    QString out;     // exactly, unless empty: then nothing
    QString errPart; // a part of it, unless empty: then nothing
};

// Names each case by its arguments in the test list.
void PrintTo(const Case& c, std::ostream* os) {
    *os << '[' << c.arguments.join(u' ').toStdString() << ']'
        << (c.synthSounds ? "" : " without synth");
}

} // namespace

class Options : public testing::TestWithParam<Case> {};

// Runs once for each row of the table below. A failure names the row by its arguments, thanks to
// PrintTo.
TEST_P(Options, ExitWithTheirStatusAndSayWhatTheyShouldWhere) {
    const Case& c = GetParam();
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    const CommandLine options = CommandLine::parse(
        c.arguments, [&c](const QString&) { return devices(c.synthSounds); }, outStream, errStream);
    outStream.flush();
    errStream.flush();
    EXPECT_EQ(options.exitStatus, c.exitStatus);
    EXPECT_EQ(options.midiOutput, c.midiOutput);
    EXPECT_EQ(out, c.out);
    // An empty text is found in any text, so contains() alone would let an unexpected message
    // through; a row without errPart therefore demands that nothing at all be written.
    if (c.errPart.isEmpty())
        EXPECT_EQ(err, QString());
    else
        EXPECT_TRUE(err.contains(c.errPart)) << err.toStdString();
    EXPECT_LE(err.count(u'\n'), 1) << "one line at most";
}

// A name may be part of an output's name, in any case: "usb" picks keys, while "midi" fits two
// outputs and is refused. An output asked for by name is kept even if it cannot be opened, as the
// row with synth and false shows. With no arguments midiOutput stays empty: the automatic choice
// is seen only as the star in the listing.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Options,
    testing::Values(
        Case{{}, true, {}, {}, {}, {}},
        Case{{"--version"}, true, 0, {}, QStringLiteral("orbelune " ORBELUNE_VERSION "\n"), {}},
        Case{{"--list-midi-outputs"},
             true,
             0,
             {},
             "* " + synth + "\n  " + through + "\n  " + keys + "\n",
             {}},
        Case{{"--list-midi-outputs"},
             false,
             0,
             {},
             "  " + synth + "\n  " + through + "\n* " + keys + "\n",
             {}},
        Case{{"--midi-output", "midi through", "--list-midi-outputs"},
             true,
             0,
             {},
             "  " + synth + "\n* " + through + "\n  " + keys + "\n",
             {}},
        Case{{"--midi-output", synth}, false, {}, synth, {}, {}},
        Case{{"--midi-output=usb"}, true, {}, keys, {}, {}},
        Case{{"--midi-output", "Piano"}, true, 2, {}, {}, "sortie MIDI inconnue : « Piano »"},
        Case{{"--midi-output", "midi"}, true, 2, {}, {}, "plusieurs sorties MIDI"},
        Case{{"--midi-output"}, true, 2, {}, {}, "--midi-output attend"},
        Case{{"--frobnicate"}, true, 2, {}, {}, "option inconnue : « --frobnicate »"},
        Case{{"--soundfont", "/nonexistent/piano.sf2"},
             true,
             2,
             {},
             {},
             "la SoundFont « /nonexistent/piano.sf2 » n'existe pas"},
        Case{{"--soundfont", "/etc/passwd"},
             true,
             2,
             {},
             {},
             "« /etc/passwd » n'est pas une SoundFont"},
        Case{{"--soundfont", "/etc"}, true, 2, {}, {}, "« /etc » n'est pas un fichier"},
        Case{{"--soundfont"}, true, 2, {}, {}, "--soundfont attend"},
        Case{{"--export-csv"}, true, 2, {}, {}, "--export-csv attend"},
        Case{{"--export-csv", ""}, true, 2, {}, {}, "--export-csv attend"},
        Case{{"--exercice"}, true, 2, {}, {}, "--exercice attend"},
        Case{{"--exercice", "direct"}, true, 2, {}, {}, "Exercice « direct » inconnu"},
        Case{{"--exercice", "/nonexistent/niveau.json"},
             true,
             2,
             {},
             {},
             "Exercice « /nonexistent/niveau.json » : fichier introuvable"}));

TEST(CommandLine, HelpNamesEveryOption) {
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    const CommandLine options = CommandLine::parse(
        {"--help"}, [](const QString&) { return devices(true); }, outStream, errStream);
    outStream.flush();
    EXPECT_EQ(options.exitStatus, 0);
    // "--midi-output NOM" is looked for with its placeholder, so the help must also show that the
    // option takes a value.
    for (const char* option :
         {"--list-midi-outputs", "--midi-output NOM", "--new-instance", "--help", "--version"})
        EXPECT_TRUE(out.contains(QString::fromLatin1(option))) << option;
}

// The manual page names every option the help names, so that neither is left behind.
TEST(CommandLine, TheManualPageNamesEveryOptionOfTheHelp) {
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    CommandLine::parse(
        {"--help"}, [](const QString&) { return devices(true); }, outStream, errStream);
    outStream.flush();
    // ORBELUNE_MANUAL must be a string literal with the page's path, since QStringLiteral accepts
    // nothing else.
    QFile page(QStringLiteral(ORBELUNE_MANUAL));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    // As groff reads it: "\-" is a hyphen.
    const QString manual = QString::fromUtf8(page.readAll()).replace(QStringLiteral("\\-"), "-");
    // The lookbehind refuses a match that begins inside a word or a longer row of hyphens. The
    // match ends at the first character that is neither a small letter nor a hyphen, so
    // "--midi-output NOM" gives "--midi-output".
    QRegularExpressionMatchIterator options =
        QRegularExpression(QStringLiteral("(?<![\\w-])--[a-z][a-z-]*")).globalMatch(out);
    int named = 0;
    while (options.hasNext()) {
        const QString option = options.next().captured();
        EXPECT_TRUE(manual.contains(option)) << option.toStdString();
        ++named;
    }
    // Counts mentions, not distinct names: an option written twice in the help counts twice.
    // Without this floor the test would pass on a help text in which the pattern finds nothing, as
    // the loop would never run.
    EXPECT_GE(named, 11);
}

// --new-instance starts the program as any start does, with a window of its own; alone, or with
// the other options.
TEST(CommandLine, NewInstanceStartsTheProgram) {
    // Hides the Case of the table above within this test; the two have nothing in common but the
    // name.
    struct Case {
        QStringList arguments;
        bool newInstance;
    };
    for (const Case& c : {Case{{}, false}, Case{{"--new-instance"}, true},
                          Case{{"--new-instance", "--midi-output", "usb"}, true},
                          Case{{"--midi-output", "usb"}, false}}) {
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        const CommandLine options = CommandLine::parse(
            c.arguments, [](const QString&) { return devices(true); }, outStream, errStream);
        outStream.flush();
        errStream.flush();
        EXPECT_EQ(options.exitStatus, std::nullopt) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(options.newInstance, c.newInstance) << c.arguments.join(u' ').toStdString();
        // Joined, so that one comparison shows both streams to be empty.
        EXPECT_EQ(out + err, QString());
    }
}

// The real program, with a name that no output has: a line on standard error, status 2, and
// no window (without a display it would otherwise fail for want of one, with status 1).
TEST(CommandLine, AnUnknownOutputEndsTheProgramBeforeAnyWindow) {
    const FinishedRun run =
        runWithoutDisplay({QStringLiteral("--midi-output"), QStringLiteral("No Such Output")});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.status, 2);
    // The whole line is compared here, with its prefix and its hint, where the table looks only
    // for a part of it.
    EXPECT_EQ(run.err, QStringLiteral("orbelune : sortie MIDI inconnue : « No Such Output » "
                                      "(orbelune --list-midi-outputs les énumère)\n"));
    EXPECT_TRUE(run.out.isEmpty());
}

// The real program names the SoundFont it plays with, the one chosen or the system's; a file
// that is no SoundFont, or a damaged one, ends it before any window, with one line and status 2.
TEST(CommandLine, TheSoundFontInUseIsNamedAndABadOneRefused) {
    // This SoundFont must be installed at this very path for the test to pass. Adding
    // --list-midi-outputs makes the program end by itself, with its answer on standard output.
    const QString timgm = QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2");
    const FinishedRun chosen = runWithoutDisplay(
        {QStringLiteral("--soundfont"), timgm, QStringLiteral("--list-midi-outputs")});
    ASSERT_TRUE(chosen.finished);
    EXPECT_EQ(chosen.status, 0);
    EXPECT_TRUE(chosen.out.contains(QStringLiteral("FluidSynth (SoundFont ") + timgm + u')'))
        << chosen.out.toStdString();

    const FinishedRun bad =
        runWithoutDisplay({QStringLiteral("--soundfont"), QStringLiteral("/etc/passwd")});
    ASSERT_TRUE(bad.finished);
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, QStringLiteral("orbelune : « /etc/passwd » n'est pas une SoundFont\n"));

    // A SoundFont's first 12 bytes and nothing of what follows them.
    QTemporaryDir folder;
    const QString damaged = folder.filePath(QStringLiteral("damaged.sf2"));
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is given because the bytes contain zeros: without it the array would stop at the
    // first one, after 5 bytes. The size field says 4, which covers just "sfbk", so the header
    // agrees with itself and the file is refused for what it lacks, with another message than
    // /etc/passwd gets.
    file.write(QByteArray("RIFF\x04\0\0\0sfbk", 12));
    // Closing writes out what QFile still buffers; the program started next reads the file from
    // the disk.
    file.close();
    const FinishedRun refused = runWithoutDisplay({QStringLiteral("--soundfont"), damaged});
    ASSERT_TRUE(refused.finished);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, QStringLiteral("orbelune : la SoundFont « %1 » est endommagée (il y "
                                          "manque la version ou les échantillons)\n")
                               .arg(damaged));
}

// The questions of the history as CSV, without any window: the history of the user named by
// XDG_DATA_HOME, here an empty one; a file that cannot be written is said, with status 2.
TEST(CommandLine, ExportCsvWritesTheHistoryOrSaysWhyNot) {
    QTemporaryDir folder;
    QProcessEnvironment environment;
    // The folder "data" is not created here, so the program finds no earlier history in it.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    const QString csv = folder.filePath(QStringLiteral("questions.csv"));
    const FinishedRun written =
        runWithoutDisplay({QStringLiteral("--export-csv"), csv}, environment);
    ASSERT_TRUE(written.finished);
    EXPECT_EQ(written.status, 0) << written.err.toStdString();
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // An empty history still gives the header line. The file is opened without text translation,
    // so the comparison covers the "\r\n" ending and leaves no room for a byte order mark before
    // the first column.
    EXPECT_EQ(file.readAll(),
              QByteArray("Posée le,Série,Accords,Ton de départ,Réponse attendue,Réponses "
                         "fausses,Issue,Réflexion (s),Réécoutes\r\n"));

    const FinishedRun refused = runWithoutDisplay(
        {QStringLiteral("--export-csv"), folder.filePath(QStringLiteral("missing/folder/q.csv"))},
        environment);
    ASSERT_TRUE(refused.finished);
    EXPECT_EQ(refused.status, 2);
    // Only the prefix and the single line are checked here; the exact wording for a missing folder
    // is in the next test.
    EXPECT_TRUE(refused.err.startsWith(QStringLiteral("orbelune : "))) << refused.err.toStdString();
    EXPECT_EQ(refused.err.count(u'\n'), 1) << refused.err.toStdString();
}

// The real program's export to each kind of place: standard output, and the failures, each with
// status 2 and one line that says why, before any window.
TEST(CommandLine, ExportCsvSaysWhyEachFailureInOneLine) {
    QTemporaryDir folder;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    const QString missing = folder.filePath(QStringLiteral("absent/q.csv"));
    const QString header =
        QStringLiteral("Posée le,Série,Accords,Ton de départ,Réponse attendue,Réponses "
                       "fausses,Issue,Réflexion (s),Réécoutes\r\n");
    // "-" asks for standard output. QString() passes an argument that is there but empty, not a
    // missing one. /dev/full is the Linux device that can be opened but fails each write for want
    // of space, so that failure shows up only once data is written, whereas a missing folder or a
    // folder in place of a file already fails at opening.
    const struct Case {
        const char* what;
        QString file;
        int status;
        QString out;
        QString err;
    } cases[] = {
        {"standard output", QStringLiteral("-"), 0, header, {}},
        {"an empty name",
         QString(),
         2,
         {},
         QStringLiteral("orbelune : --export-csv attend le nom du fichier à écrire\n")},
        {"a missing folder",
         missing,
         2,
         {},
         QStringLiteral("orbelune : Le fichier « %1 » ne peut être écrit : le dossier « %2 » "
                        "n'existe pas\n")
             .arg(missing, folder.filePath(QStringLiteral("absent")))},
        {"a full disk",
         QStringLiteral("/dev/full"),
         2,
         {},
         QStringLiteral("orbelune : Le fichier « /dev/full » ne peut être écrit : le disque est "
                        "plein\n")},
        {"a folder",
         folder.path(),
         2,
         {},
         QStringLiteral("orbelune : Le fichier « %1 » ne peut être écrit : c'est un dossier\n")
             .arg(folder.path())},
    };
    for (const Case& c : cases) {
        const FinishedRun run =
            runWithoutDisplay({QStringLiteral("--export-csv"), c.file}, environment);
        ASSERT_TRUE(run.finished) << c.what;
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
        // A relative path, looked up in the test's own working folder: "-" must not end up as the
        // name of a file.
        EXPECT_FALSE(QFile::exists(QStringLiteral("-"))) << c.what;
    }
}

// --exercice starts the exercise on an installed drill or a file's, and a wrong file ends the
// program with one line naming it and what is wrong; --liste-exercices names each installed one.
TEST(CommandLine, ExerciceChoosesTheDrillOrRefusesAWrongFile) {
    const QTemporaryDir folder;
    const QString good = folder.filePath(QStringLiteral("relatif.json"));
    const QString bad = folder.filePath(QStringLiteral("faux.json"));
    // The two files differ only in "reponses", one answer against none, so the refusal of the
    // second can come only from the empty list.
    for (const auto& [path, bytes] :
         {std::pair{good, QByteArray(R"({"version": 1, "nom": "Le relatif", "reponses": [)"
                                     R"({"ton": "majeur", "degre": 6}]})")},
          std::pair{bad, QByteArray(R"({"version": 1, "nom": "Le relatif", "reponses": []})")}}) {
        // The file is closed, and its bytes written out, when this object goes out of scope at the
        // end of each turn, before parse reads it below.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Covers both ways to give the value, after a space and after "=". A refused file leaves the
    // drill at the default, the same one as without the option, along with status 2.
    const struct {
        QStringList arguments;
        std::optional<int> exitStatus;
        QString drill, err;
    } cases[] = {
        {{}, {}, QStringLiteral("Accords fondamentaux"), {}},
        {{"--exercice", "indirects"}, {}, QStringLiteral("Tons voisins indirects"), {}},
        {{"--exercice=" + good}, {}, QStringLiteral("Le relatif"), {}},
        {{"--exercice", bad},
         2,
         QStringLiteral("Accords fondamentaux"),
         QStringLiteral("orbelune : Exercice « %1 » : « reponses » est vide\n").arg(bad)},
    };
    for (const auto& c : cases) {
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        const CommandLine options = CommandLine::parse(
            c.arguments, [](const QString&) { return devices(true); }, outStream, errStream);
        errStream.flush();
        EXPECT_EQ(options.exitStatus, c.exitStatus) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(options.drill.name, c.drill) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(err, c.err);
    }

    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    const CommandLine listing = CommandLine::parse(
        {"--liste-exercices"}, [](const QString&) { return devices(true); }, outStream, errStream);
    outStream.flush();
    EXPECT_EQ(listing.exitStatus, 0);
    const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    // Counts lines, not drills, as a drill can take more than one; installing another drill or
    // lengthening a description changes this number.
    ASSERT_EQ(lines.size(), 16);
    // The short name is padded to 16 columns, here 7 letters and 9 spaces, and the description on
    // the next line begins at the same column.
    EXPECT_EQ(lines[2], QStringLiteral("directs         Tons voisins directs"));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("                Le relatif, la dominante")));
}

// A class named as orbelune-classe keeps it, in composed form, however it was typed.
TEST(CommandLine, AClassIsNamedInComposedForm) {
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    // The argument is "3", "e" and a combining acute accent, three characters, while the expected
    // name has two, "3" and the single "é". QString compares them one by one, so the test fails if
    // parse keeps the name as typed. The escapes keep visible a difference that would not show on
    // screen.
    const CommandLine options = CommandLine::parse(
        {"--classe", QStringLiteral("3e\u0301")}, [](const QString&) { return devices(true); },
        outStream, errStream);
    EXPECT_EQ(options.exitStatus, std::nullopt);
    EXPECT_TRUE(options.classView);
    EXPECT_EQ(options.className, QStringLiteral("3\u00E9"));
}
