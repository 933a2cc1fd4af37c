// Start-up time and peak memory of the real program on a virtual display; a measurement, not a
// pass/fail test. For each run: the time from starting the process to the window first painted
// (the window's golden background seen on the screen), then its peak resident memory once the
// window is up and again after one question has been asked and played.
//     xvfb-run -a -s "-screen 0 1024x768x24" build/bin/window_start_bench [RUNS [PROGRAM]]
// On a machine without a sound output the program first shows that no MIDI instrument was
// found; the bench presses OK at once, and such runs are marked, their time including the box.
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QColor golden(254, 208, 101);
// A point of the window's bare background, in the window's coordinates.
const QPoint background(450, 60);

QString xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(10000);
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

// A figure of /proc/PID/status, in kibibytes.
long statusKiB(qint64 pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    return -1;
}

struct Run {
    double paintedMs = -1;
    long peakAtStartKiB = -1;
    long peakAfterQuestionKiB = -1;
    bool box = false;
};

Run measure(const QString& program, QScreen* screen) {
    Run run;
    QTemporaryDir home;
    QDir().mkpath(home.path() + "/Documents");
    QDir().mkpath(home.path() + "/.config");
    QFile dirs(home.path() + "/.config/user-dirs.dirs");
    if (dirs.open(QIODevice::WriteOnly))
        dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
    dirs.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    environment.remove("QT_QPA_PLATFORM");

    const QRect area = screen->geometry();
    const QPoint origin(area.x() + (area.width() - 640) / 2, area.y() + (area.height() - 480) / 2);
    const QPoint probe = origin + background;

    QProcess orbelune;
    orbelune.setProcessEnvironment(environment);
    orbelune.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    orbelune.start(program, {});
    if (!orbelune.waitForStarted(10000))
        return run;
    const QString pid = QString::number(orbelune.processId());

    qint64 nextBoxCheck = 50;
    while (clock.elapsed() < 30000 && orbelune.state() == QProcess::Running) {
        const QImage pixel = screen->grabWindow(0, probe.x(), probe.y(), 1, 1).toImage();
        if (!pixel.isNull() && pixel.pixelColor(0, 0) == golden) {
            run.paintedMs = clock.nsecsElapsed() / 1e6;
            break;
        }
        if (clock.elapsed() >= nextBoxCheck) {
            nextBoxCheck = clock.elapsed() + 50;
            for (const QString& w :
                 xdotool({"search", "--onlyvisible", "--pid", pid}).split('\n')) {
                const QString shape = xdotool({"getwindowgeometry", "--shell", w});
                if (!w.isEmpty() && !shape.contains("WIDTH=640") && !shape.contains("WIDTH=1\n") &&
                    shape.contains("WIDTH=")) {
                    run.box = true;
                    xdotool({"windowfocus", "--sync", w});
                    xdotool({"key", "Return"});
                }
            }
        }
        QThread::usleep(500);
    }
    if (run.paintedMs < 0) {
        orbelune.kill();
        orbelune.waitForFinished();
        return run;
    }
    QThread::msleep(500);
    run.peakAtStartKiB = statusKiB(orbelune.processId(), "VmHWM:");

    QString window;
    for (const QString& w : xdotool({"search", "--onlyvisible", "--pid", pid}).split('\n'))
        if (xdotool({"getwindowgeometry", "--shell", w}).contains("WIDTH=640"))
            window = w;
    const auto click = [&](int x, int y) {
        xdotool({"mousemove", "--window", window, QString::number(x), QString::number(y), "click",
                 "1"});
    };
    click(212, 408); // BitBtn1: a question and its 4.5-second cadence
    QThread::msleep(5500);
    run.peakAfterQuestionKiB = statusKiB(orbelune.processId(), "VmHWM:");
    click(620, 20); // BitBtn5: saves in the temporary home and ends the program
    if (!orbelune.waitForFinished(20000)) {
        orbelune.kill();
        orbelune.waitForFinished();
    }
    return run;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr,
                     "window_start_bench: needs a display; run it with xvfb-run -a -s "
                     "\"-screen 0 1024x768x24\" %s\n",
                     argv[0]);
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString program =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(ORBELUNE_PROGRAM);

    std::vector<double> times;
    std::printf("run  first painted (ms)  peak memory at start (MiB)  after a question (MiB)\n");
    for (int k = 1; k <= runs; ++k) {
        const Run run = measure(program, QGuiApplication::primaryScreen());
        if (run.paintedMs < 0) {
            std::printf("%3d  the window was not painted\n", k);
            continue;
        }
        times.push_back(run.paintedMs);
        std::printf("%3d  %19.1f  %26.1f  %22.1f%s\n", k, run.paintedMs,
                    run.peakAtStartKiB / 1024.0, run.peakAfterQuestionKiB / 1024.0,
                    run.box ? "  (no-instrument box shown and pressed)" : "");
    }
    if (times.empty())
        return 1;
    std::sort(times.begin(), times.end());
    std::printf("median time to the window first painted: %.1f ms\n", times[times.size() / 2]);
    return 0;
}
