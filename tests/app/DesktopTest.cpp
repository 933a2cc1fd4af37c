// The real program among the desktop's other windows, on the virtual display that the test
// command starts: one program per session, which a second start brings forward; a socket left by
// a crashed program; the program's icon on its windows; the line that says why there is no
// sound.
#include "tests/support/ProgramStart.h"
#include "tools/harness/ProgramOnDisplay.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <functional>

namespace {

// The display's top-level windows, the topmost first, as xdotool names them.
QStringList windowsTopFirst() {
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"),
                   {QStringLiteral("-root"), QStringLiteral("-children")});
    xwininfo.waitForFinished(10000);
    QStringList windows;
    for (const QString& line :
         QString::fromLocal8Bit(xwininfo.readAllStandardOutput()).split(u'\n')) {
        const QString id = line.trimmed().section(u' ', 0, 0);
        bool hex = false;
        const qulonglong number = id.toULongLong(&hex, 16);
        if (hex && id.startsWith(u"0x"))
            windows << QString::number(number);
    }
    return windows;
}

bool above(const QString& upper, const QString& lower) {
    const QStringList windows = windowsTopFirst();
    return windows.contains(upper) && windows.contains(lower) &&
           windows.indexOf(upper) < windows.indexOf(lower);
}

// Waits up to 10 s for the condition; the X server takes the requests in its own time.
bool eventually(const std::function<bool()>& condition) {
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > 10000)
            return false;
        QThread::msleep(100);
    }
    return true;
}

// The sockets in the session's folder.
QStringList sockets(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("orbelune-*")}, QDir::System | QDir::Files);
}

// The entries of the root of the file system and, in its hidden folders, every entry at any
// depth: where a library writes when HOME names the root (".config/pulse",
// ".dbus/session-bus", ".cache/fontconfig").
QStringList rootEntries() {
    QStringList entries;
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QFileInfo& entry : QDir(QStringLiteral("/")).entryInfoList(all)) {
        entries << entry.filePath();
        if (!entry.fileName().startsWith(u'.') || !entry.isDir() || entry.isSymLink())
            continue;
        QDirIterator inside(entry.filePath(), all, QDirIterator::Subdirectories);
        while (inside.hasNext())
            entries << inside.next();
    }
    entries.sort();
    return entries;
}

// The folders that libpulse makes in the temporary folder for a runtime folder kept in the home.
QStringList pulseTemporaryFolders() {
    return QDir::temp().entryList({QStringLiteral("pulse-*")}, QDir::Dirs | QDir::Hidden);
}

bool hasTheProgramsIcon(const QString& window) {
    return xprop(window, QStringLiteral("_NET_WM_ICON")).contains(u"Icon (32 x 32)");
}

class Desktop : public testing::Test {
protected:
    void SetUp() override {
        if (const QString why = ProgramOnDisplay::unavailable(
                {QStringLiteral("xdotool"), QStringLiteral("xwininfo"), QStringLiteral("xprop")});
            !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }
};

} // namespace

// orbelune --progression, with the exercise open in the session, shows the exercise's own
// progression window (whose replays never sound beside its cadences) and ends with status 0
// before it opens any sound.
TEST_F(Desktop, theProgressionAskedBesideTheExerciseIsTheExercisesOwn) {
    ProgramOnDisplay exercise;
    ASSERT_TRUE(exercise.start());
    ASSERT_FALSE(exercise.mainWindow().isEmpty()) << "the window did not appear";

    ProgramOnDisplay progression;
    progression.joinSessionOf(exercise);
    progression.setEnvironment(QStringLiteral("QT_LOGGING_RULES"),
                               QStringLiteral("orbelune.*.debug=true"));
    ASSERT_TRUE(progression.start({QStringLiteral("--progression")}));
    ASSERT_TRUE(progression.program.waitForFinished(30000)) << "the start did not end";
    EXPECT_EQ(progression.program.exitCode(), 0) << progression.errors().toStdString();
    EXPECT_FALSE(progression.errors().contains(QStringLiteral("orbelune.audio")))
        << "it began its own sound: " << progression.errors().toStdString();
    const auto exercisesProgression = [&] {
        const QStringList windows =
            xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--pid"), QString::number(exercise.program.processId())})
                .split(u'\n', Qt::SkipEmptyParts);
        return std::any_of(windows.begin(), windows.end(), [](const QString& window) {
            return xdotool({QStringLiteral("getwindowname"), window})
                .contains(QStringLiteral("Progression"));
        });
    };
    EXPECT_TRUE(eventually(exercisesProgression)) << "the exercise shows no progression window";
}

