// The program entry: a program already open in this user's session comes forward instead of a
// second one; the MIDI port opens before any window exists; series left in the journals of
// programs that died are logged; the window and the exercise are put together here, and the
// window runs until it closes, or until the session, a signal or Ctrl+C ends the program; the
// exercise is released before the port is silenced and closed. The series ended by the window's
// end reaches the class server, when there is one, within a bounded wait.
#include "app/CommandLine.h"
#include "app/LibraryEnvironment.h"
#include "app/NoOutputNotice.h"
#include "app/SessionInstance.h"
#include "app/SoundNotifications.h"
#include "app/ToolkitTranslation.h"
#include "app/XDisplay.h"
#include "class/ClassProgressionWindow.h"
#include "class/ClassReader.h"
#include "exercise/Exercise.h"
#include "exercise/TargetedChoice.h"
#include "host/Error.h"
#include "host/LoggingCategories.h"
#include "host/RealClock.h"
#include "host/RegionalFormats.h"
#include "host/StopSignals.h"
#include "host/UserNotice.h"
#include "progression/CsvExport.h"
#include "progression/ProgressionWindow.h"
#include "records/class/ClassConnection.h"
#include "records/class/ClassSender.h"
#include "records/class/PastAnswers.h"
#include "records/history/History.h"
#include "records/history/HistoryRecorder.h"
#include "records/journal/SeriesJournal.h"
#include "records/journal/SeriesRecord.h"
#include "records/journal/SeriesRecovery.h"
#include "records/log/ResultsLog.h"
#include "sound/Umidi.h"
#include "sound/synth/EmbeddedSynth.h"
#include "sound/synth/HostMidiOutputs.h"
#include "window/BringToFront.h"
#include "window/FontWarmUp.h"
#include "window/MessageBoxes.h"
#include "window/Unit1d.h"
#include "window/WindowControls.h"

#include <QApplication>
#include <QSessionManager>
#include <QShortcut>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>

