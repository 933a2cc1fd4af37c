#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>

// A PulseAudio server of the test's own, in a temporary folder, that the test starts, stops
// and starts again at will; the libraries of this process reach it through PULSE_SERVER while
// it lives. As a desktop's, the server makes its socket's folder itself, two levels down (as
// the session's runtime folder and its "pulse"), where nothing exists before its first start. It
// runs without a display or a session bus, so that servers of tests running side by side never
// meet; each start and stop waits for the server's socket to answer, or to stop. Its sink, when it
// has one, is a null sink whose monitor can be recorded. Its threads keep the priorities that
// the server gives them, as on a desktop (the main thread, which hands the clients their
// requests and recordings, at nice -11; the sink's in real time): raised higher, it would hide
// a client that takes the processors from it, as a stream's thread spinning in real time did.
class PulseServer {
public:
    // Why no server can be run here, or empty.
    static QString unavailable();

    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Starts the server, with a null sink or without any sink; false when it does not answer.
    bool start(bool withSink = true);
    // Kills it at once, as a crash or a restart of the desktop's server would.
    void kill();
    // Gives the running server its null sink (a server without one refuses every stream).
    bool addSink();

    // What pactl says of the server, with those arguments.
    QString pactlOutput(const QStringList& arguments) const;

private:
    // The server's runtime folder, where its socket is made.
    QString runtime() const;
    // The socket that the test's own tools set the server up through, before clients may come.
    QString setUpSocket() const;
    bool pactl(const QStringList& arguments) const;
    // Whether `answered` comes true (polled) before a loaded machine's patience runs out.
    static bool until(const std::function<bool()>& answered);
    bool keepAwake();

    QTemporaryDir folder_;
    QProcess keepAwake_;
    QByteArray savedServer_;
};
