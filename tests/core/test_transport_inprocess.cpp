// The read rule and the in-process line, on a virtual clock: every figure here is exact.
#include "buslink/clock.h"
#include "buslink/inprocess_backend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

using namespace rk50;

namespace {

constexpr std::int64_t kMs = 1000;

// Answers every request with the same bytes, one character time apart after a turnaround,
// with an optional pause before one of them.
class ScriptedPeer final : public BusPeer {
public:
    std::vector<std::uint8_t> reply; // empty: a silent station
    std::int64_t turnaroundUs = 2 * kMs;
    std::size_t pauseBefore = std::numeric_limits<std::size_t>::max();
    std::int64_t pauseUs = 0;
    std::vector<std::vector<std::uint8_t>> requests;
    std::vector<std::int64_t> requestAt;

    void receive(const std::uint8_t* data, std::size_t n, std::int64_t atUs, std::int32_t baudRate,
                 std::vector<TimedByte>& out) override {
        requests.emplace_back(data, data + n);
        requestAt.push_back(atUs);
        std::int64_t t = atUs + turnaroundUs;
        for (std::size_t i = 0; i < reply.size(); ++i) {
            if (i == pauseBefore)
                t += pauseUs;
            t += CharTimeUs(baudRate);
            out.push_back({reply[i], t});
        }
    }
    // When the last bit of reply byte i arrives, for the latest request.
    std::int64_t arrival(std::size_t i, std::int32_t baudRate) const {
        std::int64_t t = requestAt.back() + turnaroundUs +
                         static_cast<std::int64_t>(i + 1) * CharTimeUs(baudRate);
        return i >= pauseBefore ? t + pauseUs : t;
    }
};

std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t first = 0x40) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(first + i);
    return v;
}

class InProcessLine : public ::testing::Test {
protected:
    void SetUp() override {
        ports->addDevice("COM1", peer);
        ASSERT_TRUE(port.create("COM1"));
        ASSERT_TRUE(port.setupQueues(256, 256));
        ASSERT_TRUE(port.setTimeouts(Timeouts{}));
        setRate(9600);
    }
    void setRate(std::int32_t baud) {
        LineSettings s;
        s.baudRate = baud;
        ASSERT_TRUE(port.setLineSettings(s));
    }
    void send(std::size_t n = 10) {
        const auto req = Bytes(n, 0x10);
        std::size_t written = 0;
        ASSERT_TRUE(port.write(req.data(), req.size(), written));
        ASSERT_EQ(written, req.size());
    }
    // Reads n bytes; returns what came and leaves the read's duration in `tookUs`.
    std::vector<std::uint8_t> readN(std::size_t n) {
        std::vector<std::uint8_t> buf(n);
        std::size_t got = 0;
        const std::int64_t t0 = clock.nowUs();
        EXPECT_TRUE(port.read(buf.data(), n, got));
        tookUs = clock.nowUs() - t0;
        buf.resize(got);
        return buf;
    }

    VirtualClock clock{1'000'000};
    ScriptedPeer peer;
    std::shared_ptr<InProcessPorts> ports = std::make_shared<InProcessPorts>(clock);
    InProcessBackend port{ports};
    std::int64_t tookUs = 0;
};

} // namespace

TEST_F(InProcessLine, SilentStationCostsTwoMsPerRequestedBytePlusHalfASecond) {
    struct Case {
        std::size_t n;
        std::int64_t ms;
    };
    for (const Case c : {Case{6, 512}, Case{11, 522}, Case{54, 608}, Case{255, 1010}}) {
        send();
        EXPECT_TRUE(readN(c.n).empty());
        EXPECT_EQ(tookUs, c.ms * kMs) << "n = " << c.n;
    }
}

TEST_F(InProcessLine, WriteTakesTheWireTimeAndThePeerHearsTheTelegramWhenItEnds) {
    const std::int64_t t0 = clock.nowUs();
    send(10);
    EXPECT_EQ(clock.nowUs() - t0, 10 * CharTimeUs(9600));
    ASSERT_EQ(peer.requests.size(), 1u);
    EXPECT_EQ(peer.requests[0], Bytes(10, 0x10));
    EXPECT_EQ(peer.requestAt[0], clock.nowUs());
    ASSERT_EQ(ports->written("COM1").size(), 1u);
    EXPECT_EQ(ports->written("COM1")[0], Bytes(10, 0x10));
}

