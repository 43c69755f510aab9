#pragma once
// The few socket calls a network line needs, over POSIX sockets or Winsock. Sockets are
// non-blocking; every wait is bounded by the caller's time.
#include <cstddef>
#include <cstdint>
#include <string>

namespace rk50::net {

using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// Why a connection could not be made.
enum class ConnectFailure { None, UnknownHost, Refused, TimedOut, Unreachable, Other };

struct ConnectResult {
    Socket socket = kNoSocket;
    ConnectFailure failure = ConnectFailure::None;
    int systemCode = 0; // errno or the Winsock error, for Other
};

// Connects to `host` (a name, an IPv4 address or an IPv6 address without brackets) at `port`,
// trying each address the name has until `timeoutUs` has passed.
ConnectResult Connect(const std::string& host, const std::string& port, std::int64_t timeoutUs);

// 1 when bytes (or the end of the stream) can be received, 0 when `us` passed first, -1 on an
// error of the socket.
int WaitReadable(Socket s, std::int64_t us);

inline constexpr long kWouldBlock = -2;
// Bytes received (> 0), 0 when the server closed the connection, kWouldBlock when nothing is
// there yet, -1 on an error (a connection reset).
long Receive(Socket s, std::uint8_t* buf, std::size_t n);

// Sends all bytes; false on an error or when the server takes nothing for `timeoutUs`.
bool SendAll(Socket s, const std::uint8_t* data, std::size_t n, std::int64_t timeoutUs);

void Close(Socket s);

// The machine's monotonic clock, microseconds.
std::int64_t MonotonicUs();

} // namespace rk50::net
