/*
 * Relays bytes over loopback TCP: one thread polls an eventfd, the listening socket and both ends
 * of every pair, and copies whatever one end sends to the other. The calls that change the sockets
 * or the stalled flag do so under the mutex, then write to the eventfd, so that a poll already
 * waiting returns and its list is built anew. The mutex is not held during the poll, so an idle
 * relay does not block those calls.
 */
#include "tests/support/TcpProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <tuple>

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// Writes all of it, however the socket takes it; false when the other end is gone.
bool writeAll(int socket, const char* data, ssize_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL makes a vanished peer an error here, where SIGPIPE would by default end the
        // whole test process.
        const ssize_t n = ::send(socket, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

// The thread starts last, once the eventfd and the listening socket exist; when listening fails
// there is no thread and port_ stays 0.
TcpProxy::TcpProxy(int serverPort)
    : serverPort_(serverPort), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (listen())
        thread_ = std::thread([this] { relay(); });
}

// The flag is set before the wake-up, so the woken thread finds it and leaves its loop. The
// sockets and the eventfd are closed only after the join, when nothing polls them any more.
TcpProxy::~TcpProxy() {
    stopping_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    if (thread_.joinable())
        thread_.join();
    closeAll();
    ::close(wake_);
}

// The first call binds port 0, for which the system picks a free port; getsockname reads it back
// into port_, so later calls ask for that same port. SO_REUSEADDR lets that bind succeed while
// ended connections linger in TIME_WAIT.
bool TcpProxy::listen() {
    listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int yes = 1;
    ::setsockopt(listening_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = loopback(port_);
    socklen_t length = sizeof address;
    if (::bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening_, 64) != 0 ||
        ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listening_);
        listening_ = -1;
        return false;
    }
    port_ = ntohs(address.sin_port);
    return true;
}

// Runs under the mutex or after the thread has been joined. port_ is kept, for listen() to bind
// again.
void TcpProxy::closeAll() {
    for (const auto& [client, server] : pairs_) {
        ::close(client);
        ::close(server);
    }
    pairs_.clear();
    if (listening_ >= 0)
        ::close(listening_);
    listening_ = -1;
}

void TcpProxy::cut() {
    const std::lock_guard lock(mutex_);
    closeAll();
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

bool TcpProxy::restore() {
    const std::lock_guard lock(mutex_);
    const bool listens = listen();
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    return listens;
}

// Without the wake-up, a poll already waiting would still watch for input and relay the next
// bytes.
void TcpProxy::stall() {
    const std::lock_guard lock(mutex_);
    stalled_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

void TcpProxy::resume() {
    const std::lock_guard lock(mutex_);
    stalled_ = false;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

void TcpProxy::relay() {
    std::vector<pollfd> watched;
    char buffer[65536];
    while (!stopping_) {
        {
            const std::lock_guard lock(mutex_);
            watched.clear();
            watched.push_back({wake_, POLLIN, 0});
            // After a cut this is -1, an entry that poll ignores; it still holds its place, so the
            // pairs start at index 2.
            watched.push_back({listening_, POLLIN, 0});
            // Stalled, the bytes wait in the sockets' buffers, unread.
            for (const auto& [client, server] : pairs_) {
                watched.push_back({client, static_cast<short>(stalled_ ? 0 : POLLIN), 0});
                watched.push_back({server, static_cast<short>(stalled_ ? 0 : POLLIN), 0});
            }
        }
        if (::poll(watched.data(), watched.size(), -1) < 0)
            continue;
        const std::lock_guard lock(mutex_);
        if (watched[0].revents) {
            // Reading sets the eventfd's counter back to zero, so several wake-ups may be taken in
            // one round.
            std::uint64_t count;
            [[maybe_unused]] const auto read = ::read(wake_, &count, sizeof count);
            continue; // the sockets may have changed
        }
        if (listening_ >= 0 && (watched[1].revents & POLLIN)) {
            const int client = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_in address = loopback(serverPort_);
                if (::connect(server, reinterpret_cast<const sockaddr*>(&address),
                              sizeof address) == 0)
                    pairs_.emplace_back(client, server);
                else {
                    ::close(client);
                    ::close(server);
                }
            }
        }
        for (std::size_t i = 0; i < pairs_.size(); ++i) {
            const auto [client, server] = pairs_[i];
            bool ended = false;
            for (const auto& [from, to, at] :
                 {std::tuple{client, server, 2 + 2 * i}, std::tuple{server, client, 3 + 2 * i}}) {
                // Pair i sits at 2 + 2i and 3 + 2i. A pair accepted in this round was not polled:
                // with none before it, its index 2 equals the list's size, and it waits for the
                // next round.
                if (ended || at >= watched.size() || watched[at].revents == 0)
                    continue;
                // Zero bytes means that this side has closed; the pair then ends as a whole, in
                // both directions.
                const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
                ended = n <= 0 || !writeAll(to, buffer, n);
            }
            // Input left unread on the pairs after this one is reported again by the next poll, so
            // leaving the loop loses nothing.
            if (ended) {
                ::close(client);
                ::close(server);
                pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(i));
                break; // the indexes of the watched sockets no longer match
            }
        }
    }
}
