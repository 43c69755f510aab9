// The quiet line before every request and the wait after a failed exchange, on the in-process
// line and a virtual clock: every time here is exact.
#include "buslink/clock.h"
#include "buslink/frame.h"
#include "buslink/inprocess_backend.h"
#include "buslink/serial_line.h"
#include "buslink/services.h"
#include "model/bus.h"
#include "model/config.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace rk50;

namespace {

constexpr std::int64_t kMs = 1000;

// When each request began on the line and when each reply was judged, on the line's clock.
struct Times final : LinkObserver {
    explicit Times(Clock& c, std::int32_t& baud) : clock(c), baudRate(baud) {}
    Clock& clock;
    std::int32_t& baudRate;
    std::vector<std::int64_t> requestStart;
    std::vector<std::int64_t> judged;
    void requestSent(std::span<const std::uint8_t> telegram, bool written) override {
        // The write returns once the last bit has left, one character time a byte.
        const auto n = static_cast<std::int64_t>(telegram.size());
        requestStart.push_back(written ? clock.nowUs() - n * CharTimeUs(baudRate) : -1);
    }
    void replyJudged(std::span<const std::uint8_t>, const ExchangeResult&) override {
        judged.push_back(clock.nowUs());
    }
};

// A station that answers every request with `reply` and then sends `tail`, each tail byte
// `tailSpacingUs` after the one before.
class Talker final : public BusPeer {
public:
    std::vector<std::uint8_t> reply;
    std::vector<std::uint8_t> tail;
    std::int64_t tailSpacingUs = 0;
    std::int64_t lastByteUs = 0;
    void receive(const std::uint8_t*, std::size_t, std::int64_t atUs, std::int32_t baudRate,
                 std::vector<TimedByte>& out) override {
        std::int64_t t = atUs + kMs;
        for (std::uint8_t b : reply)
            out.push_back({b, t += CharTimeUs(baudRate)});
        for (std::uint8_t b : tail)
            out.push_back({b, t += tailSpacingUs});
        lastByteUs = t;
    }
};

struct QuietLine : ::testing::Test {
    VirtualClock clock{1'000'000};
    std::shared_ptr<InProcessPorts> ports = std::make_shared<InProcessPorts>(clock);
    SerialLine line{std::make_unique<InProcessBackend>(ports)};
    Link link{line};
    Times times{clock, line.baudRate};
    vexa04::SimulatedBus bus{{.wireTime = true, .turnaroundUs = 1000}};

