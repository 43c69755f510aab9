// SerialLine over the in-process port: the open sequence and the exchange rules as a caller
// sees them, on a virtual clock.
#include "buslink/clock.h"
#include "buslink/inprocess_backend.h"
#include "buslink/serial_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace rk50;

namespace {

// Answers every request with the same reply right after it.
class EchoReplyPeer final : public BusPeer {
public:
    std::vector<std::uint8_t> reply;
    void receive(const std::uint8_t*, std::size_t, std::int64_t atUs, std::int32_t baudRate,
                 std::vector<TimedByte>& out) override {
        std::int64_t t = atUs + 1000;
        for (std::uint8_t b : reply)
            out.push_back({b, t += CharTimeUs(baudRate)});
    }
};

class LineOnInProcessPort : public ::testing::Test {
protected:
    LineOnInProcessPort() {
        ports->addDevice("bus-a", peer);
        line.portMap.setDevice(1, "bus-a");
        line.baudRate = 19200;
    }
    std::vector<std::uint8_t> exchange(const std::vector<std::uint8_t>& request, std::size_t n) {
        std::size_t written = 0;
        EXPECT_TRUE(line.WriteBytes(request.data(), request.size(), written));
        std::vector<std::uint8_t> buf(n);
        std::size_t got = 0;
        EXPECT_TRUE(line.ReadBytes(buf.data(), n, got));
        buf.resize(got);
        return buf;
    }

    VirtualClock clock;
    EchoReplyPeer peer;
    std::shared_ptr<InProcessPorts> ports = std::make_shared<InProcessPorts>(clock);
    SerialLine line{std::make_unique<InProcessBackend>(ports)};
};

const std::vector<std::uint8_t> kStatusRequest{0x10, 0x01, 0x00, 0x69, 0x6A, 0x16};

} // namespace

TEST_F(LineOnInProcessPort, OpenConfigures8E1AtTheChosenRateWithTheFixedTimeouts) {
    ASSERT_EQ(line.OpenPort(1), 0);
    EXPECT_TRUE(ports->isOpen("bus-a"));
    const LineSettings s = ports->lineSettings("bus-a");
    EXPECT_EQ(s.baudRate, 19200);
    EXPECT_EQ(s.byteSize, 8);
    EXPECT_EQ(s.parity, 2);
    EXPECT_EQ(s.stopBits, 0);
    EXPECT_TRUE(s.fParity);
    const Timeouts t = ports->timeouts("bus-a");
    EXPECT_EQ(t.readInterval, 100u);
    EXPECT_EQ(t.readTotalMultiplier, 2u);
    EXPECT_EQ(t.readTotalConstant, 500u);
    line.ClosePort();
    EXPECT_FALSE(ports->isOpen("bus-a"));
}

TEST_F(LineOnInProcessPort, PortHeldElsewhereOrUnpluggedCannotBeCreated) {
    InProcessBackend other{ports};
    ASSERT_TRUE(other.create("bus-a"));
    EXPECT_EQ(line.OpenPort(1), 1);
    EXPECT_EQ(line.portNumber, 1) << "a failure keeps the port choice";
    EXPECT_EQ(line.lastPortName, "COM1");
    other.close();

    ports->unplug("bus-a");
    EXPECT_EQ(line.OpenPort(1), 1);
    ports->plugBack("bus-a");
    EXPECT_EQ(line.OpenPort(1), 0);
}

TEST_F(LineOnInProcessPort, RefusedOpeningStepRaisesItsMessageAndLeavesThePortClosed) {
    using Switch = bool InProcessPorts::Faults::*;
    struct Case {
        Switch fault;
        const char* message;
    };
    const Case cases[] = {
        {&InProcessPorts::Faults::setupQueues, "Na COM1 nelze otevřít vyrovnávací buffer"},
        {&InProcessPorts::Faults::setTimeouts, "Na COM1 nelze nastavit Timeout"},
        {&InProcessPorts::Faults::getLineSettings,
         "Nelze získat konfiguraci na sériovém portu COM1"},
        {&InProcessPorts::Faults::setLineSettings, "Nepodařila se reinicializace portu COM1"},
    };
    for (const Case& c : cases) {
        ports->faults("bus-a") = {};
        ports->faults("bus-a").*c.fault = true;
        try {
            line.OpenPort(1);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const PortError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_FALSE(ports->isOpen("bus-a")) << c.message;
        EXPECT_EQ(line.portNumber, 1);
    }
}

TEST_F(LineOnInProcessPort, SilentStationCostsItsFullTimeoutThroughTheLine) {
    ASSERT_EQ(line.OpenPort(1), 0);
    const std::int64_t t0 = clock.nowUs();
    EXPECT_TRUE(exchange(kStatusRequest, 54).empty());
    EXPECT_EQ(clock.nowUs() - t0, 6 * CharTimeUs(19200) + 608'000);
}

TEST_F(LineOnInProcessPort, WriteDropsTheTailOfTheEarlierReplyBeforeSending) {
    ASSERT_EQ(line.OpenPort(1), 0);
    peer.reply = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(exchange(kStatusRequest, 6), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    clock.sleepMs(3); // the pause before the next request; the tail has arrived by then
    peer.reply = {21, 22, 23, 24, 25, 26};
    EXPECT_EQ(exchange(kStatusRequest, 6), peer.reply);
    EXPECT_EQ(ports->written("bus-a").size(), 2u);
}

TEST_F(LineOnInProcessPort, UnpluggedMidSessionFailsTheReadAndTheWrite) {
    ASSERT_EQ(line.OpenPort(1), 0);
    ports->unplug("bus-a");
    std::size_t n = 0;
    EXPECT_FALSE(line.WriteBytes(kStatusRequest.data(), kStatusRequest.size(), n));
    std::uint8_t buf[6];
    EXPECT_FALSE(line.ReadBytes(buf, 6, n));
    EXPECT_EQ(n, 0u);
}
