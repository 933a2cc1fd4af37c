#pragma once

#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <vector>

// A question the program asked, as it says on its exercise logging category
// (QT_LOGGING_RULES="orbelune.exercise.debug=true").
struct AskedQuestion {
    int mode, tonic, answer;
    // When it began to ask it, on the machine's steady clock.
    std::chrono::steady_clock::time_point at;
};

// The real program on the test command's virtual display (DISPLAY), with a home folder of its
// own (its documents, data and state folders in it) so that its results log, its history and
// its series' journals never reach the user's own, and a runtime folder of its own so that it is
// alone in its session (a program started in the same session would bring this one forward and
// end), driven with xdotool as a user would drive it.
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
    // Removes a variable from the program's environment, before start().
    void unsetEnvironment(const QString& name);
    // Runs in the home folder of the other program, as the same user's next program would;
    // before start().
    void shareHomeWith(const ProgramOnDisplay& other);
    // Puts the program in the session of one started before, before start().
    void joinSessionOf(const ProgramOnDisplay& running);
    // The folder of the program's session, where it keeps its socket.
    QString runtimeFolder() const { return runtime_; }
    // What the program has written on standard error so far.
    QString errors() const;
    // The questions it said it asked, in order.
    std::vector<AskedQuestion> askedQuestions() const;
    // The program's 640 x 480 main window, waiting up to 30 s for it; any other window it
    // shows first (the no-instrument box) is answered with Return. Empty when none comes.
    QString mainWindow();
    // The title of the first window the program shows, waiting up to 30 s; empty when none
    // comes.
    QString firstWindowTitle();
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
    // Where the program keeps the journals of its running series.
    QString journalFolder() const;
    bool sawMessageBox() const { return sawMessageBox_; }

    QProcess program;

private:
    // The first of the program's visible windows that `wanted` accepts, waiting up to 30 s.
    QString findWindow(const std::function<bool(const QString& window, QSize size)>& wanted);
    // Prints the program's standard error and its threads' stacks, for a test that waited in
    // vain.
    void reportStuck() const;
    void useHome(const QString& home);

    QTemporaryDir own_;
    QString home_;
    QString runtime_;
    bool sawMessageBox_ = false;
};

// How the program ended when run without any display.
struct FinishedRun {
    bool finished = false;
    int status = -1;
    QString out, err;
};
// With `environment`, these variables set besides.
FinishedRun runWithoutDisplay(const QStringList& arguments,
                              const QProcessEnvironment& environment = {});

// Runs xdotool and gives its standard output; empty when it fails.
QString xdotool(const QStringList& arguments);
// A property of a window as xprop shows it ("_NET_WM_ICON(CARDINAL) = ..."); empty when xprop
// fails.
QString xprop(const QString& window, const QString& property);
