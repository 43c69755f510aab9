#include "network_backend.h"

#include <algorithm>
#include <charconv>

namespace rk50 {

namespace {

constexpr std::string_view kRfc2217Scheme = "rfc2217://";
constexpr std::string_view kRawScheme = "tcp://";

bool StartsWith(const std::string& s, std::string_view prefix) {
    return s.size() >= prefix.size() && std::string_view(s).substr(0, prefix.size()) == prefix;
}

// The server's codes for the line format: parity and stop bits as the line-settings record
// counts them (even = 2, one stop bit = 0) are one less, or differently ordered.
std::uint8_t ParityCode(std::uint8_t parity) {
    // The record counts parity 0, 1, 2 and the server counts 1, 2, 3 for the same settings, so 2
    // (even) is sent as 3.
    return static_cast<std::uint8_t>(parity + 1); // none, odd, even, mark, space
}

// The record's 0 (one stop bit) maps to 1 and 1 maps to 3; any other value is sent as 2.
std::uint8_t StopSizeCode(std::uint8_t stopBits) {
    switch (stopBits) {
    case 0:
        return 1;
    case 1:
        return 3; // one and a half
    default:
        return 2;
    }
}

// None yields an empty text.
std::string ConnectFailureText(const net::ConnectResult& r) {
    switch (r.failure) {
    case net::ConnectFailure::None:
        break;
    case net::ConnectFailure::UnknownHost:
        return "počítač nenalezen";
    case net::ConnectFailure::Refused:
        return "server spojení odmítl";
    case net::ConnectFailure::TimedOut:
        return "server neodpověděl do 3 s";
    case net::ConnectFailure::Unreachable:
        return "síť nebo počítač nedostupné";
    case net::ConnectFailure::Other:
        return "síťová chyba " + std::to_string(r.systemCode);
    }
    return {};
}

} // namespace

bool IsNetworkDeviceName(const std::string& name) {
    return StartsWith(name, kRfc2217Scheme) || StartsWith(name, kRawScheme);
}

std::optional<NetworkDevice> ParseNetworkDevice(const std::string& name) {
    NetworkDevice d{NetworkDevice::Kind::Rfc2217, {}, {}};
    std::string_view rest;
    if (StartsWith(name, kRfc2217Scheme)) {
        rest = std::string_view(name).substr(kRfc2217Scheme.size());
    } else if (StartsWith(name, kRawScheme)) {
        d.kind = NetworkDevice::Kind::Raw;
        rest = std::string_view(name).substr(kRawScheme.size());
    } else {
        return std::nullopt;
    }
    std::string_view host;
    std::string_view port;
    if (!rest.empty() && rest.front() == '[') {
        // The bracketed form must have a ']' followed directly by ':', otherwise it is refused.
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return std::nullopt;
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 2);
    } else {
        // The last colon splits host from port, so a colon left in the host can only come from an
        // unbracketed IPv6 address.
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (host.find(':') != std::string_view::npos)
            return std::nullopt; // an IPv6 address needs its brackets
    }
    // The host may contain only visible ASCII characters other than '/' and '@'; an empty host is
    // refused.
    const auto printable = [](char c) { return c > ' ' && c < 0x7F && c != '/' && c != '@'; };
    if (host.empty() || !std::all_of(host.begin(), host.end(), printable))
        return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The whole port text must parse as a number from 1 to 65535, with no sign and nothing after
    // it.
    if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value < 1 ||
        value > 65535 || port.front() == '+')
        return std::nullopt;
    d.host = std::string(host);
    d.port = std::to_string(value);
    return d;
}

// The note is given only for raw lines; an rfc2217 name or one that does not parse gives an empty
// note.
std::string NetworkLineNote(const std::string& name) {
    const auto d = ParseNetworkDevice(name);
    if (!d || d->kind != NetworkDevice::Kind::Raw)
        return {};
    return "linka " + name +
           " bez protokolu RFC 2217: rychlost a formát znaku určuje nastavení serveru";
}

NetworkSerialBackend::~NetworkSerialBackend() {
    close();
}

// Closes the connection, records the failure kind with system code 0 and the user text, and always
// returns false, so callers can return it directly.
bool NetworkSerialBackend::failOpen(OpenFailure kind, std::string detail) {
    close();
    openFailure_ = {kind, 0};
    detail_ = std::move(detail);
    return false;
}

