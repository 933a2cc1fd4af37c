#include "tests/support/PulseServer.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

namespace {

constexpr const char* sinkName = "orbelune_private_sink";

QProcessEnvironment environmentFor(const QString& runtime) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime);
    environment.insert(QStringLiteral("PULSE_SERVER"),
                       QStringLiteral("unix:") + runtime + QStringLiteral("/native"));
    // A server of the test's own stays off the session bus, where the desktop's server holds
    // the name that a second one would claim in vain.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return environment;
}

bool run(const QString& program, const QStringList& arguments, const QString& runtime,
         QByteArray* output = nullptr) {
    QProcess process;
    process.setProcessEnvironment(environmentFor(runtime));
    process.start(program, arguments);
    const bool done = process.waitForFinished(10000) &&
                      process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (output)
        *output = process.readAllStandardOutput();
    return done;
}

} // namespace

QString PulseServer::unavailable() {
    for (const char* tool : {"pulseaudio", "pactl"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QString::fromLatin1(tool) + QStringLiteral(" is not installed");
    return {};
}

PulseServer::PulseServer() : savedServer_(qgetenv("PULSE_SERVER")) {
    qputenv("PULSE_SERVER", ("unix:" + folder_.path() + "/native").toLocal8Bit());
}

PulseServer::~PulseServer() {
    kill();
    if (savedServer_.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", savedServer_);
}

bool PulseServer::start(bool withSink) {
    QStringList arguments{QStringLiteral("-D"),
                          QStringLiteral("-n"),
                          QStringLiteral("--daemonize=yes"),
                          QStringLiteral("--exit-idle-time=-1"),
                          QStringLiteral("--log-target=file:") + folder_.path() +
                              QStringLiteral("/log"),
                          QStringLiteral("--load=module-native-protocol-unix socket=") +
                              folder_.path() + QStringLiteral("/native")};
    if (withSink)
        arguments << QStringLiteral("--load=module-null-sink sink_name=%1").arg(sinkName);
    if (!run(QStringLiteral("pulseaudio"), arguments, folder_.path()))
        return false;
    for (int k = 0; k < 50; ++k) {
        if (pactl({QStringLiteral("info")}))
            return !withSink ||
                   (pactl({QStringLiteral("set-default-sink"), QString::fromLatin1(sinkName)}) &&
                    keepAwake());
        QThread::msleep(100);
    }
    return false;
}

// An idle null sink plays and records only every 2 seconds; a stream of silence keeps it at
// the pace of a real device, once its first 2-second round is over.
bool PulseServer::keepAwake() {
    keepAwake_.setProcessEnvironment(environmentFor(folder_.path()));
    keepAwake_.start(QStringLiteral("pacat"),
                     {QStringLiteral("--playback"), QStringLiteral("--raw"),
                      QStringLiteral("--latency-msec=20"), QStringLiteral("/dev/zero")});
    if (!keepAwake_.waitForStarted(5000))
        return false;
    static const QRegularExpression latency(QStringLiteral("Sink Latency: (\\d+) usec"));
    for (int k = 0; k < 60; ++k) {
        const QRegularExpressionMatch m =
            latency.match(pactlOutput({QStringLiteral("list"), QStringLiteral("sink-inputs")}));
        if (m.hasMatch() && m.captured(1).toLongLong() < 100000)
            return true;
        QThread::msleep(100);
    }
    return false;
}

void PulseServer::kill() {
    if (keepAwake_.state() != QProcess::NotRunning) {
        keepAwake_.kill();
        keepAwake_.waitForFinished(5000);
    }
    run(QStringLiteral("pulseaudio"), {QStringLiteral("--kill")}, folder_.path());
    // The server is gone once its socket no longer answers.
    for (int k = 0; k < 50 && pactl({QStringLiteral("info")}); ++k)
        QThread::msleep(100);
}

bool PulseServer::addSink() {
    return pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                  QStringLiteral("sink_name=%1").arg(sinkName)}) &&
           pactl({QStringLiteral("set-default-sink"), QString::fromLatin1(sinkName)}) &&
           keepAwake();
}

bool PulseServer::pactl(const QStringList& arguments) const {
    return run(QStringLiteral("pactl"), arguments, folder_.path());
}

QString PulseServer::pactlOutput(const QStringList& arguments) const {
    QByteArray output;
    run(QStringLiteral("pactl"), arguments, folder_.path(), &output);
    return QString::fromUtf8(output);
}