    void SetUp() override {
        line.portMap.setDevice(1, "line");
        link.observers.add(times);
    }
    void open(BusPeer& peer, std::int32_t baud = 9600) {
        ports->addDevice("line", peer);
        line.baudRate = baud;
        ASSERT_EQ(line.OpenPort(1), 0);
    }
    vexa04::Vexa04Station& station(const std::string& description) {
        vexa04::StationConfig c;
        std::string error;
        EXPECT_TRUE(vexa04::ParseStationDescription(description, c, error)) << error;
        return bus.addStation(c);
    }
    bool status(std::uint8_t da) {
        SetDestinationAddress(link, da);
        return RequestStatus(link);
    }
};

TEST_F(QuietLine, EveryRequestWaitsThirtyThreeBitTimesOfSilenceAtTheLinesRate) {
    struct Case {
        std::int32_t baud;
        std::int64_t syncUs;
    };
    for (const Case c : {Case{9600, 3438}, Case{115200, 287}, Case{1200, 27500}}) {
        SCOPED_TRACE(c.baud);
        EXPECT_EQ(SyncTimeUs(c.baud), c.syncUs);
    }
    station("1");
    open(bus);
    const std::int64_t openedAt = clock.nowUs();
    ASSERT_TRUE(status(1));
    ASSERT_TRUE(status(1));
    ASSERT_TRUE(status(1));
    // Nobody listened before the port was opened: the first request waits the whole time too.
    EXPECT_EQ(times.requestStart[0] - openedAt, 3438);
    EXPECT_EQ(times.requestStart[1] - times.judged[0], 3438);
    // Time the program spends on a reply counts: only the rest is waited.
    clock.advanceUs(3000);
    const std::int64_t before = clock.nowUs();
    ASSERT_TRUE(status(1));
    EXPECT_EQ(times.requestStart[3] - before, 438);
    clock.advanceUs(10 * kMs);
    ASSERT_TRUE(status(1));
    EXPECT_EQ(times.requestStart[4] - times.judged[3], 10 * kMs);
}

TEST_F(QuietLine, AFaultyStationNeverCostsTheNextStationItsReply) {
    struct Case {
        const char* fault;
        bool firstAccepted;
        // From the end of the faulty exchange to the next request.
        std::int64_t waitUs;
    };
    const std::int64_t sync = SyncTimeUs(9600);
    const std::int64_t charUs = CharTimeUs(9600);
    const Case cases[] = {
        // The stray bytes follow the reply at once: the quiet time starts after the last.
        {"extra", true, 3 * charUs + sync},
        // Talks on for 600 ms after a good reply; caught by the quiet time, not the bound.
        {"babble", true, (vexa04::kBabbleUs / charUs) * charUs + sync},
        // A failed reply: 100 ms of silence before the next request.
        {"badcrc", false, kSettleQuietUs},
        {"wrongaddr", true, sync},
        // The cut reply may go on: 100 ms of quiet from the read's end. Its tail comes later
        // still, after station 5 has answered.
        {"gap", false, kSettleQuietUs},
        {"silent", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        vexa04::SimulatedBus line2{{.wireTime = true, .turnaroundUs = 1000}};
        vexa04::StationConfig faulty;
        std::string error;
        ASSERT_TRUE(
            vexa04::ParseStationDescription(std::string("4:fault=") + c.fault, faulty, error));
        line2.addStation(faulty);
        vexa04::StationConfig healthy;
        healthy.address = 5;
        line2.addStation(healthy);
        line.ClosePort();
        times.requestStart.clear();
        times.judged.clear();
        open(line2);
        EXPECT_EQ(status(4), c.firstAccepted);
        ASSERT_TRUE(status(5));
        EXPECT_EQ(link.rxCount, 6u);
        EXPECT_EQ(link.rx[2], 5) << "the reply is station 5's own";
        EXPECT_EQ(times.requestStart[1] - times.judged[0], c.waitUs);
        EXPECT_EQ(line2.collisions(), 0u);
    }
}

TEST_F(QuietLine, AfterAFailedReplyTheLineMustBeQuietForTheGapBeforeTheNextRequest) {
    Talker peer;
    // A status reply from the wrong source for an acknowledgement, then bytes that keep coming
    // 60 ms apart: each within the read rule's gap, each well past the quiet time.
    peer.reply = {0x10, 0x07, 0x09, 0x00, 0x10, 0x16};
    peer.tail = {0x01, 0x02, 0x03};
    peer.tailSpacingUs = 60 * kMs;
    open(peer);
    SetDestinationAddress(link, 9);
    EXPECT_FALSE(WriteByte(link, 10, 0, 1));
    EXPECT_EQ(link.lastExchange.verdict, ReplyVerdict::Addresses);
    const std::int64_t tailEnd = peer.lastByteUs;
    EXPECT_FALSE(WriteByte(link, 10, 0, 1));
    EXPECT_EQ(times.requestStart[1], tailEnd + kSettleQuietUs) << "100 ms after the last byte";
    // An exchange that only found silence leaves nothing to wait for.
    line.ClosePort();
    Talker silent;
    times.requestStart.clear();
    times.judged.clear();
    open(silent);
    EXPECT_FALSE(status(3));
    EXPECT_EQ(link.lastExchange.verdict, ReplyVerdict::NoReply);
    EXPECT_FALSE(status(3));
    EXPECT_EQ(times.requestStart[1], times.judged[0]);
}

// A station whose first reply stops after three bytes and goes on `tailAfterCutUs` after the
// PC's read gave up on it; later replies are whole.
class CutReply final : public BusPeer {
public:
    std::int64_t tailAfterCutUs = 0;
    std::int64_t cutUs = 0;     // when the read of the first reply gives up
    std::int64_t tailEndUs = 0; // the last byte of its tail
    int requests = 0;
    void receive(const std::uint8_t*, std::size_t, std::int64_t atUs, std::int32_t baudRate,
                 std::vector<TimedByte>& out) override {
        const std::uint8_t reply[] = {0x10, 0x00, 0x01, 0x00, 0x01, 0x16};
        const std::int64_t charUs = CharTimeUs(baudRate);
        std::int64_t t = atUs + kMs;
        for (std::size_t i = 0; i < std::size(reply); ++i) {
            if (requests == 0 && i == 3) {
                cutUs = t + ComputeReadDeadline(Timeouts{}, 6, baudRate).gapUs;
                t = cutUs + tailAfterCutUs - charUs;
            }
            out.push_back({reply[i], t += charUs});
        }
        if (requests++ == 0)
            tailEndUs = t;
    }
};

TEST_F(QuietLine, TheTailOfACutReplyIsWaitedOutBeforeTheNextRequest) {
    struct Case {
        std::int64_t tailAfterCutUs;
        bool waitsForTail; // else the line counts as settled 100 ms after the cut
    };
    // 50 ms after the cut: three bytes, 150 ms of silence, then the rest.
    const Case cases[] = {{20 * kMs, true}, {50 * kMs, true}, {80 * kMs, true}, {150 * kMs, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tailAfterCutUs);
        CutReply peer;
        peer.tailAfterCutUs = c.tailAfterCutUs;
        line.ClosePort();
        times.requestStart.clear();
        times.judged.clear();
        open(peer, 1200);
        EXPECT_FALSE(status(1));
        EXPECT_EQ(link.lastExchange.received, 3u);
        ASSERT_EQ(times.judged[0], peer.cutUs);
        const bool second = status(1);
        ASSERT_EQ(times.requestStart.size(), 2u);
        if (c.waitsForTail) {
            EXPECT_EQ(times.requestStart[1], peer.tailEndUs + kSettleQuietUs);
            EXPECT_TRUE(second) << "the next reply is read whole, without the tail";
        } else {
            // Quiet for the settle time: what comes later is a station talking out of turn.
            EXPECT_EQ(times.requestStart[1], peer.cutUs + kSettleQuietUs);
        }
    }
}

TEST_F(QuietLine, AStationThatNeverStopsTalkingHoldsTheNextRequestForOneSecondAtMost) {
    Talker peer;
    peer.reply = {0x10, 0x00, 0x01, 0x00, 0x01, 0x16};
    peer.tail.assign(8000, 0xFF); // over nine seconds at 9600 Bd
    peer.tailSpacingUs = CharTimeUs(9600);
    open(peer);
    ASSERT_TRUE(status(1));
    EXPECT_FALSE(status(1)) << "the second request collides with the talk";
    EXPECT_EQ(times.requestStart[1] - times.judged[0], kQuietBoundUs);
    // The failed exchange read talk: the settle wait is bounded as well.
    EXPECT_FALSE(status(1));
    EXPECT_EQ(times.requestStart[2] - times.judged[1], kQuietBoundUs);
}

TEST_F(QuietLine, ADeviceGoneBeforeARequestFailsItAsALineFailureWithoutWriting) {
    station("1");
    open(bus);
    ASSERT_TRUE(status(1));
    const std::size_t writes = ports->written("line").size();
    ports->unplug("line");
    EXPECT_FALSE(status(1));
    EXPECT_EQ(link.lastExchange.verdict, ReplyVerdict::LineFailed);
    EXPECT_EQ(ports->written("line").size(), writes);
    EXPECT_EQ(times.requestStart.back(), -1);
}

TEST_F(QuietLine, ARequestSentIntoAStationsReplyIsLostToTheCollision) {
    // Station 4 talks on after its reply; a request that does not wait for the line is heard
    // by nobody.
    station("4:fault=babble");
    station("5");
    std::vector<TimedByte> out;
    const std::uint8_t toFour[] = {0x10, 0x04, 0x00, 0x69, 0x6D, 0x16};
    const std::uint8_t toFive[] = {0x10, 0x05, 0x00, 0x69, 0x6E, 0x16};
    bus.receive(toFour, 6, 10 * kMs, 9600, out);
    ASSERT_FALSE(out.empty());
    const std::size_t replied = out.size();
    bus.receive(toFive, 6, 100 * kMs, 9600, out);
    EXPECT_EQ(out.size(), replied) << "station 5 never heard it";
    EXPECT_EQ(bus.collisions(), 1u);
    // Once the line is free, it answers.
    bus.receive(toFive, 6, out.back().atUs + 10 * kMs, 9600, out);
    EXPECT_GT(out.size(), replied);
    EXPECT_EQ(bus.collisions(), 1u);
}

} // namespace