bool NetworkSerialBackend::create(const std::string& name) {
    close();
    detail_.clear();
    const auto device = ParseNetworkDevice(name);
    if (!device)
        return failOpen(OpenFailure::NotFound,
                        "adresa linky má tvar rfc2217://POČÍTAČ:PORT nebo tcp://POČÍTAČ:PORT");
    const net::ConnectResult c = net::Connect(device->host, device->port, kConnectTimeoutUs);
    // Only an unknown host counts as NotFound; every other connect failure counts as Other.
    if (c.socket == net::kNoSocket)
        return failOpen(c.failure == net::ConnectFailure::UnknownHost ? OpenFailure::NotFound
                                                                      : OpenFailure::Other,
                        ConnectFailureText(c));
    socket_ = c.socket;
    telnet_ = device->kind == NetworkDevice::Kind::Rfc2217;
    lastHeardUs_ = net::MonotonicUs();
    if (!telnet_)
        return true;
    // The server must take on the line's settings before anything else is sent.
    if (!sendRaw(negotiator_.opening()))
        return failOpen(OpenFailure::Other, "server ukončil spojení");
    const std::int64_t endUs = net::MonotonicUs() + kReplyTimeoutUs;
    // The loop waits until the negotiator has an answer for the COM port option or the reply time
    // runs out.
    while (!negotiator_.comPortAccepted() && net::MonotonicUs() < endUs)
        if (!pump(endUs))
            return failOpen(OpenFailure::Other, "server ukončil spojení");
    // No value means the server never answered; a value of false, checked next, means it refused.
    if (!negotiator_.comPortAccepted())
        return failOpen(OpenFailure::NotASerialPort,
                        "server nepotvrdil protokol RFC 2217 (COM-PORT-OPTION)");
    if (!*negotiator_.comPortAccepted())
        return failOpen(OpenFailure::NotASerialPort,
                        "server nepodporuje protokol RFC 2217 (COM-PORT-OPTION)");
    return true;
}

// The queue sizes play no part.
bool NetworkSerialBackend::setupQueues(std::size_t, std::size_t) {
    return isOpen();
}

bool NetworkSerialBackend::setTimeouts(const Timeouts& t) {
    if (!isOpen())
        return false;
    timeouts_ = t;
    return true;
}

bool NetworkSerialBackend::getLineSettings(LineSettings& s) {
    if (!isOpen())
        return false;
    s = settings_;
    return true;
}

bool NetworkSerialBackend::setLineSettings(const LineSettings& s) {
    if (!isOpen() || gone_)
        return false;
    detail_.clear();
    // In raw mode the settings are kept only locally: they time the read deadlines but never reach
    // the server.
    if (!telnet_) {
        // The server's own settings apply; the rate still paces the read rule.
        settings_ = s;
        return true;
    }
    const std::uint8_t dataSize[1] = {s.byteSize};
    const std::uint8_t parity[1] = {ParityCode(s.parity)};
    const std::uint8_t stopSize[1] = {StopSizeCode(s.stopBits)};
    std::vector<std::uint8_t> out =
        telnet::SetBaudRateCommand(static_cast<std::uint32_t>(s.baudRate));
    for (const auto& command : {telnet::ComPortCommand(telnet::kSetDataSize, dataSize),
                                telnet::ComPortCommand(telnet::kSetParity, parity),
                                telnet::ComPortCommand(telnet::kSetStopSize, stopSize)})
        out.insert(out.end(), command.begin(), command.end());
    // Confirmations left from an earlier call are cleared first, so only replies to this batch
    // count.
    for (auto& c : confirmed_)
        c.reset();
    // All four commands go out in one send, the baud rate first.
    if (!sendRaw(out)) {
        detail_ = "server ukončil spojení";
        return false;
    }
    const auto allConfirmed = [this] {
        return confirmed_[telnet::kSetBaudRate] && confirmed_[telnet::kSetDataSize] &&
               confirmed_[telnet::kSetParity] && confirmed_[telnet::kSetStopSize];
    };
    const std::int64_t endUs = net::MonotonicUs() + kReplyTimeoutUs;
    while (!allConfirmed() && net::MonotonicUs() < endUs)
        if (!pump(endUs)) {
            detail_ = "server ukončil spojení";
            return false;
        }
    if (!allConfirmed()) {
        detail_ = "server nepotvrdil nastavení linky";
        return false;
    }
    // When the confirmed rate value cannot be decoded, the message below leaves out the reported
    // rate.
    const auto baud = telnet::BigEndian32(*confirmed_[telnet::kSetBaudRate]);
    const auto one = [this](std::uint8_t command, std::uint8_t want) {
        const auto& v = *confirmed_[command];
        return v.size() == 1 && v[0] == want;
    };
    // The server's echo must match each value that was sent. Only when all of them match does
    // settings_ change, so after a failure reads are still timed by the previous settings.
    if (!baud || *baud != static_cast<std::uint32_t>(s.baudRate)) {
        detail_ = "server nenastavil rychlost " + std::to_string(s.baudRate) + " Bd" +
                  (baud ? " (hlásí " + std::to_string(*baud) + " Bd)" : "");
        return false;
    }
    if (!one(telnet::kSetDataSize, dataSize[0]) || !one(telnet::kSetParity, parity[0]) ||
        !one(telnet::kSetStopSize, stopSize[0])) {
        detail_ = "server nenastavil formát znaku 8E1";
        return false;
    }
    settings_ = s;
    return true;
}

void NetworkSerialBackend::purge(bool receive, bool transmit) {
    (void)transmit; // what was sent has left: nothing waits in our hands
    if (!isOpen() || gone_ || !receive)
        return;
    // Whatever the server has already passed on, then what its port still holds.
    pump(net::MonotonicUs());
    data_.clear();
    if (telnet_) {
        // In RFC 2217 mode the server is also asked to drop what its own port has received.
        const std::uint8_t what[1] = {telnet::kPurgeReceive};
        sendRaw(telnet::ComPortCommand(telnet::kPurgeData, what));
    }
}

