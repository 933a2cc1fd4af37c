// Start-up time and peak memory of the real program against a bare Qt Widgets window, measured
// in one run with the same harness; a measurement, not a pass/fail test. Runs alternate: the
// bare window, the bare window with one line of text, then the program with each SoundFont
// given. For each run: the time from starting the process to its window mapped (the X server's
// notice that a 640 × 480 window appeared on the root window), to the window first painted (its
// golden background seen on the screen), the peak resident memory once the sound has had 2 s
// to get ready (at the window), and again once a first cadence has sounded: the question button
// clicked (xdotool), 6 s later; the bare windows are clicked at the same place, which does
// nothing. The figures are medians, given as a ratio to the bare window (time) and as a
// difference (memory).
//     bash scripts/virtual-desktop build/bin/startup_bench [RUNS [SOUNDFONT|PROGRAM...]]
// On two cores, as a small machine has them:
//     bash scripts/virtual-desktop taskset -c 0,1 build/bin/startup_bench [RUNS [...]]
// Without a SoundFont, the system's General MIDI SoundFont. A program given (any executable
// file) is measured beside, without arguments: what a change would gain, tried out first.
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const QColor golden(254, 208, 101);
// A point of the window's bare background, in the window's coordinates.
const QPoint background(450, 60);
// The middle of the question button (BitBtn1), in the window's coordinates.
const QPoint questionButton(212, 408);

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

// The X server's notices of the windows mapped on the screen, read on a connection of our own.
class MapNotices {
public:
    MapNotices() : x_(xcb_connect(nullptr, nullptr)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(x_, root, XCB_CW_EVENT_MASK, &mask);
        // A round trip: the selection holds before the program starts.
        std::free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr));
    }
    ~MapNotices() { xcb_disconnect(x_); }
    MapNotices(const MapNotices&) = delete;
    MapNotices& operator=(const MapNotices&) = delete;

    // Whether a window of that size was mapped since the last call, waiting up to waitMs for it.
    bool windowMapped(int width, int height, int waitMs) {
        if (readMapped(width, height))
            return true;
        pollfd connection{xcb_get_file_descriptor(x_), POLLIN, 0};
        return poll(&connection, 1, waitMs) > 0 && readMapped(width, height);
    }

private:
    bool readMapped(int width, int height) {
        bool seen = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(x_)) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                xcb_get_geometry_reply_t* geometry =
                    xcb_get_geometry_reply(x_, xcb_get_geometry(x_, map->window), nullptr);
                seen = seen || (geometry && geometry->width == width && geometry->height == height);
                std::free(geometry);
            }
            std::free(event);
        }
        return seen;
    }

    xcb_connection_t* x_;
};

struct Run {
    double mappedMs = -1;
    double paintedMs = -1;
    double peakMiB = -1;
    double cadencePeakMiB = -1;
};

Run measure(const QString& program, const QStringList& arguments, QScreen* screen) {
    Run run;
    QTemporaryDir home;
    QDir().mkpath(home.path() + "/Documents");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    environment.insert("XDG_DATA_HOME", home.path() + "/.local/share");
    environment.remove("QT_QPA_PLATFORM");

    const QRect area = screen->geometry();
    const QPoint origin(area.x() + (area.width() - 640) / 2, area.y() + (area.height() - 480) / 2);
    const QPoint probe = origin + background;

    MapNotices notices;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return run;
    while (clock.elapsed() < 30000 && process.state() == QProcess::Running) {
        if (run.mappedMs < 0) {
            // Nothing shows before the window is mapped: the server's notice is awaited without
            // grabbing the screen, which would load the machine that the program starts on.
            if (notices.windowMapped(640, 480, 20))
                run.mappedMs = clock.nsecsElapsed() / 1e6;
            continue;
        }
        const QImage pixel = screen->grabWindow(0, probe.x(), probe.y(), 1, 1).toImage();
        if (!pixel.isNull() && pixel.pixelColor(0, 0) == golden) {
            run.paintedMs = clock.nsecsElapsed() / 1e6;
            break;
        }
        QThread::usleep(500);
    }
    if (run.paintedMs >= 0) {
        QThread::msleep(2000);
        run.peakMiB = statusKiB(process.processId(), "VmHWM:") / 1024.0;
        const QPoint click = origin + questionButton;
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QString::number(click.x()),
                           QString::number(click.y()), QStringLiteral("click"),
                           QStringLiteral("1")});
        QThread::msleep(6000);
        run.cadencePeakMiB = statusKiB(process.processId(), "VmHWM:") / 1024.0;
    }
    process.kill();
    process.waitForFinished();
    return run;
}