namespace {

// Without a display the toolkit would only print its plugin errors and abort. A platform
// named in QT_QPA_PLATFORM (offscreen, vnc, ...) needs none.
bool hasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// --export-csv FILE: the history's questions, then the program ends.
int exportHistory(int argc, char** argv, const QString& file) {
    // A reader that stops early ("-" into head) is a write failure to tell, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    const QCoreApplication app(argc, argv);
    History history;
    if (const std::optional<QString> why = exportQuestionsCsv(history, file)) {
        tellUser(*why);
        return 2;
    }
    return 0;
}

// The student's past questions for the targeted drill, read on threads of their own when its
// first question asks for them: this machine's history, and the class server's rows of the
// other machines when a server is configured. A history that cannot be read is said once, and
// the drill starts from what this run plays; a server that cannot be read leaves this
// machine's past alone.
std::optional<std::vector<FirstAnswer>> pastAnswers(std::unique_ptr<PastAnswersReading>& reading,
                                                    History& history, bool classServer) {
    if (!reading)
        reading = std::make_unique<PastAnswersReading>(
            history,
            classServer ? std::optional(ClassConnection::serviceConnection()) : std::nullopt,
            targetedRule.historyRead);
    if (!reading->finished())
        return std::nullopt;
    if (const QString failure = reading->historyFailure(); !failure.isEmpty())
        tellUser(QStringLiteral("l'entraînement ciblé commence sans vos réponses passées : %1")
                     .arg(failure));
    if (const QString failure = reading->serverFailure(); !failure.isEmpty())
        qCDebug(lcExercise) << "targeted drill without the class server's rows:" << failure;
    return reading->take();
}

// A series that a program which died left in its journal, for the history; the journals of
// former versions do not say when their series started, and stay out of it.
void completeInHistory(History& history, const SeriesRecord& record) {
    if (!record.seriesStart.isValid())
        return;
    InterruptedSeries series{
        record.seriesStart, record.lastChange, record.figures, {}, record.seriesId};
    if (const std::optional<OpenQuestion>& open = record.open)
        series.open = QuestionRecord{open->askedAt, open->mode,     open->tonic,
                                     open->major,   open->expected, open->wrongAnswers,
                                     Outcome::Open, std::nullopt,   0};
    history.completeInterrupted(series);
}

// Once everything is saved: a SoundFont still loading stops now, so that the end waits for no
// loader. A load caught inside one of the synthesizer's renders cannot stop there: the program
// then ends at once, `beforeEnding` done, without the clean-up that would wait for it.
void abandonSoundFontLoading(int status, const std::function<void()>& beforeEnding = {}) {
    EmbeddedSynth::abandonLoading();
    if (EmbeddedSynth::loadsEndWithin(std::chrono::seconds(1)))
        return;
    tellUser(QStringLiteral("la SoundFont ne s'est pas chargée : son piano est bien trop lent à "
                            "jouer ; le programme se termine sans l'attendre"));
    if (beforeEnding)
        beforeEnding();
    std::fflush(nullptr);
    std::_Exit(status);
}

// The window is gone, its series saved: once in the history, the series goes to the class
// server before the program ends when the server answers within a short wait, else at the next
// start. Nothing without a sender.
void finishSending(History& history, ClassSender* sender) {
    if (!sender)
        return;
    history.waitForWrites();
    history.watchWrites({});
    sender->finish(ClassSender::closingWait);
}

// Shows a window alone whose cadences play through a port of its own, and runs the toolkit.
// The port takes the output, and the SoundFont begins to load, at the event loop's first turn,
// once the window is shown, so that the window never waits for the sound; without any output a line
// on standard error says why.
template <typename Window>
int showWithItsPort(Window& window, HostMidiOutputs& outputs, RealClock& clock,
                    std::unique_ptr<TMidi>& midi) {
    window.show();
    QTimer::singleShot(0, &window, [&] {
        EmbeddedSynth::allowLoads();
        midi = std::make_unique<TMidi>(outputs, clock, [&outputs](const QString&) {
            tellUser(noOutputNotice(outputs.failures()));
        });
        window.playThrough(*midi);
    });
    return QApplication::exec();
}

// --progression: the progression window alone. Its review plays the cadences through a port
// of its own, on the outputs the exercise would use; they begin to open before the toolkit
// starts, as the exercise's do, and the port takes the output only once the window is shown,
// so the window never waits for the sound. Without any output the review's buttons say so and
// a line on standard error says why, with no box. The window goes first; then the port is
// silenced and closed.
int showProgression(int argc, char** argv, const CommandLine& options) {
    RealClock clock;
    EmbeddedSynth::deferLoads();
    HostMidiOutputs outputs(options.midiOutput, options.soundFont,
                            [&clock] { return clock.senderTime(); });
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    const ToolkitTranslation french;
    QGuiApplication::setDesktopFileName(QStringLiteral("org.orbelune.Orbelune"));
    std::unique_ptr<TMidi> midi;
    int status;
    {
        History history;
        ProgressionWindow window(history, ResultsLog::inDocuments().path());
        if (!history.path().isEmpty() && ClassSender::serviceConfigured())
            window.readClassServer(ClassConnection::serviceConnection());
        status = showWithItsPort(window, outputs, clock, midi);
    }
    // The history is closed: a file it found damaged has gone aside.
    abandonSoundFontLoading(status);
    if (midi)
        midi->Close();
    return status;
}

// --classe [NAME]: the class's progression read from the class server, as the role of the
// service "orbelune" may see it; with --export-csv, the class's questions written instead.
int showClass(int argc, char** argv, const CommandLine& options) {
    const auto unreachable = [](const ServerFailure& failure) {
        if (failure.kind() == ServerFailure::Kind::Denied)
            return QStringLiteral("connexion au serveur de la classe : %1").arg(failure.message());
        return QStringLiteral("le serveur de la classe ne peut être joint (%1)")
            .arg(failure.message());
    };
    if (!options.exportCsv.isEmpty()) {
        std::signal(SIGPIPE, SIG_IGN);
        const QCoreApplication app(argc, argv);
        if (options.className.isEmpty()) {
            tellUser(QStringLiteral("--classe --export-csv attend le nom de la classe "
                                    "(orbelune --classe NOM --export-csv FICHIER)"));
            return 2;
        }
        try {
            ClassConnection connection;
            ClassReader reader(connection);
            qint64 setAside = 0;
            if (const std::optional<QString> why =
                    reader.exportCsv(options.className, options.exportCsv, &setAside)) {
                tellUser(*why);
                return 2;
            }
            if (setAside > 0)
                tellUser(QStringLiteral("le serveur de la classe a %1 question(s) illisible(s), "
                                        "laissée(s) hors du fichier")
                             .arg(setAside));
        } catch (const ServerFailure& failure) {
            tellUser(unreachable(failure));
            return 2;
        }
        return 0;
    }
    if (!hasDisplay()) {
        tellUser(QStringLiteral("aucun affichage (ni DISPLAY ni WAYLAND_DISPLAY n'est défini)"));
        return 1;
    }
    // The students' reviews play through a port of the window's own, opened as the progression
    // window alone opens its own.
    RealClock clock;
    EmbeddedSynth::deferLoads();
    HostMidiOutputs outputs(options.midiOutput, options.soundFont,
                            [&clock] { return clock.senderTime(); });
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    const ToolkitTranslation french;
    QGuiApplication::setDesktopFileName(QStringLiteral("org.orbelune.Orbelune"));
    std::unique_ptr<TMidi> midi;
    int status;
    {
        // The window reaches the server itself, on a thread of its own, and says why it cannot.
        ClassProgressionWindow window(ClassConnection::serviceConnection(), options.className);
        status = showWithItsPort(window, outputs, clock, midi);
    }
    abandonSoundFontLoading(status);
    if (midi)
        midi->Close();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread, the font configuration's first.
    LibraryEnvironment::keepOutOfAnUnusableHome();
    const FontWarmUp fonts;
    const CommandLine options = CommandLine::parse(argc, argv);
    if (options.exitStatus)
        return *options.exitStatus;
    if (options.classView)
        return showClass(argc, argv, options);
    if (!options.exportCsv.isEmpty())
        return exportHistory(argc, argv, options.exportCsv);
    if (!hasDisplay()) {
        tellUser(QStringLiteral("aucun affichage (ni DISPLAY ni WAYLAND_DISPLAY n'est défini) ; "
                                "pour l'essayer sur un affichage virtuel : xvfb-run -a %1")
                     .arg(QString::fromLocal8Bit(argv[0])));
        return 1;
    }
    if (const QString display = unansweringXDisplay(); !display.isEmpty()) {
        tellUser(QStringLiteral("l'affichage %1 (DISPLAY) ne répond pas ; vérifiez qu'il est "
                                "ouvert, ou essayez sur un affichage virtuel : xvfb-run -a %2")
                     .arg(display, QString::fromLocal8Bit(argv[0])));
        return 1;
    }

    if (options.progression) {
        // With the exercise open in this session, its own progression window shows, whose
        // replays never sound beside the exercise's cadences; without it, one of its own.
        if (!options.newInstance &&
            SessionInstance().bringRunningForward(SessionInstance::Request::Progression) ==
                SessionInstance::Running::BroughtForward)
            return 0;
        return showProgression(argc, argv, options);
    }

    // Before anything sounds: two windows of the exercise on one desktop would both play.
    std::optional<SessionInstance> session(std::in_place);
    if (!options.newInstance) {
        switch (session->bringRunningForward()) {
        case SessionInstance::Running::BroughtForward:
            // The open window's series goes on; the drill asked for is not played silently.
            if (options.drillGiven)
                tellUser(QStringLiteral("Orbelune est déjà ouvert : sa fenêtre garde son "
                                        "exercice ; orbelune --new-instance --exercice en ouvre "
                                        "un autre"));
            return 0;
        case SessionInstance::Running::NotAnswering:
            tellUser(QStringLiteral("Orbelune est déjà ouvert sur cet affichage mais ne répond "
                                    "pas ; orbelune --new-instance en ouvre un autre"));
            return 1;
        case SessionInstance::Running::None:
            break;
        }
    }

    // The default output begins to open now, off this thread, while the toolkit starts: the
    // synthesizer's audio stream connects, and its SoundFont (the drill's instrument beside the
    // piano) loads once the window is painted, FluidSynth's libraries with it. The sound follows
    // the clock's meant moments rather than those the thread woke at.
    EmbeddedSynth::deferLoads();
    RealClock clock;
    HostMidiOutputs outputs(
        options.midiOutput, options.soundFont, [&clock] { return clock.senderTime(); },
        options.drill.program);

    // The layout and the fonts are in pixels: nothing is scaled with the screen's resolution.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    const ToolkitTranslation french;
    // From here the sound's loss and return are desktop notifications too.
    const SoundNotifications soundNotices;
    // Lets the desktop match the window with its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.orbelune.Orbelune"));
    // From here a later start brings forward whatever this program shows, the no-instrument box
    // included.
    // orbelune --progression shows this program's progression window once it has one.
    std::function<void()> openProgression;
    session->listen(bringToFront, [&openProgression] {
        if (openProgression)
            openProgression();
        else
            bringToFront();
    });
    // The box says only that no instrument was found; the line says why, for a Linux user.
    TMidi midi(outputs, clock, [&outputs](const QString& text) {
        tellUser(noOutputNotice(outputs.failures()));
        MessageBoxes::message(nullptr, text);
    });
    int status;
    {
        ResultsLog log = ResultsLog::inDocuments();
        // Every question and series is also kept in the progression history; it outlives the
        // exercise and the windows that show it.
        History history;
        HistoryRecorder kept(history);
        SeriesJournal journal(SeriesJournal::defaultFolder());
        try {
            SeriesRecovery::recover(
                journal.folder(), log, RegionalFormats::decimalSeparator(),
                [&history](const SeriesRecord& record) { completeInHistory(history, record); });
        } catch (const Error& error) {
            tellUser(
                QStringLiteral("une série interrompue n'a pu être ajoutée aux résultats (%1) ; "
                               "elle le sera à un prochain démarrage")
                    .arg(error.message()));
        }
        // With a class server (the connection service "orbelune"), the history's rows also go
        // there, from a thread of their own, and the results log's older series; without one,
        // nothing more is started. Only now that a recovered series is in the history as in the
        // log: it goes once, as the history's.
        const bool classServer = !history.path().isEmpty() && ClassSender::serviceConfigured();
        std::unique_ptr<ClassSender> classSender;
        if (classServer) {
            // A history it finds damaged goes aside through the history's own writer.
            classSender = std::make_unique<ClassSender>(
                history.path(), ClassConnection::serviceConnection(), SendingTiming{}, log.path(),
                [&history](const QString& damage,
                           const std::optional<HistoryConnection::FileIdentity>& file) {
                    history.fileDamaged(damage, file);
                });
            // A question or a series written goes within seconds, not at the sender's next look.
            history.watchWrites([sender = classSender.get()] { sender->wake(); });
        }

        {
            // The window shows what the exercise writes, and runs its handlers when clicked.
            TForm1 form;
            WindowControls controls(form);
            Exercise exercise(controls, midi, clock, log, journal,
                              RegionalFormats::decimalSeparator());
            exercise.observe(kept);
            exercise.observe(journal);
            // The targeted drill chooses from what the student answered before, on every
            // machine.
            std::unique_ptr<PastAnswersReading> pastReading;
            exercise.awaitPastWith([&pastReading, &history, classServer] {
                return pastAnswers(pastReading, history, classServer);
            });
            form.bind(exercise);
            // Ctrl+P shows where the student stands, beside the exercise.
            std::unique_ptr<ProgressionWindow> progression;
            openProgression = [&] {
                // Its replays play through the exercise's port, which silences them before it
                // plays.
                if (!progression) {
                    progression = std::make_unique<ProgressionWindow>(history, log.path(), &midi);
                    // A drill chosen there starts in the exercise's window, brought forward.
                    progression->offerDrills([&form, &exercise](const Drill& drill) {
                        form.runHandler([&exercise, drill] { exercise.changeDrill(drill); });
                        form.raise();
                        form.activateWindow();
                    });
                    // Also what the student played on other machines.
                    if (classServer)
                        progression->readClassServer(ClassConnection::serviceConnection());
                }
                progression->show();
                progression->raise();
                progression->activateWindow();
            };
            const QShortcut progressionKey(QKeySequence(Qt::CTRL | Qt::Key_P), &form,
                                           [&openProgression] { openProgression(); });
            form.onClosing([&exercise] { exercise.saveBeforeClosing(); });
            // The session ends, or a signal asks the program to end: the running series is saved
            // as the close button would, and the program ends normally. No box: no one may be
            // there to answer it, and a series that cannot be saved now stays in its journal.
            bool ending = false;
            const auto endNow = [&exercise, &form, &ending] {
                // The session's request and a signal may both come before the loop has ended.
                if (std::exchange(ending, true))
                    return;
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
            // Never inside a handler: a cadence's sleep lets these events through.
            const StopSignals stopSignals([&form, &endNow](int) { form.betweenHandlers(endNow); });
            QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                             [&form, &endNow](QSessionManager&) { form.betweenHandlers(endNow); });
            // The window's creation handler, on the drill asked for.
            exercise.startWith(options.drill);
            // What the window need not wait for begins once it is painted: the SoundFont's
            // loading, and the question order, whose draws wait for the clock to tick.
            exercise.drawOrderLater();
            form.afterFirstPaint([&form, &exercise] {
                EmbeddedSynth::allowLoads();
                form.betweenHandlers([&exercise] { exercise.drawPendingOrder(); });
            });
            exercise.FormCreate();
            form.show();
            status = QApplication::exec();
            openProgression = nullptr;
        }
        finishSending(history, classSender.get());
    }
    // The records are closed (the history's last rows written, the sender stopped): nothing is
    // left to save.
    abandonSoundFontLoading(status, [&session] { session.reset(); });
    midi.Close();
    return status;
}
