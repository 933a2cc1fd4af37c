#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// A TCP relay on 127.0.0.1 between a client and a server's port, that the test can cut (the
// relay killed: every connection through it ends, and nothing answers at its port) and bring
// back on the same port, or stall (every connection stays up, its bytes held, as a server that
// stops answering) and let go again. Its thread relays; cut(), restore(), stall() and resume()
// are for the test's thread.
class TcpProxy {
public:
    explicit TcpProxy(int serverPort);
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    // The port the client connects to; 0 when none could be had.
    int port() const { return port_; }

    // Ends every connection through the relay and stops listening. Returns once done.
    void cut();
    // Listens again on the same port.
    bool restore();
    // Holds every byte either way, on the connections made before and after, until resume().
    void stall();
    void resume();

private:
    void relay();
    bool listen();
    void closeAll();

    int serverPort_;
    int port_ = 0;
    int listening_ = -1;
    int wake_ = -1;
    std::vector<std::pair<int, int>> pairs_; // client, server
    std::mutex mutex_;                       // the sockets, between cut() and the relay
    std::atomic<bool> stopping_{false};
    bool stalled_ = false; // under mutex_
    std::thread thread_;
};