double median(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Subject {
    QString name;
    QString program;
    QStringList arguments;
    std::vector<double> mapped, painted, peaks, cadencePeaks;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr,
                     "startup_bench: needs a display; run it with "
                     "bash scripts/virtual-desktop %s\n",
                     argv[0]);
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    std::vector<Subject> subjects{
        {"bare Qt window", QStringLiteral(BARE_WINDOW), {}, {}, {}, {}, {}},
        {"bare + one line", QStringLiteral(BARE_WINDOW), {"--one-line"}, {}, {}, {}, {}}};
    for (int k = 2; k < argc; ++k) {
        const QFileInfo given(QString::fromLocal8Bit(argv[k]));
        if (given.isExecutable())
            subjects.push_back({given.fileName(), given.absoluteFilePath(), {}, {}, {}, {}, {}});
        else
            subjects.push_back({given.fileName(),
                                QStringLiteral(ORBELUNE_PROGRAM),
                                {"--soundfont", given.filePath()},
                                {},
                                {},
                                {},
                                {}});
    }
    if (subjects.size() == 2)
        subjects.push_back({"orbelune", QStringLiteral(ORBELUNE_PROGRAM), {}, {}, {}, {}, {}});

    // One warm-up of each, so that no run pays for the first reading of the files.
    for (Subject& s : subjects)
        measure(s.program, s.arguments, QGuiApplication::primaryScreen());
    for (int k = 0; k < runs; ++k)
        for (Subject& s : subjects) {
            const Run run = measure(s.program, s.arguments, QGuiApplication::primaryScreen());
            if (run.paintedMs < 0) {
                std::printf("%s: the window was not painted\n", qPrintable(s.name));
                continue;
            }
            s.mapped.push_back(run.mappedMs);
            s.painted.push_back(run.paintedMs);
            s.peaks.push_back(run.peakMiB);
            s.cadencePeaks.push_back(run.cadencePeakMiB);
        }

    const double bareMapped = median(subjects[0].mapped);
    const double barePainted = median(subjects[0].painted);
    const double bareMemory = median(subjects[0].peaks);
    const double bareCadenceMemory = median(subjects[0].cadencePeaks);
    const double lineMapped = median(subjects[1].mapped);
    const double linePainted = median(subjects[1].painted);
    std::printf("%d runs each, alternated; medians; ratios to the bare window, and (÷ line) to "
                "the bare window with one line of text\n",
                runs);
    std::printf("%-20s %11s %6s %7s %12s %6s %7s %10s %6s %13s %6s\n", "", "mapped (ms)", "ratio",
                "÷ line", "painted (ms)", "ratio", "÷ line", "peak (MiB)", "+ MiB", "cadence (MiB)",
                "+ MiB");
    for (const Subject& s : subjects) {
        const double mapped = median(s.mapped), painted = median(s.painted);
        const double memory = median(s.peaks), cadenceMemory = median(s.cadencePeaks);
        std::printf("%-20s %11.1f %6.2f %7.2f %12.1f %6.2f %7.2f %10.1f %6.1f %13.1f %6.1f\n",
                    qPrintable(s.name), mapped, mapped / bareMapped, mapped / lineMapped, painted,
                    painted / barePainted, painted / linePainted, memory, memory - bareMemory,
                    cadenceMemory, cadenceMemory - bareCadenceMemory);
    }
    return 0;
}
