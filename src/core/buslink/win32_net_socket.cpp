/*
 * Windows implementation of the net socket calls: a TCP client that connects within a deadline,
 * then waits for, receives and sends data on non-blocking sockets. Connect resolves the host,
 * tries each address in turn until one connects, and returns that socket still non-blocking with
 * TCP_NODELAY set. WaitReadable, Receive and SendAll then work on that socket, and SendAll polls
 * for room whenever send would block. Winsock is started by the first Connect. Times are
 * microseconds from the performance counter, rounded up to whole milliseconds for WSAPoll.
 */
#include "net_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

namespace rk50::net {

namespace {

// Winsock is started once for the run and never stopped: the program ends first.
bool Started() {
    // The lambda runs once, on the first call; a failed start stays failed for the rest of the
    // run.
    static const bool ok = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ok;
}

// Returns 1 when the event is ready, 0 when the wait ran out, and -1 on error. The wait is rounded
// up to milliseconds: 1 us waits 1 ms and 1500 us waits 2 ms, while a negative wait polls without
// waiting.
int PollFor(SOCKET s, short events, std::int64_t us) {
    WSAPOLLFD p{};
    p.fd = s;
    p.events = events;
    if (us < 0)
        us = 0;
    const int r = WSAPoll(&p, 1, static_cast<INT>((us + 999) / 1000));
    // POLLNVAL means the socket is not valid, so it counts as an error and not as readiness.
    if (r > 0 && (p.revents & POLLNVAL))
        return -1;
    return r == SOCKET_ERROR ? -1 : r;
}

// Winsock errors not listed here become Other; the caller keeps the raw code beside it.
ConnectFailure FailureOf(int err) {
    switch (err) {
    case WSAECONNREFUSED:
        return ConnectFailure::Refused;
    case WSAETIMEDOUT:
        return ConnectFailure::TimedOut;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
        return ConnectFailure::Unreachable;
    default:
        return ConnectFailure::Other;
    }
}

} // namespace

std::int64_t MonotonicUs() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    // Splitting the count into whole seconds and a remainder keeps the multiplication by 1'000'000
    // from overflowing; with f = 10,000,000 and c = 25,000,000 this gives 2,000,000 + 500,000 =
    // 2,500,000 us.
    return static_cast<std::int64_t>(c.QuadPart / f.QuadPart * 1'000'000 +
                                     c.QuadPart % f.QuadPart * 1'000'000 / f.QuadPart);
}

// timeoutUs is one deadline shared by all addresses. When none connects, the failure is the one
// from the last address tried.
ConnectResult Connect(const std::string& host, const std::string& port, std::int64_t timeoutUs) {
    if (!Started())
        return {kNoSocket, ConnectFailure::Other, WSASYSNOTREADY};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    // A failed lookup and an empty list both give UnknownHost with code 0.
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0 || list == nullptr)
        return {kNoSocket, ConnectFailure::UnknownHost, 0};
    const std::int64_t endUs = MonotonicUs() + timeoutUs;
    ConnectResult result{kNoSocket, ConnectFailure::TimedOut, 0};
    for (addrinfo* a = list; a != nullptr && result.socket == kNoSocket; a = a->ai_next) {
        const SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            const int err = WSAGetLastError();
            result = {kNoSocket, FailureOf(err), err};
            continue;
        }
        u_long nonBlocking = 1;
        // Non-blocking makes connect return WSAEWOULDBLOCK, so the wait can be bounded by the
        // deadline. The socket stays non-blocking afterwards, which is why Receive can report
        // kWouldBlock and SendAll has to poll.
        ioctlsocket(s, FIONBIO, &nonBlocking);
        int err = 0;
        if (::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
            err = WSAGetLastError();
            if (err == WSAEWOULDBLOCK) {
                // Writability means the connect finished, either way; SO_ERROR then holds 0 on
                // success or the connect's error.
                const int r = PollFor(s, POLLWRNORM, endUs - MonotonicUs());
                int len = sizeof err;
                if (r == 0)
                    err = WSAETIMEDOUT;
                else if (r < 0 || getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err),
                                             &len) != 0)
                    err = WSAGetLastError();
            }
        }
        if (err != 0) {
            closesocket(s);
            result = {kNoSocket, FailureOf(err), err};
            continue;
        }
        // Telegrams are small and each waits for its answer: send them at once.
        const BOOL one = TRUE;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
        result = {static_cast<Socket>(s), ConnectFailure::None, 0};
    }
    freeaddrinfo(list);
    return result;
}

int WaitReadable(Socket s, std::int64_t us) {
    return PollFor(static_cast<SOCKET>(s), POLLRDNORM, us);
}

// The count is capped at 65536 so that it fits the int that recv takes. A return of 0 means the
// peer closed the connection.
long Receive(Socket s, std::uint8_t* buf, std::size_t n) {
    const int k = ::recv(static_cast<SOCKET>(s), reinterpret_cast<char*>(buf),
                         static_cast<int>(n > 65536 ? 65536 : n), 0);
    if (k >= 0)
        return k;
    return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : -1;
}

// A partial send continues from where it stopped. One deadline covers the whole buffer, and false
// means either a send error or that the deadline passed first.
bool SendAll(Socket s, const std::uint8_t* data, std::size_t n, std::int64_t timeoutUs) {
    const std::int64_t endUs = MonotonicUs() + timeoutUs;
    std::size_t sent = 0;
    while (sent < n) {
        const int k = ::send(static_cast<SOCKET>(s), reinterpret_cast<const char*>(data + sent),
                             static_cast<int>(n - sent), 0);
        if (k > 0) {
            sent += static_cast<std::size_t>(k);
            continue;
        }
        if (k < 0 && WSAGetLastError() != WSAEWOULDBLOCK)
            return false;
        const std::int64_t left = endUs - MonotonicUs();
        // A poll that times out returns 0 and the loop goes round again, so the next pass sees
        // that no time is left and fails.
        if (left <= 0 || PollFor(static_cast<SOCKET>(s), POLLWRNORM, left) < 0)
            return false;
    }
    return true;
}

// kNoSocket is skipped, so the socket of a failed ConnectResult can be passed here.
void Close(Socket s) {
    if (s != kNoSocket)
        closesocket(static_cast<SOCKET>(s));
}

} // namespace rk50::net
