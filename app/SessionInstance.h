#pragma once

#include <QLockFile>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

// One program per user session and display. The first program to start listens on a local
// socket named after the user and the display; a later start finds it there, asks it to bring
// its window to the front and ends, before it opens any sound. A socket that a crashed program
// left behind answers nobody, and the next start takes it over. A lock file beside the socket
// makes looking and taking one step, so that two programs started at once do not both take it.
class SessionInstance {
public:
    enum class Running {
        None,           // this program is the session's; the socket waits for listen()
        BroughtForward, // the running program brought its window to the front
        NotAnswering,   // a program listens but did not answer in time
    };

    // The socket of this user on this display.
    SessionInstance();
    explicit SessionInstance(const QString& socketPath);
    ~SessionInstance();
    SessionInstance(const SessionInstance&) = delete;
    SessionInstance& operator=(const SessionInstance&) = delete;

    // Asks the program running in this session, if any, to bring its window to the front.
    Running bringRunningForward();
    // Listens on the socket, unless another program answers on it (this one was started with
    // --new-instance); each request then runs `forward`. Needs the application object, whose
    // event loop handles the requests.
    void listen(std::function<void()> forward);
    bool listening() const { return server_ != nullptr; }

    // The socket of that user on that display, in that runtime folder (empty: the temporary
    // folder).
    static QString socketPath(const QString& runtimeFolder, unsigned user, const QString& display);

private:
    // Holds the lock file, waiting for a program that is starting; a lock that cannot be had
    // does not stop the start.
    void reserve();
    bool answers() const;
    void serveRequests();

    QString path_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> forward_;
};
