// The line: framing of incoming bytes, routing by address, reply timing and faults.
#include "sim_helpers.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

using namespace simtest;

TEST(Bus, TwoStationsAnswerOnlyTheirOwnAddress) {
    Line line;
    line.bus.addStation(Station(3));
    vexa04::StationConfig other = Station(17);
    other.firmware = "LX-T-40-01";
    line.bus.addStation(other);

    EXPECT_EQ(line.exchange(StatusRequest(3, 0)), (Bytes{0x10, 0, 3, 0, 3, 0x16}));
    EXPECT_EQ(line.exchange(StatusRequest(17, 0)), (Bytes{0x10, 0, 17, 0, 17, 0x16}));
    EXPECT_TRUE(line.exchange(StatusRequest(4, 0)).empty());
    const Bytes r = line.exchange(Sd2(17, 2, 0x6C, {0x00}));
    ASSERT_TRUE(rk50::JudgeVariableReply(r, r.size()));
    EXPECT_EQ(r[4], 2);
    EXPECT_EQ(r[5], 17);
    EXPECT_EQ(std::string(r.begin() + 81, r.begin() + 91), "LX-T-40-01");

    // A write to one leaves the other alone.
    ASSERT_EQ(line.exchange(WriteRequest(3, 0, 0x00, 12, 0, 0, 0, 4))[3], 0);
    std::uint32_t v3 = 0, v17 = 0;
    line.bus.station(3)->readVariable(vexa04::VarType::Byte, 12, 0, 0, 0, v3);
    line.bus.station(17)->readVariable(vexa04::VarType::Byte, 12, 0, 0, 0, v17);
    EXPECT_EQ(v3, 4u);
    EXPECT_EQ(v17, 3u);
}

