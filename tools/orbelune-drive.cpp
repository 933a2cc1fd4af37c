// The scenario driver: runs the real start-up and exercise code on a simulated clock, with a
// recording MIDI output and a window that prints what happens, driven by commands read one a
// line from standard input. A development and test tool; it is not installed.
//
//   orbelune-drive [--no-midi-device] [--log-folder DIR] [--history FILE]
//                  [--exercice NOM|FICHIER] < scenario
//
// The results log goes to DIR and the progression history to FILE, or else to a temporary
// folder removed at the end: the driver never writes into the user's own files. The exercise
// starts on the drill named, as the program's --exercice does.
//
// Commands: at YYYY-MM-DD HH:MM:SS[.mmm] | wait MS | click NAME | choose ITEM | state
// Events printed: midi XX YY ZZ | sleep MS | text NAME "TEXT" | show/hide/enable/disable NAME |
// size W H | pump | box "TEXT" | error "TEXT" | close

#include "exercise/DrillPresets.h"
#include "exercise/Exercise.h"
#include "exercise/Handlers.h"
#include "exercise/TargetedChoice.h"
#include "fakes/MidiRecorder.h"
#include "fakes/RecordingWindow.h"
#include "fakes/SimulatedClock.h"
#include "host/Error.h"
#include "host/RegionalFormats.h"
#include "records/history/History.h"
#include "records/history/HistoryRecorder.h"
#include "records/history/LatestAnswers.h"
#include "records/journal/SeriesJournal.h"
#include "records/log/ResultsLog.h"
#include "sound/Umidi.h"

#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

void print(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
}

QString real(double value) {
    char buffer[64];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17).ptr;
    return QString::fromLatin1(buffer, end - buffer);
}

QString stateLine(const ExerciseState& s) {
    QStringList ordre;
    for (int slot = 1; slot <= 10; ++slot)
        ordre << QString::number(s.ordre[slot]);
    return QStringLiteral("state tonique=%1 mode=%2 rang=%3 questions=%4 justes=%5 fausses=%6 "
                          "abandons=%7 reponse=%8 degre=%9 encours=%10 majeur=%11 notesur20=%12 "
                          "heure=%13 debut=%14 fin=%15 reflexion=%16 ordre=%17")
        .arg(s.tonique)
        .arg(static_cast<int>(s.drill.tables))
        .arg(s.rang)
        .arg(s.questions)
        .arg(s.justes)
        .arg(s.fausses)
        .arg(s.abandons)
        .arg(s.reponse)
        .arg(s.degre)
        .arg(int(s.encours))
        .arg(int(s.majeur))
        .arg(real(s.notesur20), real(s.heure), real(s.debut), real(s.fin), real(s.reflexion),
             ordre.join(u','));
}

QString midiLine(std::uint32_t word) {
    const ShortMessage m = ShortMessage::unpack(word);
    const QString bytes = QStringLiteral("%1 %2 %3")
                              .arg(m.status, 2, 16, QLatin1Char('0'))
                              .arg(m.data1, 2, 16, QLatin1Char('0'))
                              .arg(m.data2, 2, 16, QLatin1Char('0'));
    return QStringLiteral("midi ") + bytes.toUpper();
}

// What a line names: a button for "click", a menu item for "choose".
bool isButton(Control control) {
    return (control >= Control::BitBtn1 && control <= Control::Button25);
}
bool isMenuItem(Control control) {
    return control >= Control::fondamentaux && control <= Control::Choixdutimbre1;
}

struct Options {
    bool withDevice = true;
    QString logFolder, historyFile, drill;
};

// The options, or nothing when they are wrong.
std::optional<Options> optionsOf(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--no-midi-device")
            options.withDevice = false;
        else if (argument == "--log-folder" && i + 1 < argc)
            options.logFolder = QString::fromLocal8Bit(argv[++i]);
        else if (argument == "--history" && i + 1 < argc)
            options.historyFile = QString::fromLocal8Bit(argv[++i]);
        else if (argument == "--exercice" && i + 1 < argc)
            options.drill = QString::fromLocal8Bit(argv[++i]);
        else
            return std::nullopt;
    }
    return options;
}

