/*
 * Runs the program as a child process in a temporary home and session, and works its windows
 * through command-line X11 tools. The constructor builds the folders and the environment; changes
 * to them have to come before start(), because a process receives its environment when it is
 * launched. After that, windows are found by polling xdotool for the process's visible windows and
 * telling them apart by size. What the program reports is read back from the file that collects
 * its standard error, which also supplies the list of asked questions.
 */
#include "tools/harness/ProgramOnDisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSize>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <cstdio>

namespace {

// A tool that cannot start, takes too long or exits with an error gives an empty string, the same
// as one that prints nothing, so callers treat empty as no answer.
QString run(const QString& tool, const QStringList& arguments, int timeoutMs = 10000) {
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// Picks the numbers out of lines such as "WIDTH=640" and "HEIGHT=480". A window that vanished
// since the search gives 0 x 0, which the size tests of the callers turn down.
QSize windowSize(const QString& window) {
    const QString shape =
        xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    int width = 0, height = 0;
    for (const QString& line : shape.split(u'\n')) {
        if (line.startsWith(u"WIDTH="))
            width = line.mid(6).toInt();
        if (line.startsWith(u"HEIGHT="))
            height = line.mid(7).toInt();
    }
    return {width, height};
}

} // namespace

QString xdotool(const QStringList& arguments) { return run(QStringLiteral("xdotool"), arguments); }

QString xprop(const QString& window, const QString& property) {
    return run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, property});
}

FinishedRun runWithoutDisplay(const QStringList& arguments, const QProcessEnvironment& besides) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    // Inserted last, so the caller's variables win over inherited ones and can even bring back one
    // of those just removed.
    environment.insert(besides);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ORBELUNE_PROGRAM), arguments);
    FinishedRun run;
    // Waits up to 20 s. A timeout or a crash leaves `finished` false, and the status then says
    // nothing about how the program meant to end.
    run.finished = program.waitForFinished(20000) && program.exitStatus() == QProcess::NormalExit;
    run.status = program.exitCode();
    run.out = QString::fromUtf8(program.readAllStandardOutput());
    run.err = QString::fromUtf8(program.readAllStandardError());
    return run;
}

QString ProgramOnDisplay::unavailable(const QStringList& tools) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return QStringLiteral("no DISPLAY: the test command runs this on a virtual display");
    for (const QString& tool : tools)
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return tool + QStringLiteral(" is not installed");
    return {};
}

ProgramOnDisplay::ProgramOnDisplay() {
    // The documents folder of the desktop, as a fresh account has it.
    QDir().mkpath(own_.path() + QStringLiteral("/Documents"));
    // The XDG user folders file names the documents folder relative to $HOME, so it agrees with
    // the path that logPath() builds.
    QDir().mkpath(own_.path() + QStringLiteral("/.config"));
    QFile dirs(own_.path() + QStringLiteral("/.config/user-dirs.dirs"));
    if (dirs.open(QIODevice::WriteOnly))
        dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");

    runtime_ = own_.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime_);
    // The XDG rules want a runtime folder that its owner alone can enter.
    QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The audio server stays the test command's, which libpulse looks for in the runtime
    // folder unless told.
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    // Built from the inherited runtime folder, so it has to come before that variable is replaced
    // below: /run/user/1000 gives /run/user/1000/pulse. A path that is already set is kept.
    if (!environment.contains(QStringLiteral("PULSE_RUNTIME_PATH")) && !runtime.isEmpty())
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"),
                           runtime + QStringLiteral("/pulse"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
    // With these gone, Qt is not steered to another platform or to a Wayland session, whose
    // windows xdotool could not find.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Comes before useHome(), which edits the environment stored in `program`; storing this one
    // afterwards would lose the home variables.
    program.setProcessEnvironment(environment);
    useHome(own_.path());
    // Signals as a program started from the desktop has them: a test command run in the
    // background of a shell would otherwise hand SIGINT ignored down to the program.
    program.setChildProcessModifier([] {
        // Runs in the child between fork and exec. Ignored signals stay ignored across exec,
        // whereas the default action set here carries over.
        for (const int signal : {SIGTERM, SIGHUP, SIGINT})
            std::signal(signal, SIG_DFL);
    });
    program.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    // Kept in a file: read from a pipe, it would need an event loop to be collected.
    program.setStandardErrorFile(own_.filePath(QStringLiteral("errors.txt")));
}