TEST_F(InProcessLine, WholeReplyEndsTheReadWithItsLastByte) {
    peer.reply = Bytes(54);
    send();
    EXPECT_EQ(readN(54), peer.reply);
    EXPECT_EQ(clock.nowUs(), peer.arrival(53, 9600));
}

TEST_F(InProcessLine, PauseLongerThanTheGapLimitCutsTheReplyThere) {
    // The gap counts from one byte's arrival to the next: one character time plus the pause.
    struct Case {
        std::int64_t gapUs;
        std::size_t expected;
    };
    const std::int64_t ch = CharTimeUs(9600);
    for (const Case c : {Case{100 * kMs, 6}, Case{100 * kMs + 1, 3}, Case{150 * kMs, 3}}) {
        peer.reply = Bytes(6);
        peer.pauseBefore = 3;
        peer.pauseUs = c.gapUs - ch;
        send();
        const auto got = readN(6);
        ASSERT_EQ(got.size(), c.expected) << "gap " << c.gapUs;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), peer.reply.begin()));
        if (c.expected == 3) {
            EXPECT_EQ(clock.nowUs(), peer.arrival(2, 9600) + 100 * kMs);
        }
        port.purge(true, true);
        clock.sleepUs(1000 * kMs); // the cut tail has arrived by now
        port.purge(true, true);
        EXPECT_EQ(ports->pendingBytes("COM1"), 0u);
    }
}

TEST_F(InProcessLine, LongerReplyLeavesItsTailQueuedUntilThePurge) {
    peer.reply = Bytes(10);
    send();
    EXPECT_EQ(readN(6), Bytes(6));
    EXPECT_EQ(ports->pendingBytes("COM1"), 4u);
    clock.sleepUs(50 * kMs);
    port.purge(true, true);
    EXPECT_EQ(ports->pendingBytes("COM1"), 0u);

    // The next exchange sees only its own reply.
    peer.reply = Bytes(6, 0x80);
    send();
    EXPECT_EQ(readN(6), Bytes(6, 0x80));
}

TEST_F(InProcessLine, PurgeKeepsBytesStillOnTheWire) {
    peer.reply = Bytes(6);
    send();
    port.purge(true, true); // right after the write: the reply has not begun to arrive
    EXPECT_EQ(readN(6), Bytes(6));
}

TEST_F(InProcessLine, ReadOfQueuedBytesTakesNoTime) {
    peer.reply = Bytes(10);
    send();
    clock.sleepUs(100 * kMs);
    EXPECT_EQ(readN(10), Bytes(10));
    EXPECT_EQ(tookUs, 0);
}

TEST_F(InProcessLine, UnpluggedDeviceFailsEveryCallUntilReopenedAfterPluggingBack) {
    peer.reply = Bytes(6);
    ports->unplug("COM1");
    std::uint8_t buf[6];
    std::size_t n = 99;
    const std::int64_t t0 = clock.nowUs();
    EXPECT_FALSE(port.read(buf, 6, n));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(clock.nowUs(), t0) << "a failed read returns at once";
    EXPECT_FALSE(port.write(buf, 6, n));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(port.setTimeouts(Timeouts{}));
    LineSettings s;
    EXPECT_FALSE(port.getLineSettings(s));

    InProcessBackend other{ports};
    EXPECT_FALSE(other.create("COM1"));
    ports->plugBack("COM1");
    EXPECT_FALSE(port.write(buf, 6, n)) << "the old handle stays dead";
    EXPECT_TRUE(other.create("COM1"));
    port.close(); // closing the dead handle leaves the new user alone
    EXPECT_TRUE(ports->isOpen("COM1"));
}

TEST_F(InProcessLine, DeviceOpensOnlyOnceAndUnknownNamesNever) {
    InProcessBackend second{ports};
    EXPECT_FALSE(second.create("COM1"));
    EXPECT_FALSE(second.create("COM2"));
    EXPECT_FALSE(second.isOpen());
    port.close();
    EXPECT_FALSE(ports->isOpen("COM1"));
    EXPECT_TRUE(second.create("COM1"));
    EXPECT_EQ(ports->openCount("COM1"), 2);
}