TEST(Bus, AssemblesTelegramsFromPiecesAndSkipsGarbage) {
    Line line;
    line.bus.addStation(Station(1));
    std::vector<rk50::TimedByte> reply;
    const Bytes req = Sd2(1, 0, 0x6C, {0x03});

    // In two pieces, close together.
    line.bus.receive(req.data(), 4, 0, 9600, reply);
    EXPECT_TRUE(reply.empty());
    line.bus.receive(req.data() + 4, req.size() - 4, 5000, 9600, reply);
    EXPECT_EQ(reply.size(), 54u);

    // Garbage first, including a start delimiter with a header that does not hold.
    reply.clear();
    Bytes noisy{0xFF, 0x00, 0x68, 0x05, 0x07, 0x68, 0x16, 0x10, 0x01};
    const Bytes status = StatusRequest(1, 0);
    noisy.insert(noisy.end(), status.begin(), status.end());
    line.bus.receive(noisy.data(), noisy.size(), 200'000, 9600, reply);
    ASSERT_EQ(reply.size(), 6u);
    EXPECT_EQ(reply[0].value, 0x10);
    EXPECT_GT(line.bus.bytesDiscarded(), 0u);

    // Two requests in one burst get two replies, one after the other.
    reply.clear();
    Bytes both = status;
    both.insert(both.end(), req.begin(), req.end());
    line.bus.receive(both.data(), both.size(), 400'000, 9600, reply);
    ASSERT_EQ(reply.size(), 60u);
    for (std::size_t i = 1; i < reply.size(); ++i)
        EXPECT_GT(reply[i].atUs, reply[i - 1].atUs);
}

TEST(Bus, ALongPauseDropsAnUnfinishedTelegram) {
    Line line;
    line.bus.addStation(Station(1));
    std::vector<rk50::TimedByte> reply;
    const Bytes req = Sd2(1, 0, 0x6C, {0x03});
    line.bus.receive(req.data(), 5, 0, 9600, reply);
    // The rest comes far too late: the PC gave up on this request long ago.
    line.bus.receive(req.data() + 5, req.size() - 5, 600'000, 9600, reply);
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(line.bus.fragmentsDropped(), 1u);
    line.bus.receive(req.data(), req.size(), 1'200'000, 9600, reply);
    EXPECT_EQ(reply.size(), 54u);
}

TEST(Bus, ReplyBytesArriveAtTheirWireTimesAfterTheTurnaround) {
    struct Case {
        std::int32_t baud;
        bool wire;
    };
    for (const Case c :
         {Case{9600, true}, Case{115200, true}, Case{110, true}, Case{9600, false}}) {
        SCOPED_TRACE(c.baud);
        vexa04::BusOptions o;
        o.wireTime = c.wire;
        o.turnaroundUs = 2000;
        vexa04::SimulatedBus bus(o);
        bus.addStation(Station(1));
        std::vector<rk50::TimedByte> reply;
        const Bytes req = Sd2(1, 0, 0x6C, {0x03});
        bus.receive(req.data(), req.size(), 1'000'000, c.baud, reply);
        ASSERT_EQ(reply.size(), 54u);
        for (std::size_t i = 0; i < reply.size(); ++i) {
            const std::int64_t wire =
                c.wire ? (static_cast<std::int64_t>(i + 1) * 11'000'000 + c.baud - 1) / c.baud : 0;
            EXPECT_EQ(reply[i].atUs, 1'000'000 + 2000 + wire) << i;
        }
    }
    EXPECT_EQ(vexa04::WireTimeUs(6, 9600), 6875);
}

namespace {

struct FaultCase {
    const char* what;
    vexa04::StationFaults faults;
};

vexa04::StationFaults Only(bool vexa04::StationFaults::*flag) {
    vexa04::StationFaults f;
    f.*flag = true;
    return f;
}

} // namespace

TEST(Faults, EachFaultSpoilsTheReplyTheWayItSays) {
    using F = vexa04::StationFaults;
    Line clean;
    clean.bus.addStation(Station(1));
    const Bytes read = ReadRequest(1, 0, 0x03, 14, 0);
    const Bytes good = clean.exchange(read);
    ASSERT_EQ(good.size(), 14u);

    auto faulty = [](bool F::*flag) {
        auto line = std::make_unique<Line>();
        vexa04::StationConfig c = Station(1);
        c.faults = Only(flag);
        line->bus.addStation(c);
        return line;
    };

    {
        auto line = faulty(&F::silent);
        EXPECT_TRUE(line->exchange(read).empty());
        EXPECT_TRUE(line->exchange(StatusRequest(1, 0)).empty());
        EXPECT_TRUE(line->exchange(WriteRequest(1, 0, 0x00, 12, 0, 0, 0, 1)).empty());
    }
    {
        auto line = faulty(&F::wrongAddress);
        const Bytes r = line->exchange(read);
        ASSERT_EQ(r.size(), 14u);
        EXPECT_EQ(r[5], 2);
        EXPECT_EQ(r[12], rk50::FoldChecksum(rk50::ByteSum(std::span(r).subspan(4, 8))));
        EXPECT_FALSE(rk50::JudgeFixedReply(r, 14, 14, true, 0, 1));
        const Bytes ack = line->exchange(WriteRequest(1, 0, 0x00, 12, 0, 0, 0, 1));
        EXPECT_FALSE(rk50::JudgeAcknowledgement(ack, ack.size(), true, 0, 1));
        // The status reply's addresses are not compared, so it still passes.
        const Bytes s = line->exchange(StatusRequest(1, 0));
        EXPECT_EQ(s[2], 2);
        EXPECT_TRUE(rk50::JudgeStatusReply(s, s.size()));
    }
    {
        auto line = faulty(&F::badChecksum);
        const Bytes r = line->exchange(read);
        ASSERT_EQ(r.size(), 14u);
        EXPECT_EQ(r[12], static_cast<std::uint8_t>(good[12] + 1));
        // A read reply's checksum is not judged by the PC; the status reply's is.
        EXPECT_TRUE(rk50::JudgeFixedReply(r, 14, 14, true, 0, 1));
        const Bytes s = line->exchange(StatusRequest(1, 0));
        EXPECT_FALSE(rk50::JudgeStatusReply(s, s.size()));
    }
    {
        auto line = faulty(&F::truncated);
        const Bytes r = line->exchange(read);
        EXPECT_EQ(r, Bytes(good.begin(), good.end() - 1));
        EXPECT_FALSE(rk50::JudgeFixedReply(r, r.size(), 14, true, 0, 1));
        const Bytes id = line->exchange(Sd2(1, 0, 0x6C, {0x00}));
        EXPECT_FALSE(rk50::JudgeVariableReply(id, id.size()));
    }
    {
        // The pause beats the PC's gap limit (at 110 Bd two character times, 200 ms) by far
        // more than a busy machine may be late with the first half of the reply.
        auto line = faulty(&F::gap);
        for (std::int32_t baud : {9600, 110}) {
            SCOPED_TRACE(baud);
            line->baud = baud;
            const Bytes r = line->exchange(read);
            EXPECT_EQ(r, good);
            std::int64_t longest = 0;
            for (std::size_t i = 1; i < line->last.size(); ++i)
                longest = std::max(longest, line->last[i].atUs - line->last[i - 1].atUs);
            EXPECT_GE(longest,
                      rk50::ComputeReadDeadline(rk50::Timeouts{}, 14, baud).gapUs + 250'000);
        }
    }
    {
        auto line = faulty(&F::extraBytes);
        const Bytes r = line->exchange(read);
        ASSERT_EQ(r.size(), 17u);
        EXPECT_EQ(Bytes(r.begin(), r.begin() + 14), good);
        // The fixed-length read takes its 14 bytes; the identification's count is off.
        const Bytes id = line->exchange(Sd2(1, 0, 0x6C, {0x00}));
        EXPECT_FALSE(rk50::JudgeVariableReply(id, id.size()));
    }
    {
        auto line = faulty(&F::refuseWrites);
        vexa04::Vexa04Station* st = line->bus.station(1);
        const Bytes ack = line->exchange(WriteRequest(1, 0, 0x00, 12, 0, 0, 0, 1));
        ASSERT_EQ(ack.size(), 6u);
        EXPECT_EQ(ack[3], 0x02);
        EXPECT_FALSE(rk50::JudgeAcknowledgement(ack, 6, true, 0, 1));
        std::uint32_t v = 0;
        st->readVariable(vexa04::VarType::Byte, 12, 0, 0, 0, v);
        EXPECT_EQ(v, 3u) << "nothing stored";
        EXPECT_EQ(line->exchange(read).size(), 14u) << "reads still answered";
    }
}

TEST(Faults, CanBeSwitchedWhileTheLineRuns) {
    Line line;
    vexa04::Vexa04Station& st = line.bus.addStation(Station(1));
    EXPECT_EQ(line.exchange(StatusRequest(1, 0)).size(), 6u);
    st.faults().silent = true;
    EXPECT_TRUE(line.exchange(StatusRequest(1, 0)).empty());
    st.faults() = {};
    EXPECT_EQ(line.exchange(StatusRequest(1, 0)).size(), 6u);
}

TEST(Faults, OnAPseudoTerminalEachPartOfAReplyGoesOutWholeAndOnlyTheBabbleByteByByte) {
    using F = vexa04::StationFaults;
    vexa04::BusOptions o;
    o.wholeParts = true;
    Line line(o);
    vexa04::StationConfig c = Station(1);
    c.faults.gap = true;
    line.bus.addStation(c);
    const Bytes read = ReadRequest(1, 0, 0x03, 14, 0);
    ASSERT_EQ(line.exchange(read).size(), 14u);
    // Two parts, each at the time of its last byte, the pause between them kept.
    const auto& r = line.last;
    for (std::size_t i = 1; i < 7; ++i)
        EXPECT_EQ(r[i].atUs, r[0].atUs) << i;
    for (std::size_t i = 8; i < r.size(); ++i)
        EXPECT_EQ(r[i].atUs, r[7].atUs) << i;
    EXPECT_EQ(r[7].atUs - r[6].atUs,
              vexa04::kFaultGapUs + rk50::WireTimeUs(14, 9600) - rk50::WireTimeUs(7, 9600));

    line.bus.station(1)->faults() = Only(&F::babble);
    ASSERT_EQ(line.exchange(read).size(), 14u + vexa04::kBabbleUs / rk50::CharTimeUs(9600));
    const auto& b = line.last;
    EXPECT_EQ(b[13].atUs, b[0].atUs);
    EXPECT_EQ(b[14].atUs - b[13].atUs, rk50::CharTimeUs(9600));
}

TEST(Faults, ABabbleItsSenderCouldNotKeepUpEndsWhereItStoppedAndFreesTheLine) {
    using F = vexa04::StationFaults;
    Line line;
    vexa04::StationConfig babbler = Station(1);
    babbler.faults = Only(&F::babble);
    line.bus.addStation(babbler);
    line.bus.addStation(Station(2));
    const Bytes status1 = StatusRequest(1, 0);
    const Bytes status2 = StatusRequest(2, 0);
    std::vector<rk50::TimedByte> out;
    line.bus.receive(status1.data(), status1.size(), 1'000'000, 9600, out);
    ASSERT_GT(out.size(), 6u);
    const std::int64_t babbleFrom = out[6].atUs;
    const std::int64_t babbleTo = out.back().atUs;
    EXPECT_FALSE(line.bus.babbleAt(out[5].atUs)) << "the reply is no babble";
    ASSERT_EQ(line.bus.babbleAt(babbleFrom + 1000),
              (std::pair<std::int64_t, std::int64_t>{babbleFrom, babbleTo}));

    // Into the babble: lost to the collision.
    std::vector<rk50::TimedByte> none;
    line.bus.receive(status2.data(), status2.size(), babbleFrom + 50'000, 9600, none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(line.bus.collisions(), 1u);
    // The babble really stopped there: the line is free, and a later request is answered.
    EXPECT_EQ(line.bus.stopBabble(babbleFrom + 60'000, babbleFrom + 60'000), babbleTo);
    EXPECT_FALSE(line.bus.babbleAt(babbleFrom + 100'000));
    EXPECT_EQ(line.bus.stopBabble(babbleFrom + 100'000, babbleFrom + 100'000), -1);
    std::vector<rk50::TimedByte> answer;
    line.bus.receive(status2.data(), status2.size(), babbleFrom + 100'000, 9600, answer);
    EXPECT_EQ(answer.size(), 6u);
    EXPECT_EQ(line.bus.collisions(), 1u);
}
