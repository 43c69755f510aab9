#pragma once
#include "net_socket.h"
#include "serial_backend.h"
#include "telnet_codec.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace rk50 {

// A line reached through a serial device server: "rfc2217://HOST:PORT" (Telnet with the
// COM-PORT-OPTION, the program sets the server's line) or "tcp://HOST:PORT" (raw bytes, the
// server's own line settings apply). An IPv6 host goes in brackets.
struct NetworkDevice {
    enum class Kind : std::uint8_t { Rfc2217, Raw };
    Kind kind;
    std::string host;
    std::string port;
};
// Empty for a name that is no network line, or one without a usable host and port 1..65535.
std::optional<NetworkDevice> ParseNetworkDevice(const std::string& name);
// Whether the name asks for a network line, well-formed or not.
bool IsNetworkDeviceName(const std::string& name);
// What the user should know once about the line `name` names: for a raw line, that the
// server's settings apply; empty for any other.
std::string NetworkLineNote(const std::string& name);

// The line as a port like any other. The connection lives as long as the port is open: made
// by create(), ended by close(). Reads keep the rule of the serial line, measured on what
// arrives; a server that closes the connection is a device gone.
class NetworkSerialBackend final : public SerialBackend {
public:
    static constexpr std::int64_t kConnectTimeoutUs = 3'000'000;
    // How long the server has to answer the negotiation and each setting.
    static constexpr std::int64_t kReplyTimeoutUs = 2'000'000;

    NetworkSerialBackend() = default;
    ~NetworkSerialBackend() override;
    NetworkSerialBackend(const NetworkSerialBackend&) = delete;
    NetworkSerialBackend& operator=(const NetworkSerialBackend&) = delete;

    bool create(const std::string& name) override;
    bool setupQueues(std::size_t inBytes, std::size_t outBytes) override;
    bool setTimeouts(const Timeouts& t) override;
    bool getLineSettings(LineSettings& s) override;
    bool setLineSettings(const LineSettings& s) override;
    void purge(bool receive, bool transmit) override;
    bool write(const std::uint8_t* data, std::size_t n, std::size_t& written) override;
    bool read(std::uint8_t* buf, std::size_t n, std::size_t& received) override;
    void close() override;
    bool isOpen() const override { return socket_ != net::kNoSocket; }
    bool awaitQuiet(std::int64_t quietUs, std::int64_t limitUs) override;
    OpenFailureInfo lastOpenFailure() const override { return openFailure_; }
    std::string failureDetail() const override { return detail_; }

private:
    // Takes what the server has sent, up to `untilUs`, into the data queue and the replies;
    // returns once something came or the time is up. False when the connection has ended.
    bool pump(std::int64_t untilUs);
    bool sendRaw(const std::vector<std::uint8_t>& bytes);
    bool failOpen(OpenFailure kind, std::string detail);

    net::Socket socket_ = net::kNoSocket;
    bool telnet_ = false;
    bool gone_ = false;
    telnet::Decoder decoder_;
    telnet::Negotiator negotiator_;
    std::deque<std::uint8_t> data_; // received data not yet read
    // The server's last confirmation of each COM-PORT-OPTION setting, by command.
    std::optional<std::vector<std::uint8_t>> confirmed_[5];
    OpenFailureInfo openFailure_{};
    std::string detail_;
    Timeouts timeouts_{};
    LineSettings settings_{};
    std::int64_t lastHeardUs_ = 0;
};

} // namespace rk50
