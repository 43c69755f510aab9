/*
 * Gives the network lines their TCP connections on POSIX. Connect resolves the host and tries each
 * address with a non-blocking connect, all under one deadline, and the socket it returns stays
 * non-blocking. So Receive answers at once, and callers wait with WaitReadable first. SendAll
 * repeats partial sends, waiting for room until its own deadline.
 */
#include "net_socket.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rk50::net {

namespace {

// A negative wait counts as zero. A descriptor that is not open (POLLNVAL) gives -1, so callers
// take it as an error rather than as ready.
int PollFor(int fd, short events, std::int64_t us) {
    pollfd p{fd, events, 0};
    timespec ts{};
    if (us < 0)
        us = 0;
    ts.tv_sec = static_cast<time_t>(us / 1'000'000);
    ts.tv_nsec = static_cast<long>((us % 1'000'000) * 1000);
    for (;;) {
        const int r = ppoll(&p, 1, &ts, nullptr);
        if (r < 0 && errno == EINTR)
            continue;
        if (r > 0 && (p.revents & POLLNVAL))
            return -1;
        return r;
    }
}

// Maps a connect errno to a failure category; any errno not listed here becomes Other.
ConnectFailure FailureOf(int err) {
    switch (err) {
    case ECONNREFUSED:
        return ConnectFailure::Refused;
    case ETIMEDOUT:
        return ConnectFailure::TimedOut;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
        return ConnectFailure::Unreachable;
    default:
        return ConnectFailure::Other;
    }
}

} // namespace

std::int64_t MonotonicUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

// Name resolution happens before the deadline is set, so timeoutUs does not bound it; a failed
// lookup gives UnknownHost with error 0. The addresses share one deadline: a slow first address
// leaves the later ones only what remains, down to a single check.
ConnectResult Connect(const std::string& host, const std::string& port, std::int64_t timeoutUs) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0 || list == nullptr)
        return {kNoSocket, ConnectFailure::UnknownHost, 0};
    const std::int64_t endUs = MonotonicUs() + timeoutUs;
    ConnectResult result{kNoSocket, ConnectFailure::TimedOut, 0};
    // Stops at the first address that connects; otherwise the result keeps the failure of the last
    // address tried.
    for (addrinfo* a = list; a != nullptr && result.socket == kNoSocket; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            result = {kNoSocket, FailureOf(errno), errno};
            continue;
        }
        int err = 0;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            err = errno;
            // The connect finishes in the background; writability marks its end, and SO_ERROR then
            // holds its outcome, 0 on success.
            if (err == EINPROGRESS) {
                const int r = PollFor(fd, POLLOUT, endUs - MonotonicUs());
                socklen_t len = sizeof err;
                if (r == 0)
                    err = ETIMEDOUT;
                else if (r < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                    err = errno;
            }
        }
        if (err != 0) {
            ::close(fd);
            result = {kNoSocket, FailureOf(err), err};
            continue;
        }
        // Telegrams are small and each waits for its answer: send them at once.
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        result = {fd, ConnectFailure::None, 0};
    }
    freeaddrinfo(list);
    return result;
}

int WaitReadable(Socket s, std::int64_t us) {
    return PollFor(static_cast<int>(s), POLLIN, us);
}

// Returns 0 when the peer has closed the connection, kWouldBlock when nothing is queued yet, and
// -1 on any other error.
long Receive(Socket s, std::uint8_t* buf, std::size_t n) {
    for (;;) {
        const ssize_t k = ::recv(static_cast<int>(s), buf, n, 0);
        if (k >= 0)
            return static_cast<long>(k);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : -1;
    }
}

bool SendAll(Socket s, const std::uint8_t* data, std::size_t n, std::int64_t timeoutUs) {
    const std::int64_t endUs = MonotonicUs() + timeoutUs;
    std::size_t sent = 0;
    while (sent < n) {
        // A server gone away must not end the program by a signal.
        const ssize_t k = ::send(static_cast<int>(s), data + sent, n - sent, MSG_NOSIGNAL);
        if (k > 0) {
            sent += static_cast<std::size_t>(k);
            continue;
        }
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        const std::int64_t left = endUs - MonotonicUs();
        // A poll that ends in an error event still retries the send, which then reports the error.
        if (left <= 0 || PollFor(static_cast<int>(s), POLLOUT, left) < 0)
            return false;
    }
    return true;
}

// Does nothing for kNoSocket, so a handle already reset may be passed again.
void Close(Socket s) {
    if (s != kNoSocket)
        ::close(static_cast<int>(s));
}

} // namespace rk50::net
