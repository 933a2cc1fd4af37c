#pragma once

#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The real program on the test command's virtual display (DISPLAY), with a home folder of its
// own so that its results log and its series' journals never reach the user's folders, driven
// with xdotool as a user would drive it.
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
    // Runs in the home folder of the other program, as the same user's next program would;
    // before start().
    void shareHomeWith(const ProgramOnDisplay& other);
    // What the program has written on standard error so far.
    QString errors() const;
    // The program's 640 x 480 main window, waiting up to 30 s for it; any other window it
    // shows first (the no-instrument box) is answered with Return. Empty when none comes.
    QString mainWindow();
    // Clicks at a point of the main window's client area with the real pointer.
    void clickAt(const QString& window, QPoint at);

    // Where the program writes its results log.
    QString logPath() const;
    // Where the program keeps the journals of its running series.
    QString journalFolder() const;
    bool sawMessageBox() const { return sawMessageBox_; }

    QProcess program;

private:
    void useHome(const QString& home);

    QTemporaryDir own_;
    QString home_;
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
