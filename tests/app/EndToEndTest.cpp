// The real program on the virtual display that the test command starts (DISPLAY), driven with a
// real input tool: a new question, a degree button, the close button; the series' line must be
// in the results log. Without a sound output the program first shows that no MIDI instrument
// was found, and the test presses OK. The results log goes to a temporary home folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace {

// Runs xdotool and gives its standard output; empty when it fails.
QString xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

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

// Clicks at a place of the window's client area with the real pointer.
void clickAt(const QString& window, QPoint at) {
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
             QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("1")});
}

QPoint centreOf(QRect control) { return control.center(); }

} // namespace

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no DISPLAY: the test command runs this on a virtual display";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
        ASSERT_TRUE(home.isValid());
        // The results log goes to the documents folder of a home of our own.
        const QString documents = home.path() + QStringLiteral("/Documents");
        ASSERT_TRUE(QDir().mkpath(documents));
        ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/.config")));
        QFile dirs(home.path() + QStringLiteral("/.config/user-dirs.dirs"));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
        dirs.close();
        logPath = documents + QStringLiteral("/Vantelis/Résultats.txt");

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + "/.config");
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
    }

    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    // Waits for the main window (640 x 480), pressing OK on the no-instrument box on the way.
    QString mainWindow() {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000 && program.state() == QProcess::Running) {
            const QStringList windows =
                xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--pid"), QString::number(program.processId())})
                    .split(u'\n', Qt::SkipEmptyParts);
            for (const QString& window : windows) {
                const QSize size = windowSize(window);
                if (size == QSize(640, 480))
                    return window;
                if (size.width() > 1 && size.height() > 1) {
                    sawMessageBox = true;
                    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
                    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
                }
            }
            QThread::msleep(100);
        }
        return {};
    }

    QTemporaryDir home;
    QString logPath;
    QProcess program;
    bool sawMessageBox = false;
};

TEST_F(EndToEnd, aQuestionAnsweredThenClosedWritesTheSeriesLine) {
    program.start(QStringLiteral(ORBELUNE_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const QString window = mainWindow();
    ASSERT_FALSE(window.isEmpty()) << "the main window did not appear";
    QThread::msleep(500); // let it settle after being mapped

    // The clicks made while the cadence sounds wait in the window's queue.
    clickAt(window, centreOf({179, 375, 66, 66})); // BitBtn1: a new question
    clickAt(window, centreOf({229, 134, 66, 66})); // Button4: an answer, right or wrong
    clickAt(window, centreOf({608, 8, 25, 25}));   // BitBtn5: save the series and close

    ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << "no results log at " << logPath.toStdString();
    const QString text = QString::fromLatin1(log.readAll());
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3) << text.toStdString(); // the header, the line, nothing after
    EXPECT_EQ(lines[0], QStringLiteral("Résultat des tests"));
    EXPECT_TRUE(
        lines[1].contains(QStringLiteral(" Orbelune , Accords fondamentaux, Questions: 1,")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].isEmpty());
    RecordProperty("noInstrumentBox", sawMessageBox ? "shown" : "not shown");
}