// A second start in the session brings the open window above the others and gives it the focus,
// then ends with status 0 before it opens any sound; --new-instance opens a window all the same.
TEST_F(Desktop, aSecondStartBringsTheOpenWindowForward) {
    ProgramOnDisplay first;
    ASSERT_TRUE(first.start());
    const QString firstWindow = first.mainWindow();
    ASSERT_FALSE(firstWindow.isEmpty()) << "the first window did not appear";

    ProgramOnDisplay another;
    another.joinSessionOf(first);
    ASSERT_TRUE(another.start({QStringLiteral("--new-instance")}));
    const QString anotherWindow = another.mainWindow();
    ASSERT_FALSE(anotherWindow.isEmpty()) << "--new-instance opened no window";
    ASSERT_NE(anotherWindow, firstWindow);
    ASSERT_TRUE(eventually([&] { return above(anotherWindow, firstWindow); }))
        << "the new window does not lie above the first";

    ProgramOnDisplay second;
    second.joinSessionOf(first);
    second.setEnvironment(QStringLiteral("QT_LOGGING_RULES"),
                          QStringLiteral("orbelune.*.debug=true"));
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.program.waitForFinished(30000)) << "the second start did not end";
    EXPECT_EQ(second.program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.program.exitCode(), 0) << second.errors().toStdString();
    EXPECT_FALSE(second.errors().contains(QStringLiteral("orbelune.audio")))
        << "the second start began its sound: " << second.errors().toStdString();
    EXPECT_TRUE(eventually([&] { return above(firstWindow, anotherWindow); }))
        << "the first window was not brought above the other";
    EXPECT_TRUE(eventually([&] {
        return xdotool({QStringLiteral("getwindowfocus")}) == firstWindow;
    })) << "the first window has not the focus";
    EXPECT_EQ(first.program.state(), QProcess::Running);
    EXPECT_EQ(another.program.state(), QProcess::Running);

    // Asked for a drill, a second start says that the open window keeps its own.
    ProgramOnDisplay drill;
    drill.joinSessionOf(first);
    ASSERT_TRUE(drill.start({QStringLiteral("--exercice"), QStringLiteral("directs")}));
    ASSERT_TRUE(drill.program.waitForFinished(30000)) << "the start with a drill did not end";
    EXPECT_EQ(drill.program.exitCode(), 0) << drill.errors().toStdString();
    EXPECT_TRUE(drill.errors().contains(QStringLiteral("sa fenêtre garde son exercice")))
        << drill.errors().toStdString();
    EXPECT_EQ(first.program.state(), QProcess::Running);
}

