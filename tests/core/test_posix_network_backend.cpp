// The network line against a device server of the test's own on the loopback: what the
// program does when the server refuses or alters the line's settings, and the bytes that
// travel both ways. ser2net itself is met in the end-to-end tests.
#include "buslink/network_backend.h"
#include "buslink/serial_line.h"
#include "buslink/telnet_codec.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace rk50 {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace tn = telnet;

// Accepts one client and answers it as `policy` says: the line option refused or taken, each
// setting confirmed with the value asked for unless the policy alters it, and every data byte
// the client sends recorded; `reply` goes out once `expectData` bytes have come.
struct FakeServer {
    bool refuseComPort = false;
    std::uint32_t confirmedBaud = 0; // 0: the rate asked for
    std::size_t expectData = 0;
    Bytes reply; // sent as it stands, escaped by the test
    bool hangUpAfterReply = false;

    FakeServer() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 1);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~FakeServer() {
        if (thread_.joinable())
            thread_.join();
        close(listener_);
    }
    void start() {
        thread_ = std::thread([this] { serve(); });
    }
    Bytes data() {
        std::lock_guard<std::mutex> lock(m_);
        return data_;
    }

    int port = 0;

private:
    void send(int fd, const Bytes& b) { ::send(fd, b.data(), b.size(), MSG_NOSIGNAL); }
    void serve() {
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0)
            return;
        send(fd, {tn::kIac, refuseComPort ? tn::kDont : tn::kDo, tn::kOptComPort});
        tn::Decoder decoder;
        bool replied = false;
        for (;;) {
            std::uint8_t buf[256];
            const ssize_t k = recv(fd, buf, sizeof buf, 0);
            if (k <= 0)
                break; // the client closed
            Bytes in;
            std::vector<tn::Event> events;
            decoder.feed(std::span<const std::uint8_t>(buf, static_cast<std::size_t>(k)), in,
                         events);
            for (const tn::Event& e : events) {
                if (e.kind != tn::Event::Kind::Sub || e.payload.empty())
                    continue;
                Bytes value(e.payload.begin() + 1, e.payload.end());
                if (e.payload[0] == tn::kSetBaudRate && confirmedBaud != 0)
                    value = {Bytes{std::uint8_t(confirmedBaud >> 24),
                                   std::uint8_t(confirmedBaud >> 16),
                                   std::uint8_t(confirmedBaud >> 8), std::uint8_t(confirmedBaud)}};
                send(fd, tn::ComPortCommand(std::uint8_t(e.payload[0] + tn::kServerOffset), value));
            }
            std::size_t have = 0;
            {
                std::lock_guard<std::mutex> lock(m_);
                data_.insert(data_.end(), in.begin(), in.end());
                have = data_.size();
            }
            if (!replied && expectData > 0 && have >= expectData) {
                replied = true;
                send(fd, reply);
                if (hangUpAfterReply)
                    break;
            }
        }
        close(fd);
    }

    int listener_ = -1;
    std::thread thread_;
    std::mutex m_;
    Bytes data_;
};

std::string Url(const FakeServer& s) {
    return "rfc2217://127.0.0.1:" + std::to_string(s.port);
}

SerialLine LineTo(const std::string& device, std::int32_t baud) {
    SerialLine line(std::make_unique<NetworkSerialBackend>());
    line.portMap.setDevice(1, device);
    line.baudRate = baud;
    return line;
}

TEST(NetworkLineSettings, AServerThatRefusesTheLineOptionIsAnOpenErrorSayingSo) {
    FakeServer server;
    server.refuseComPort = true;
    server.start();
    SerialLine line = LineTo(Url(server), 9600);
    ASSERT_EQ(line.OpenPort(1), 1);
    try {
        line.RaisePortOpenError();
    } catch (const PortError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Sériový port COM1 nelze otevřít (" + Url(server) +
                      ": server nepodporuje protokol RFC 2217 (COM-PORT-OPTION))");
    }
    EXPECT_FALSE(line.isOpen());
}

TEST(NetworkLineSettings, ARateTheServerDoesNotConfirmStopsTheOpenWithTheRateItReports) {
    FakeServer server;
    server.confirmedBaud = 9600;
    server.start();
    SerialLine line = LineTo(Url(server), 19200);
    try {
        line.OpenPort(1);
        FAIL() << "opened";
    } catch (const PortError& e) {
        EXPECT_EQ(std::string(e.what()), "Nepodařila se reinicializace portu COM1 (server "
                                         "nenastavil rychlost 19200 Bd (hlásí 9600 Bd))");
    }
    EXPECT_FALSE(line.isOpen());
}

TEST(NetworkLineData, FFBytesTravelEscapedBothWaysAndCommandsInTheReplyAreDropped) {
    // A request and a reply whose checksums are 0xFF, and a server that hangs up after it.
    const Bytes request = {0x68, 0x04, 0x04, 0x68, 0x01, 0x00, 0xFF, 0x03, 0xFF, 0x16};
    const Bytes reply = {0x10, 0xFF, 0x00, 0x00, 0xFF, 0x16};
    FakeServer server;
    server.expectData = request.size();
    server.reply = {
        0x10, 0xFF, 0xFF,     tn::kIac, 0xF1 /* NOP */, 0x00, tn::kIac, tn::kSb, tn::kOptComPort,
        107,  0x00, tn::kIac, tn::kSe,  0x00,           0xFF, 0xFF,     0x16};
    server.hangUpAfterReply = true;
    server.start();
    SerialLine line = LineTo(Url(server), 9600);
    ASSERT_EQ(line.OpenPort(1), 0);
    std::size_t written = 0;
    ASSERT_TRUE(line.WriteBytes(request.data(), request.size(), written));
    EXPECT_EQ(written, request.size());
    Bytes got(reply.size());
    std::size_t received = 0;
    ASSERT_TRUE(line.ReadBytes(got.data(), got.size(), received));
    EXPECT_EQ(received, reply.size());
    EXPECT_EQ(got, reply);
    EXPECT_EQ(server.data(), request);
    // The server has gone: the next read fails at once, as a device pulled out does. (The
    // write may still be taken, by the system, before the end of the connection is known.)
    line.WriteBytes(request.data(), request.size(), written);
    EXPECT_FALSE(line.ReadBytes(got.data(), got.size(), received));
    line.ClosePort();
}

} // namespace
} // namespace rk50
