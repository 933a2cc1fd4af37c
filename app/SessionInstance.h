#pragma once

#include "host/Descriptor.h"

#include <QLockFile>
#include <QString>

#include <functional>
#include <memory>

// One program per user session and display. The first program to start listens on a local
// socket named after the user and the display; a later start finds it there, asks it to bring
// its window to the front and ends, before it opens any sound. A socket that a crashed program
// left behind answers nobody, and the next start takes it over. A lock file beside the socket
// makes looking and taking one step, so that two programs started at once do not both take it.
// Both live only in a folder of the user's own that nobody else may enter (the runtime folder,
// or one made for it), so that another user can neither answer in the program's place nor
// hold its lock. The socket is the system's own, read from the toolkit's event loop: the
// toolkit's network module would bring a dozen libraries (Kerberos, libproxy) to every start
// for it. The window's thread.
class SessionInstance {
public:
    enum class Running {
        None,           // this program is the session's; the socket waits for listen()
        BroughtForward, // the running program brought its window to the front
        NotAnswering,   // a program listens but did not answer in time
    };

    // The socket of this user on this display, in the user's runtime folder when it is a
    // private folder of the user's own, else in one made in the temporary folder.
    SessionInstance();
    explicit SessionInstance(const QString& socketPath);
    ~SessionInstance();
    SessionInstance(const SessionInstance&) = delete;
    SessionInstance& operator=(const SessionInstance&) = delete;

    // What a later start asks of the running program.
    enum class Request {
        Window,      // its window to the front: a second start of the exercise
        Progression, // its progression window: orbelune --progression
    };

    // Asks the program running in this session, if any, for its window (or its progression
    // window).
    Running bringRunningForward(Request request = Request::Window);
    // Listens on the socket, unless another program answers on it (this one was started with
    // --new-instance); each request for the window then runs `forward`, each for the
    // progression window `progression` (`forward` without it). Needs the application object,
    // whose event loop handles the requests.
    void listen(std::function<void()> forward, std::function<void()> progression = {});
    bool listening() const { return server_ != nullptr; }

    // The socket of that user on that display, in that runtime folder (empty: the temporary
    // folder).
    static QString socketPath(const QString& runtimeFolder, unsigned user, const QString& display);

private:
    // Holds the lock file, waiting for a program that is starting; a lock that cannot be had
    // does not stop the start.
    void reserve();
    bool answers() const;
    // A socket listening at that path, for this user alone; none when it cannot be had.
    static Descriptor listenOn(const QString& path);
    // The socket that listens, and the connections it accepted until each has asked.
    class Server;
    // The socket of this session; empty when no private folder can be had. `madeFolder`
    // receives a folder made for this program alone.
    static QString sessionSocket(QString& madeFolder);
    static QString lockOf(const QString& socketPath);

    // A folder made for this program alone, removed with it.
    QString madeFolder_;
    QString path_;
    QLockFile lock_;
    std::unique_ptr<Server> server_;
    std::function<void()> forward_;
    std::function<void()> progression_;
};
