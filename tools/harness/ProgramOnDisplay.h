#pragma once

#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The real program on the test command's virtual display (DISPLAY), with a home folder of its
// own so that its results log never reaches the user's documents, and a runtime folder of its
// own so that it is alone in its session (a program started in the same session would bring
// this one forward and end), driven with xdotool as a user would drive it.
class ProgramOnDisplay {
public:
    // Why the program cannot be driven here (no display, a missing tool), or empty.
    static QString unavailable(const QStringList& tools = {QStringLiteral("xdotool")});

    ProgramOnDisplay();
    ~ProgramOnDisplay();
    ProgramOnDisplay(const ProgramOnDisplay&) = delete;
    ProgramOnDisplay& operator=(const ProgramOnDisplay&) = delete;

    // Starts it with these arguments; what it writes on standard error is kept (errors()).
    bool start(const QStringList& arguments = {});
    // Sets a variable of the program's environment, before start().
    void setEnvironment(const QString& name, const QString& value);
    // Puts the program in the session of one started before, before start().
    void joinSessionOf(const ProgramOnDisplay& running);
    // The folder of the program's session, where it keeps its socket.
    QString runtimeFolder() const { return runtime_; }
    // What the program has written on standard error so far.
    QString errors() const;
    // The program's 640 x 480 main window, waiting up to 30 s for it; any other window it
    // shows first (the no-instrument box) is answered with Return. Empty when none comes.
    QString mainWindow();
    // The first window the program shows that is not its main window (a message box), waiting
    // up to 30 s, and left as it is. Empty when none comes.
    QString messageBox();
    // Clicks at a point of the main window's client area with the real pointer.
    void clickAt(const QString& window, QPoint at);
    // Gives the window the keyboard's focus and types these keys (xdotool's key names: "n",
    // "1", "KP_1", "Return").
    void typeKeys(const QString& window, const QStringList& keys);

    // Where the program writes its results log.
    QString logPath() const;
    bool sawMessageBox() const { return sawMessageBox_; }

    QProcess program;

private:
    // The program's main window (640 x 480), or its first other window, waiting up to 30 s; on
    // the way to the main window the other windows are answered with Return.
    QString waitForWindow(bool mainWindow);

    QTemporaryDir home_;
    QString runtime_;
    bool sawMessageBox_ = false;
};

// How the program ended when run without any display.
struct FinishedRun {
    bool finished = false;
    int status = -1;
    QString out, err;
};
FinishedRun runWithoutDisplay(const QStringList& arguments);

// Runs xdotool and gives its standard output; empty when it fails.
QString xdotool(const QStringList& arguments);
// A property of a window as xprop shows it ("_NET_WM_ICON(CARDINAL) = ..."); empty when xprop
// fails.
QString xprop(const QString& window, const QString& property);
