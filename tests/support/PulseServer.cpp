#include "tests/support/PulseServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <chrono>

namespace {

constexpr const char* sinkName = "orbelune_private_sink";

// How long a server may take to start or stop on a loaded machine; the waits end as soon as it
// answers (or stops answering), so only a server that never does takes this long.
constexpr std::chrono::seconds patience(30);

// The server's own tools reach it through `socket`.
QProcessEnvironment environmentFor(const QString& runtime, const QString& socket) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime);
    environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket);
    // A server of the test's own touches no bus that another could share: the desktop's
    // session bus holds the name that a second server would claim in vain, and without a bus
    // address and with a display, libdbus launches one bus per display through X11 (dbus-x11),
    // where two test servers starting together claim the same name and one fails. No display,
    // and a bus address that nothing answers, in the server's own folder.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + runtime + QStringLiteral("/no-bus"));
    return environment;
}

bool run(const QString& program, const QStringList& arguments, const QString& runtime,
         const QString& socket, QByteArray* output = nullptr) {
    QProcess process;
    process.setProcessEnvironment(environmentFor(runtime, socket));
    process.start(program, arguments);
    const bool done =
        process.waitForFinished(static_cast<int>(std::chrono::milliseconds(patience).count())) &&
        process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (output)
        *output = process.readAllStandardOutput();
    return done;
}

} // namespace

QString PulseServer::runtime() const { return folder_.path() + QStringLiteral("/session/pulse"); }

QString PulseServer::setUpSocket() const { return folder_.path() + QStringLiteral("/set-up"); }

QString PulseServer::unavailable() {
    for (const char* tool : {"pulseaudio", "pactl"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QString::fromLatin1(tool) + QStringLiteral(" is not installed");
    return {};
}

PulseServer::PulseServer() : savedServer_(qgetenv("PULSE_SERVER")) {
    qputenv("PULSE_SERVER", ("unix:" + runtime() + "/native").toLocal8Bit());
}

PulseServer::~PulseServer() {
    kill();
    if (savedServer_.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", savedServer_);
}

bool PulseServer::start(bool withSink) {
    // The server is set up through a socket of the test's own, and opens the one that clients
    // look for only once its sink plays at a device's pace, as a desktop's server opens its
    // socket once its devices are up. An idle null sink plays only every 2 seconds: a stream
    // that met it in that first round was heard 2 s late for as long as it played.
    QStringList arguments{
        QStringLiteral("-D"),
        QStringLiteral("-n"),
        QStringLiteral("--daemonize=yes"),
        QStringLiteral("--exit-idle-time=-1"),
        QStringLiteral("--log-target=file:") + folder_.path() + QStringLiteral("/log"),
        QStringLiteral("--load=module-native-protocol-unix socket=") + setUpSocket()};
    if (withSink)
        arguments << QStringLiteral("--load=module-null-sink sink_name=%1").arg(sinkName);
    // The daemon's parent returns once the daemon is up, or has failed (its log says why).
    if (!run(QStringLiteral("pulseaudio"), arguments, runtime(), setUpSocket()))
        return false;
    if (!until([this] { return pactl({QStringLiteral("info")}); }))
        return false;
    if (withSink && !(pactl({QStringLiteral("set-default-sink"), QString::fromLatin1(sinkName)}) &&
                      keepAwake()))
        return false;
    return pactl({QStringLiteral("load-module"), QStringLiteral("module-native-protocol-unix"),
                  QStringLiteral("socket=") + runtime() + QStringLiteral("/native")});
}

bool PulseServer::until(const std::function<bool()>& answered) {
    QElapsedTimer waited;
    waited.start();
    while (!answered()) {
        if (waited.elapsed() > std::chrono::milliseconds(patience).count())
            return false;
        QThread::msleep(50);
    }
    return true;
}

// An idle null sink plays and records only every 2 seconds; a stream of silence keeps it at
// the pace of a real device, once its first 2-second round is over.
bool PulseServer::keepAwake() {
    keepAwake_.setProcessEnvironment(environmentFor(runtime(), setUpSocket()));
    keepAwake_.start(QStringLiteral("pacat"),
                     {QStringLiteral("--playback"), QStringLiteral("--raw"),
                      QStringLiteral("--latency-msec=20"), QStringLiteral("/dev/zero")});
    if (!keepAwake_.waitForStarted(5000))
        return false;
    static const QRegularExpression latency(QStringLiteral("Sink Latency: (\\d+) usec"));
    return until([this] {
        const QRegularExpressionMatch m =
            latency.match(pactlOutput({QStringLiteral("list"), QStringLiteral("sink-inputs")}));
        return m.hasMatch() && m.captured(1).toLongLong() < 100000;
    });
}

void PulseServer::kill() {
    if (keepAwake_.state() != QProcess::NotRunning) {
        keepAwake_.kill();
        keepAwake_.waitForFinished(5000);
    }
    run(QStringLiteral("pulseaudio"), {QStringLiteral("--kill")}, runtime(), setUpSocket());
    // The server is gone once its socket no longer answers.
    until([this] { return !pactl({QStringLiteral("info")}); });
}

bool PulseServer::addSink() {
    return pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                  QStringLiteral("sink_name=%1").arg(sinkName)}) &&
           pactl({QStringLiteral("set-default-sink"), QString::fromLatin1(sinkName)}) &&
           keepAwake();
}

bool PulseServer::pactl(const QStringList& arguments) const {
    return run(QStringLiteral("pactl"), arguments, runtime(), setUpSocket());
}

QString PulseServer::pactlOutput(const QStringList& arguments) const {
    QByteArray output;
    run(QStringLiteral("pactl"), arguments, runtime(), setUpSocket(), &output);
    return QString::fromUtf8(output);
}