bool NetworkSerialBackend::sendRaw(const std::vector<std::uint8_t>& bytes) {
    // The send may take 2 s plus the wire time of the bytes at the current rate. A failure sets
    // gone_, which stays set until close.
    if (!net::SendAll(socket_, bytes.data(), bytes.size(),
                      2'000'000 + WireTimeUs(bytes.size(), settings_.baudRate))) {
        gone_ = true;
        return false;
    }
    return true;
}

bool NetworkSerialBackend::write(const std::uint8_t* data, std::size_t n, std::size_t& written) {
    written = 0;
    if (!isOpen() || gone_)
        return false;
    const std::span<const std::uint8_t> bytes(data, n);
    // `written` reports the caller's n, not the length after escaping.
    if (!sendRaw(telnet_ ? telnet::EscapeData(bytes)
                         : std::vector<std::uint8_t>(bytes.begin(), bytes.end())))
        return false;
    written = n;
    return true;
}

bool NetworkSerialBackend::pump(std::int64_t untilUs) {
    if (gone_)
        return false;
    // A result of 0 means nothing came before untilUs, which is not an error.
    const int ready = net::WaitReadable(socket_, untilUs - net::MonotonicUs());
    if (ready == 0)
        return true;
    std::uint8_t buf[512];
    // A socket error from the wait is handled like a failed receive; a closed or failed socket
    // sets gone_.
    const long k = ready < 0 ? -1 : net::Receive(socket_, buf, sizeof buf);
    if (k == net::kWouldBlock)
        return true;
    if (k <= 0) {
        gone_ = true;
        return false;
    }
    const std::span<const std::uint8_t> in(buf, static_cast<std::size_t>(k));
    const std::size_t before = data_.size();
    if (!telnet_) {
        data_.insert(data_.end(), in.begin(), in.end());
    } else {
        std::vector<std::uint8_t> data;
        std::vector<telnet::Event> events;
        decoder_.feed(in, data, events);
        data_.insert(data_.end(), data.begin(), data.end());
        for (const telnet::Event& e : events) {
            if (const auto reply = telnet::ParseComPortReply(e)) {
                // Replies whose command index falls outside confirmed_ are dropped without being
                // answered.
                if (reply->command < std::size(confirmed_))
                    confirmed_[reply->command] = reply->value;
                continue;
            }
            const std::vector<std::uint8_t> answer = negotiator_.answer(e);
            // A failed answer to an option makes the pump fail too.
            if (!answer.empty() && !sendRaw(answer))
                return false;
        }
    }
    // Only data bytes count as heard; telnet control traffic does not delay the quiet time.
    if (data_.size() > before)
        lastHeardUs_ = net::MonotonicUs();
    return true;
}

// A read that stops at the gap or the deadline with only part of n still returns true. It returns
// false only when pump fails; bytes already in received stay valid even then. Bytes buffered in
// data_ are handed out before a dead connection is noticed.
bool NetworkSerialBackend::read(std::uint8_t* buf, std::size_t n, std::size_t& received) {
    received = 0;
    if (!isOpen())
        return false;
    const ReadDeadline d = ComputeReadDeadline(timeouts_, n, settings_.baudRate);
    const std::int64_t endUs = net::MonotonicUs() + d.totalUs;
    std::int64_t lastByteUs = 0;
    while (received < n) {
        if (!data_.empty()) {
            const std::size_t k = std::min(n - received, data_.size());
            std::copy_n(data_.begin(), k, buf + received);
            data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(k));
            received += k;
            lastByteUs = net::MonotonicUs();
            continue;
        }
        std::int64_t limit = endUs;
        // After the first byte, the read also ends when the gap after the latest byte runs out.
        if (received > 0)
            limit = std::min(limit, lastByteUs + d.gapUs);
        if (net::MonotonicUs() >= limit)
            break;
        if (!pump(limit))
            return false;
    }
    return true;
}

bool NetworkSerialBackend::awaitQuiet(std::int64_t quietUs, std::int64_t limitUs) {
    if (!isOpen())
        return false;
    const std::int64_t endUs = net::MonotonicUs() + std::max<std::int64_t>(0, limitUs);
    for (;;) {
        // Everything received during the wait is discarded. Each pump that brings data moves
        // lastHeardUs_ forward, which pushes `until` out, but never past endUs.
        data_.clear();
        const std::int64_t until = std::min(lastHeardUs_ + quietUs, endUs);
        if (net::MonotonicUs() >= until)
            return true;
        if (!pump(until))
            return false;
    }
}

void NetworkSerialBackend::close() {
    // Decoder and negotiator state are reset so the next create negotiates from the start;
    // settings_ and timeouts_ are kept.
    net::Close(socket_);
    socket_ = net::kNoSocket;
    gone_ = false;
    decoder_ = {};
    negotiator_ = {};
    data_.clear();
    for (auto& c : confirmed_)
        c.reset();
}

} // namespace rk50
