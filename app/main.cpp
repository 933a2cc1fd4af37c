// The program entry: the MIDI port opens before any window exists; series left in the journals
// of programs that died are logged; the window and the exercise are put together here, and the
// window runs until it closes, or until the session, a signal or Ctrl+C ends the program; the
// exercise is released before the port is silenced and closed.
#include "CommandLine.h"
#include "Error.h"
#include "Exercise.h"
#include "FontWarmUp.h"
#include "HostMidiOutputs.h"
#include "MessageBoxes.h"
#include "RealClock.h"
#include "RegionalFormats.h"
#include "ResultsLog.h"
#include "SeriesJournal.h"
#include "SeriesRecovery.h"
#include "StopSignals.h"
#include "Umidi.h"
#include "Unit1d.h"
#include "UserNotice.h"
#include "WindowControls.h"

#include <QApplication>
#include <QSessionManager>

#include <cstdio>

namespace {

// Without a display the toolkit would only print its plugin errors and abort. A platform
// named in QT_QPA_PLATFORM (offscreen, vnc, ...) needs none.
bool hasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char** argv) {
    const FontWarmUp fonts;
    const CommandLine options = CommandLine::parse(argc, argv);
    if (options.exitStatus)
        return *options.exitStatus;
    if (!hasDisplay()) {
        std::fprintf(stderr,
                     "orbelune: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                     "to try it on a virtual display: xvfb-run -a %s\n",
                     argv[0]);
        return 1;
    }

    // The default output begins to open now, off this thread (the synthesizer's audio stream
    // connects and its SoundFont loads), while the toolkit starts. The sound follows the
    // clock's meant moments rather than those the thread woke at.
    RealClock clock;
    HostMidiOutputs outputs(options.midiOutput, options.soundFont,
                            [&clock] { return clock.senderTime(); });

    // The layout and the fonts are in pixels: nothing is scaled with the screen's resolution.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    // Lets the desktop match the window with its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.orbelune.Orbelune"));
    TMidi midi(outputs, clock, [](const QString& text) { MessageBoxes::message(nullptr, text); });
    ResultsLog log = ResultsLog::inDocuments();
    SeriesJournal journal(SeriesJournal::defaultFolder());
    try {
        SeriesRecovery::recover(journal.folder(), log, RegionalFormats::decimalSeparator());
    } catch (const Error& error) {
        tellUser(QStringLiteral("une série interrompue n'a pu être ajoutée aux résultats (%1) ; "
                                "elle le sera à un prochain démarrage")
                     .arg(error.message()));
    }

    int status;
    {
        // The window shows what the exercise writes, and runs its handlers when clicked.
        TForm1 form;
        WindowControls controls(form);
        Exercise exercise(controls, midi, clock, log, journal, RegionalFormats::decimalSeparator());
        form.bind(exercise);
        form.onClosing([&exercise] { exercise.saveBeforeClosing(); });
        // The session ends, or a signal asks the program to end: the running series is saved
        // as the close button would, and the program ends normally. No box: no one may be
        // there to answer it, and a series that cannot be saved now stays in its journal.
        const auto endNow = [&exercise, &form] {
            try {
                exercise.saveBeforeClosing();
            } catch (const Error& error) {
                tellUser(error.message() +
                         QStringLiteral(" ; la série sera ajoutée aux résultats au prochain "
                                        "démarrage"));
            }
            form.onClosing({});
            QCoreApplication::exit(0);
        };
        const StopSignals stopSignals([&endNow](int) { endNow(); });
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                         [&endNow](QSessionManager&) { endNow(); });
        // The window's creation handler.
        exercise.FormCreate();
        form.show();
        status = QApplication::exec();
    }
    midi.Close();
    return status;
}