std::optional<QDateTime> momentOf(const QString& text) {
    for (const char* format : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss"})
        if (const QDateTime when = QDateTime::fromString(text, QString::fromLatin1(format));
            when.isValid())
            return when;
    return std::nullopt;
}

// Clicks a button or chooses a menu item; false when the line names neither.
bool press(const QString& command, const QString& argument, Exercise& exercise) {
    const std::optional<Control> control = controlNamed(argument);
    if (!control || !((command == u"click" && isButton(*control)) ||
                      (command == u"choose" && isMenuItem(*control))))
        return false;
    if (const Handler* handler = handlerOf(*control)) {
        try {
            handler->run(exercise);
        } catch (const Error& error) {
            print(QStringLiteral("error \"%1.\"").arg(error.message()));
        }
    }
    return true;
}

// Runs one line of the scenario; false when it is no command.
bool run(const QString& line, Exercise& exercise, SimulatedClock& clock) {
    const QString command = line.section(u' ', 0, 0);
    const QString argument = line.section(u' ', 1).trimmed();
    if (command == u"at") {
        const std::optional<QDateTime> when = momentOf(argument);
        if (when)
            clock.set(*when);
        return when.has_value();
    }
    if (command == u"wait") {
        bool ok = false;
        const int ms = argument.toInt(&ok);
        if (ok && ms >= 0)
            clock.advance(ms);
        return ok && ms >= 0;
    }
    if (command == u"state" && argument.isEmpty()) {
        print(stateLine(exercise.state));
        return true;
    }
    return press(command, argument, exercise);
}

} // namespace

int main(int argc, char** argv) {
    std::optional<Options> options = optionsOf(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: orbelune-drive [--no-midi-device] [--log-folder DIR] "
                             "[--history FILE] [--exercice NOM|FICHIER] < scenario\n");
        return 2;
    }
    Drill drill;
    if (!options->drill.isEmpty()) {
        try {
            drill = DrillPresets::chosen(options->drill);
        } catch (const Error& error) {
            std::fprintf(stderr, "error \"%s\"\n", qUtf8Printable(error.message()));
            return 2;
        }
    }
    const QTemporaryDir scratch;
    if (options->logFolder.isEmpty())
        options->logFolder = scratch.path() + QStringLiteral("/Vantelis");
    if (options->historyFile.isEmpty())
        options->historyFile = scratch.path() + QStringLiteral("/progression.sqlite");

    SimulatedClock clock(QDateTime(QDate(2024, 12, 14), QTime(9, 0)));
    MidiRecorder outputs(options->withDevice ? 1 : 0);
    outputs.attach(clock);
    outputs.onEvent([](const MidiRecorder::Event& e) {
        if (e.kind == MidiRecorder::Event::Message)
            print(midiLine(e.value));
        else if (e.kind == MidiRecorder::Event::Wait)
            print(QStringLiteral("sleep %1").arg(e.value));
    });
    RecordingWindow window;
    window.onEvent(print);

    TMidi midi(outputs, clock, [&window](const QString& text) { window.showMessage(text); });
    ResultsLog log(options->logFolder);
    History history(options->historyFile);
    HistoryRecorder kept(history);
    // A scenario is not a series to protect from a crash.
    SeriesJournal journal{QString()};
    int status = 0;
    {
        Exercise exercise(window, midi, clock, log, journal, RegionalFormats::decimalSeparator());
        exercise.observe(kept);
        // A targeted drill chooses from the questions of the history given (--history).
        exercise.readPastWith([&history] {
            try {
                return latestFirstAnswers(history, targetedRule.historyRead);
            } catch (const Error& error) {
                std::fprintf(stderr, "error \"%s\"\n", qUtf8Printable(error.message()));
                return std::vector<FirstAnswer>();
            }
        });
        exercise.startWith(drill);
        exercise.FormCreate();

        std::string raw;
        while (!window.closed() && std::getline(std::cin, raw)) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.isEmpty() || line.startsWith(u'#') || run(line, exercise, clock))
                continue;
            std::fflush(stdout);
            std::fprintf(stderr, "error \"unknown command: %s\"\n", qUtf8Printable(line));
            status = 2;
            break;
        }
    }
    if (status == 0)
        midi.Close();
    std::fflush(stdout);
    return status;
}