TEST_F(InProcessLine, FaultSwitchesFailTheirCallOnly) {
    LineSettings s;
    ports->faults("COM1").setupQueues = true;
    EXPECT_FALSE(port.setupQueues(256, 256));
    EXPECT_TRUE(port.setTimeouts(Timeouts{}));
    ports->faults("COM1") = {};
    ports->faults("COM1").setTimeouts = true;
    EXPECT_FALSE(port.setTimeouts(Timeouts{}));
    EXPECT_TRUE(port.getLineSettings(s));
    ports->faults("COM1") = {};
    ports->faults("COM1").getLineSettings = true;
    EXPECT_FALSE(port.getLineSettings(s));
    EXPECT_TRUE(port.setLineSettings(s));
    ports->faults("COM1") = {};
    ports->faults("COM1").setLineSettings = true;
    EXPECT_FALSE(port.setLineSettings(s));
    EXPECT_TRUE(port.setupQueues(256, 256));

    peer.reply = Bytes(6);
    ports->faults("COM1") = {};
    ports->faults("COM1").write = true;
    std::size_t n = 99;
    EXPECT_FALSE(port.write(peer.reply.data(), 6, n));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(peer.requests.empty()) << "a failed write sends nothing";
    ports->faults("COM1") = {};
    send();
    ports->faults("COM1").read = true;
    std::uint8_t buf[6];
    EXPECT_FALSE(port.read(buf, 6, n));
    EXPECT_EQ(n, 0u);
    ports->faults("COM1") = {};
    EXPECT_EQ(readN(6), peer.reply);
}

TEST_F(InProcessLine, LineSettingsStayWithTheDeviceBetweenOpens) {
    LineSettings s;
    s.baudRate = 19200;
    ASSERT_TRUE(port.setLineSettings(s));
    port.close();
    ASSERT_TRUE(port.create("COM1"));
    LineSettings got;
    ASSERT_TRUE(port.getLineSettings(got));
    EXPECT_EQ(got.baudRate, 19200);
    EXPECT_EQ(got.parity, 2);
}

// ---- The stretch of the rule at slow rates ----

TEST(ReadDeadline, FixedRuleHoldsAtNinetySixHundredBaudAndAboveForEveryTelegram) {
    const Timeouts t;
    for (std::int32_t baud : {9600, 19200, 38400, 56000, 57600, 115200, 128000, 256000})
        for (std::size_t n = 0; n <= 255; ++n) {
            const ReadDeadline d = ComputeReadDeadline(t, n, baud);
            ASSERT_EQ(d.totalUs, static_cast<std::int64_t>(2 * n + 500) * kMs)
                << baud << " baud, n = " << n;
            ASSERT_EQ(d.gapUs, 100 * kMs) << baud << " baud";
        }
}

TEST(ReadDeadline, SlowRatesGetTheWireTimeAndTwoCharactersOfGap) {
    const Timeouts t;
    EXPECT_EQ(CharTimeUs(110), 100'000);
    EXPECT_EQ(CharTimeUs(9600), 1146); // 1145.83 rounded up
    // At 110 baud the fixed rule would give 512 ms and a 100 ms gap: no reply could arrive.
    EXPECT_EQ(ComputeReadDeadline(t, 6, 110).totalUs, 1100 * kMs);
    EXPECT_EQ(ComputeReadDeadline(t, 6, 110).gapUs, 200 * kMs);
    EXPECT_EQ(ComputeReadDeadline(t, 54, 300).totalUs, 2480 * kMs);
    EXPECT_EQ(ComputeReadDeadline(t, 54, 300).gapUs, 100 * kMs);
    // A rate that makes no sense keeps the fixed rule rather than dividing by zero.
    EXPECT_EQ(ComputeReadDeadline(t, 6, 0).totalUs, 512 * kMs);
    EXPECT_EQ(ComputeReadDeadline(t, 6, -5).gapUs, 100 * kMs);
}

TEST_F(InProcessLine, ReplyAtEverySlowRateIsReadWhole) {
    for (std::int32_t baud : {110, 300, 600, 1200, 2400, 4800}) {
        setRate(baud);
        for (std::size_t n : {6u, 54u, 255u}) {
            peer.reply = Bytes(n);
            peer.turnaroundUs = 0;
            send();
            EXPECT_EQ(readN(n).size(), n) << baud << " baud, n = " << n;
        }
    }
}

TEST_F(InProcessLine, SilentStationAtOneHundredTenBaudCostsTheWireTimePlusHalfASecond) {
    setRate(110);
    send(6);
    EXPECT_TRUE(readN(6).empty());
    EXPECT_EQ(tookUs, 1100 * kMs);
}