// A program killed on the spot leaves its socket behind; the next start takes it over and opens
// its window.
TEST_F(Desktop, aSocketLeftByACrashedProgramDoesNotStopTheNextStart) {
    ProgramOnDisplay crashed;
    ASSERT_TRUE(crashed.start());
    ASSERT_FALSE(crashed.mainWindow().isEmpty()) << "the first window did not appear";
    crashed.program.kill();
    ASSERT_TRUE(crashed.program.waitForFinished(10000));
    ASSERT_EQ(sockets(crashed.runtimeFolder()).size(), 1) << "no socket left behind";

    ProgramOnDisplay next;
    next.joinSessionOf(crashed);
    ASSERT_TRUE(next.start());
    EXPECT_FALSE(next.mainWindow().isEmpty())
        << "no window after a crash: " << next.errors().toStdString();
    EXPECT_EQ(next.program.state(), QProcess::Running);

    // The socket is the new program's now: a start after it comes to it.
    ProgramOnDisplay later;
    later.joinSessionOf(crashed);
    ASSERT_TRUE(later.start());
    ASSERT_TRUE(later.program.waitForFinished(30000));
    EXPECT_EQ(later.program.exitCode(), 0) << later.errors().toStdString();
}

// Without any sound output: before the window, the no-instrument box, with the program's icon,
// and one line on standard error that says why and what to do; then the window, with its icon.
TEST_F(Desktop, withoutSoundTheBoxAndTheWindowCarryTheIconAndALineSaysWhy) {
    QTemporaryDir alsa;
    ProgramOnDisplay orbelune;
    ASSERT_TRUE(withoutSound(orbelune, alsa));
    ASSERT_TRUE(orbelune.start());
    const QString box = orbelune.messageBox();
    ASSERT_FALSE(box.isEmpty()) << "no box: " << orbelune.errors().toStdString();
    EXPECT_EQ(xdotool({QStringLiteral("getwindowname"), box}), QStringLiteral("Orbelune"));
    EXPECT_TRUE(hasTheProgramsIcon(box))
        << xprop(box, QStringLiteral("_NET_WM_ICON")).left(200).toStdString();

    const QString errors = orbelune.errors();
    EXPECT_EQ(errors.count(u'\n'), 1) << errors.toStdString();
    for (const char* part : {"orbelune : pas de son, aucune sortie MIDI ne s'ouvre (FluidSynth : ",
                             "aucun serveur audio ne répond", "Démarrez le serveur audio",
                             "installez une SoundFont", "--midi-output NOM"})
        EXPECT_TRUE(errors.contains(QString::fromUtf8(part)))
            << part << " in " << errors.toStdString();

    const QString window = orbelune.mainWindow(); // presses OK
    ASSERT_FALSE(window.isEmpty()) << "the main window did not appear";
    EXPECT_TRUE(hasTheProgramsIcon(window));
}

// HOME=/, with neither a runtime folder nor a session bus, as in a service's or a cron job's
// environment (and as root here, who may write at the root): the window opens and a question
// is asked, and nothing appears at the root of the file system, neither from the program nor
// from the libraries it starts (libpulse's .config/pulse/, dbus-launch's .dbus/session-bus/ for
// the display), nor a folder of libpulse's in /tmp.
TEST_F(Desktop, withoutAUsableHomeNothingAppearsAtTheRootOfTheFileSystem) {
    const QStringList before = rootEntries();
    const QStringList pulseBefore = pulseTemporaryFolders();
    ProgramOnDisplay orbelune;
    orbelune.setEnvironment(QStringLiteral("HOME"), QStringLiteral("/"));
    for (const char* name :
         {"XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "PULSE_RUNTIME_PATH", "PULSE_SERVER",
          "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        orbelune.unsetEnvironment(QString::fromLatin1(name));
    ASSERT_TRUE(orbelune.start());
    const QString window = orbelune.mainWindow(); // presses OK in the no-instrument box
    ASSERT_FALSE(window.isEmpty()) << orbelune.errors().toStdString();
    orbelune.typeKeys(window, {QStringLiteral("n")});
    // Long enough for the stream's second try and the toolkit's accessibility to reach the bus.
    QThread::msleep(3000);
    orbelune.program.terminate();
    ASSERT_TRUE(orbelune.program.waitForFinished(20000));

    EXPECT_EQ(rootEntries(), before);
    EXPECT_EQ(pulseTemporaryFolders(), pulseBefore);
}
