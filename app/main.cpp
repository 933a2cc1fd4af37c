// The program entry: a program already open in this user's session comes forward instead of a
// second one; the MIDI port opens before any window exists; the window and the exercise are put
// together here, and the window runs until it closes; the exercise is released before the port
// is silenced and closed.
#include "BringToFront.h"
#include "CommandLine.h"
#include "Exercise.h"
#include "FontWarmUp.h"
#include "HostMidiOutputs.h"
#include "MessageBoxes.h"
#include "NoOutputNotice.h"
#include "RealClock.h"
#include "RegionalFormats.h"
#include "ResultsLog.h"
#include "SessionInstance.h"
#include "Umidi.h"
#include "Unit1d.h"
#include "UserNotice.h"
#include "WindowControls.h"

#include <QApplication>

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
        tellUser(QStringLiteral("aucun affichage (ni DISPLAY ni WAYLAND_DISPLAY n'est défini) ; "
                                "pour l'essayer sur un affichage virtuel : xvfb-run -a %1")
                     .arg(QString::fromLocal8Bit(argv[0])));
        return 1;
    }

    // Before anything sounds: two windows of the exercise on one desktop would both play.
    SessionInstance session;
    if (!options.newInstance) {
        switch (session.bringRunningForward()) {
        case SessionInstance::Running::BroughtForward:
            return 0;
        case SessionInstance::Running::NotAnswering:
            tellUser(QStringLiteral("Orbelune est déjà ouvert sur cet affichage mais ne répond "
                                    "pas ; orbelune --new-instance en ouvre un autre"));
            return 1;
        case SessionInstance::Running::None:
            break;
        }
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
    // From here a later start brings forward whatever this program shows, the no-instrument box
    // included.
    session.listen(bringToFront);
    // The box says only that no instrument was found; the line says why, for a Linux user.
    TMidi midi(outputs, clock, [&outputs](const QString& text) {
        tellUser(noOutputNotice(outputs.failures()));
        MessageBoxes::message(nullptr, text);
    });
    ResultsLog log(ResultsLog::defaultFolder());

    int status;
    {
        // The window shows what the exercise writes, and runs its handlers when clicked.
        TForm1 form;
        WindowControls controls(form);
        Exercise exercise(controls, midi, clock, log, RegionalFormats::decimalSeparator());
        form.bind(exercise);
        form.onClosing([&exercise] { exercise.saveBeforeClosing(); });
        // The window's creation handler.
        exercise.FormCreate();
        form.show();
        status = QApplication::exec();
    }
    midi.Close();
    return status;
}