// The XDG variables move along with HOME because they take precedence over it: one inherited from
// the user's session would lead the program back to the user's own folders.
void ProgramOnDisplay::useHome(const QString& home) {
    home_ = home;
    setEnvironment(QStringLiteral("HOME"), home);
    setEnvironment(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    setEnvironment(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    setEnvironment(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
}

// Only the home is shared; the runtime folder and the error file stay this object's own. The home
// normally lies in the other object's temporary folder, which goes when that object is destroyed,
// so the other must outlive this program's run.
void ProgramOnDisplay::shareHomeWith(const ProgramOnDisplay& other) { useHome(other.home_); }

// Members are destroyed in reverse order, the temporary folder before `program`, so the process is
// ended here, before its home is deleted under it.
ProgramOnDisplay::~ProgramOnDisplay() {
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished(5000);
    }
}

// True means that the process was launched, not that it has a window yet; the window searches wait
// for that.
bool ProgramOnDisplay::start(const QStringList& arguments) {
    program.start(QStringLiteral(ORBELUNE_PROGRAM), arguments);
    return program.waitForStarted(10000);
}

// processEnvironment() returns a copy, so the changed copy has to be stored again.
void ProgramOnDisplay::setEnvironment(const QString& name, const QString& value) {
    QProcessEnvironment environment = program.processEnvironment();
    environment.insert(name, value);
    program.setProcessEnvironment(environment);
}

void ProgramOnDisplay::unsetEnvironment(const QString& name) {
    QProcessEnvironment environment = program.processEnvironment();
    environment.remove(name);
    program.setProcessEnvironment(environment);
}

// runtime_ changes too, so that runtimeFolder() names the session actually used.
void ProgramOnDisplay::joinSessionOf(const ProgramOnDisplay& running) {
    runtime_ = running.runtime_;
    setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
}

// Reads the whole file afresh, so it can be called while the program runs. A file that cannot be
// opened gives an empty text.
QString ProgramOnDisplay::errors() const {
    QFile file(own_.filePath(QStringLiteral("errors.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll());
}

// `wanted` is called again for each visible window at every poll, about ten times a second at
// most, so a predicate that acts on a window may act on it more than once.
QString ProgramOnDisplay::findWindow(const std::function<bool(const QString&, QSize)>& wanted) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000 && program.state() == QProcess::Running) {
        // One window id per line. A search that finds nothing leaves an empty list, and the loop
        // tries again after its pause.
        const QStringList windows =
            xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--pid"), QString::number(program.processId())})
                .split(u'\n', Qt::SkipEmptyParts);
        for (const QString& window : windows)
            if (wanted(window, windowSize(window)))
                return window;
        QThread::msleep(100);
    }
    // Still running here means that the 30 s ran out, the case worth a report; a program that has
    // ended is not reported as stuck.
    if (program.state() == QProcess::Running)
        reportStuck();
    return {};
}

void ProgramOnDisplay::reportStuck() const {
    // What a test that gives up on the program's window cannot see: what the program said,
    // and where each of its threads stands.
    QString report = QStringLiteral("the program still runs without the window; its standard "
                                    "error:\n") +
                     errors();
    // The stacks are an extra: without gdb, or when it fails within its 60 s, the report still
    // carries the standard error.
    if (!QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty())
        report += run(QStringLiteral("gdb"),
                      {QStringLiteral("-batch"), QStringLiteral("-p"),
                       QString::number(program.processId()), QStringLiteral("-ex"),
                       QStringLiteral("thread apply all bt")},
                      60000);
    std::fputs(qUtf8Printable(report + u'\n'), stderr);
}

// The main window is known by its exact size. Any other window larger than 1 x 1 is answered, and
// returning false keeps the search going until the main window appears.
QString ProgramOnDisplay::mainWindow() {
    return findWindow([this](const QString& window, QSize size) {
        if (size == QSize(640, 480))
            return true;
        if (size.width() > 1 && size.height() > 1) {
            sawMessageBox_ = true;
            // Waits for the focus to arrive, since the key press names no window and goes to
            // whichever one has the focus.
            xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        }
        return false;
    });
}

QString ProgramOnDisplay::messageBox() {
    return findWindow([](const QString&, QSize size) {
        return size.width() > 1 && size.height() > 1 && size != QSize(640, 480);
    });
}

QString ProgramOnDisplay::firstWindowTitle() {
    const QString window = findWindow(
        [](const QString&, QSize size) { return size.width() > 1 && size.height() > 1; });
    return window.isEmpty() ? QString() : xdotool({QStringLiteral("getwindowname"), window});
}

// The questions that the program said it asked, in order.
std::vector<AskedQuestion> ProgramOnDisplay::askedQuestions() const {
    // "question: mode 1, tonic 60, answer 2, at 5000000000 ns" gives {1, 60, 2} at 5 s on the
    // steady clock. The closing " ns" keeps a line that is still being written from matching with
    // its time cut short.
    static const QRegularExpression line(
        QStringLiteral("question: mode (\\d+), tonic (\\d+), answer (\\d+), at (\\d+) ns"));
    std::vector<AskedQuestion> questions;
    for (auto it = line.globalMatch(errors()); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // On Linux the steady clock is shared by all processes, so this time can be compared with
        // times taken in the test, such as those given to MonitorRecorder::frameAt().
        questions.push_back({m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                             std::chrono::steady_clock::time_point(
                                 std::chrono::nanoseconds(m.captured(4).toLongLong()))});
    }
    return questions;
}

// Move and click are chained in one xdotool call, with the coordinates counted from the window's
// corner; button 1 is the left one.
void ProgramOnDisplay::clickAt(const QString& window, QPoint at) {
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
             QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("1")});
}

// The keys go out in one call, in order, to the window that holds the focus, so the focus has to
// be settled first.
void ProgramOnDisplay::typeKeys(const QString& window, const QStringList& keys) {
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    xdotool(QStringList{QStringLiteral("key")} + keys);
}

// Built on home_, so after shareHomeWith() it names the log in the shared home.
QString ProgramOnDisplay::logPath() const {
    return home_ + QStringLiteral("/Documents/Vantelis/Résultats.txt");
}

// Has to agree with the XDG_STATE_HOME that useHome() sets.
QString ProgramOnDisplay::journalFolder() const {
    return home_ + QStringLiteral("/.local/state/orbelune");
}
