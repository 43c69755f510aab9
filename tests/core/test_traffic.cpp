// The traffic decoder and the tap's history and counts: worked telegrams, every verdict, the
// ring, and a line of simulated regulators with one fault each.
#include "buslink/frame.h"
#include "buslink/inprocess_backend.h"
#include "buslink/serial_line.h"
#include "buslink/services.h"
#include "buslink/traffic.h"
#include "buslink/traffic_log.h"
#include "model/bus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace rk50 {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(TrafficDecoder, NamesTheServiceStationVariableAndValueOfEachRequest) {
    struct Case {
        Bytes request;
        std::string meaning;
    };
    const Case cases[] = {
        {{0x10, 0x01, 0x00, 0x69, 0x6A, 0x16}, "stav, stanice 1 (od 0)"},
        {{0x68, 0x04, 0x04, 0x68, 0x01, 0x00, 0x6C, 0x03, 0x70, 0x16},
         "měřené hodnoty, stanice 1 (od 0)"},
        {{0x68, 0x09, 0x09, 0x68, 0x01, 0x00, 0x63, 0x02, 0x01, 0x18, 0x01, 0xFF, 0xFF, 0x80, 0x16},
         "zápis word, stanice 1 (od 0), proměnná 24, index 1 = 65535 (-1, 0xFFFF)"},
        {{0x68, 0x07, 0x07, 0x68, 0x01, 0x00, 0x6C, 0x01, 0x00, 0x25, 0x00, 0x93, 0x16},
         "čtení byte, stanice 1 (od 0), proměnná 37, index 0"},
        {{0x68, 0x09, 0x09, 0x68, 0x05, 0x00, 0x6C, 0x01, 0x13, 0x1A, 0x02, 0x03, 0x04, 0x00, 0x16},
         "čtení dword, stanice 5 (od 0), proměnná 26, indexy 2 3 4"},
        {{0x68, 0x07, 0x07, 0x68, 0x01, 0x00, 0x6C, 0x07, 0x00, 0x02, 0x11, 0x00, 0x16},
         "hodnota záznamu, stanice 1 (od 0), okruh 3 (2), pozice 17"},
        {{0x68, 0x04, 0x04, 0x68, 0x01, 0x00, 0x6C, 0x00, 0x6D, 0x16},
         "identifikace, stanice 1 (od 0)"},
        // The fallback differs only in its checksum rule.
        {{0x68, 0x04, 0x04, 0x68, 0x03, 0x00, 0x6C, 0x00, 0x6F, 0x16},
         "identifikace, stanice 3 (od 0)"},
        {{0x68, 0x04, 0x04, 0x68, 0x01, 0x00, 0x6C, 0x04, 0x71, 0x16},
         "verze přístroje, stanice 1 (od 0)"},
        {{0x68, 0x04, 0x04, 0x68, 0x01, 0x00, 0x6C, 0x09, 0x76, 0x16},
         "neznámá služba 9, stanice 1 (od 0)"},
        {{0x68, 0x09, 0x09, 0x68}, "neúplný telegram"},
        {{}, "neúplný telegram"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DescribeRequest(c.request, ','), c.meaning) << HexBytes(c.request);
    // Plain checksum where the fold gives another: the fallback type request.
    const Bytes fallback = {0x68, 0x04, 0x04, 0x68, 0xFF, 0x7F, 0x6C, 0x00, 0xEA, 0x16};
    EXPECT_EQ(DescribeRequest(fallback, ','), "typ přístroje, stanice 255 (od 127)");
}

TEST(TrafficDecoder, ReadsRepliesAsTheProgramTakesThem) {
    const Bytes readWord = {0x68, 0x07, 0x07, 0x68, 0x01, 0x00, 0x6C,
                            0x01, 0x01, 0x0D, 0x00, 0x7C, 0x16};
    const Bytes wordReply = {0x68, 0x06, 0x06, 0x68, 0x00, 0x01,
                             0x08, 0x00, 0x58, 0x02, 0x63, 0x16};
    EXPECT_EQ(DescribeReply(wordReply, readWord, ','), "= 600 (600, 0x0258), od 1 pro 0");

    Bytes measurements(54, 0);
    measurements[0] = measurements[3] = 0x68;
    measurements[1] = measurements[2] = 48;
    measurements[5] = 0x01;
    measurements[8 + 1] = 50; // circuit 4 first
    measurements[8 + 6] = 1;
    measurements[41 + 7 + 3] = 0x41; // circuit 1 measures 8 (0x41000000)
    measurements[53] = 0x16;
    const Bytes readMeasurements = {0x68, 0x04, 0x04, 0x68, 0x01, 0x00, 0x6C, 0x03, 0x70, 0x16};
    EXPECT_EQ(DescribeReply(measurements, readMeasurements, ','),
              "1: 8,00 / 0,00, 0 %, relé vyp; 2: 0,00 / 0,00, 0 %, relé vyp; "
              "3: 0,00 / 0,00, 0 %, relé vyp; 4: 0,00 / 0,00, 50 %, relé zap; "
              "kontrolní součet nesedí (neposuzuje se)");

    const Bytes write = {0x68, 0x08, 0x08, 0x68, 0x01, 0x00, 0x63,
                         0x02, 0x00, 0x25, 0x00, 0x3C, 0xC7, 0x16};
    EXPECT_EQ(DescribeReply(Bytes{0x10, 0x00, 0x01, 0x02, 0x03, 0x16}, write, ','),
              "zápis odmítnut, od 1 pro 0");
    EXPECT_EQ(DescribeReply(Bytes{0x10, 0x00, 0x01, 0x00, 0x01, 0x16}, write, ','),
              "potvrzení FC 0x00, od 1 pro 0");
    EXPECT_EQ(DescribeReply(Bytes{0x10, 0x00, 0x01, 0x00, 0x07, 0x16}, write, ','),
              "potvrzení FC 0x00, od 1 pro 0; kontrolní součet nesedí (neposuzuje se)");
    const Bytes status = {0x10, 0x01, 0x00, 0x69, 0x6A, 0x16};
    EXPECT_EQ(DescribeReply(Bytes{0x10, 0x00, 0x01, 0x00, 0x02, 0x16}, status, ','),
              "stav stanice 1 pro 0, FC 0x00"); // the status rule judges it itself
    EXPECT_EQ(DescribeReply(Bytes{0x68, 0x05, 0x05}, status, ','), "útržek 3 B");
    EXPECT_EQ(DescribeReply(Bytes{}, status, ','), "");

    // Texts of the regulator: code page 1250, control characters made harmless.
    Bytes ident(110, 0);
    ident[0] = ident[3] = 0x68;
    ident[1] = ident[2] = 104;
    const std::string type = "M\xECri\x01";
    std::copy(type.begin(), type.end(), ident.begin() + 40);
    const std::string version = "V1.0     LX-T-40-03";
    std::copy(version.begin(), version.end(), ident.begin() + 72);
    const Bytes identRequest = {0x68, 0x04, 0x04, 0x68, 0x01, 0x00, 0x6C, 0x00, 0x6D, 0x16};
    EXPECT_EQ(DescribeReply(ident, identRequest, '.')
                  .rfind("typ „Měri?“, verze „V1.0     LX-T-40-03“, od 0 pro 0", 0),
              0u);
}

TEST(TrafficDecoder, NeverReadsBeyondTheBytesItIsGiven) {
    // Every prefix of every kind of telegram, as request and as reply: sanitizers watch.
    const Bytes whole[] = {
        {0x68, 0x09, 0x09, 0x68, 0x05, 0x00, 0x6C, 0x01, 0x13, 0x1A, 0x02, 0x03, 0x04, 0x00, 0x16},
        {0x68, 0x0B, 0x0B, 0x68, 0x01, 0x00, 0x63, 0x02, 0x03, 0x04, 0x00, 1, 2, 3, 4, 0, 0x16},
        {0x68, 0x04, 0x04, 0x68, 0x01, 0x00, 0x6C, 0x03, 0x70, 0x16},
        {0x68, 0x04, 0x04, 0x68, 0x01, 0x00, 0x6C, 0x00, 0x6D, 0x16},
        {0x68, 0xFF, 0xFF, 0x68, 0x01, 0x00, 0x6C, 0x07, 0x00},
    };
    for (const Bytes& request : whole)
        for (std::size_t n = 0; n <= request.size(); ++n) {
            const Bytes cut(request.begin(), request.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_FALSE(DescribeRequest(cut, ',').empty());
            for (const Bytes& reply : whole)
                DescribeReply(reply, cut, ',');
            DescribeReply(cut, request, ',');
        }
}

TEST(TrafficDecoder, EveryVerdictHasItsOwnWords) {
    struct Case {
        ExchangeResult result;
        std::string text;
    };
    using V = ReplyVerdict;
    const Case cases[] = {
        {{V::Accepted, 54, 54}, "přijato"},
        {{V::NoReply, 0, 6}, "bez odpovědi"},
        {{V::Cut, 7, 14}, "přerušeno mezerou (7 z 14 B)"},
        {{V::Cut, 40, 0}, "přerušeno mezerou (40 B)"},
        {{V::Length, 6, 14}, "chybná délka (6 z 14 B)"},
        {{V::Addresses, 11, 11}, "chybné adresy"},
        {{V::Delimiter, 6, 6}, "chybný oddělovač"},
        {{V::FunctionCode, 6, 6}, "chybný kód funkce"},
        {{V::Checksum, 6, 6}, "chybný kontrolní součet"},
        {{V::Refused, 6, 6}, "odmítnutý zápis"},
        {{V::LineFailed, 0, 0}, "přístroj odpojen"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VerdictDetail(c.result), c.text);
}

// A log on a virtual clock fed by hand.
struct FedLog : ::testing::Test {
    VirtualClock clock;
    const Bytes status = {0x10, 0x01, 0x00, 0x69, 0x6A, 0x16};
    const Bytes answer = {0x10, 0x00, 0x01, 0x00, 0x01, 0x16};

    void exchange(TrafficLog& log, std::int64_t afterUs, ReplyVerdict v, const Bytes& request,
                  const Bytes& reply) {
        log.requestSent(request, true);
        clock.advanceUs(afterUs);
        log.replyJudged(reply, {v, static_cast<std::uint16_t>(reply.size()), 6});
        clock.advanceUs(1000);
    }
};

TEST_F(FedLog, TheRingDropsTheOldestTelegramsAndKeepsTheBytesOfTheRest) {
    TrafficLog log(clock, 10);
    for (int i = 0; i < 8; ++i) {
        Bytes request = status;
        request[1] = static_cast<std::uint8_t>(i);
        exchange(log, 5000, ReplyVerdict::Accepted, request, answer);
    }
    EXPECT_EQ(log.recorded(), 16u);
    ASSERT_EQ(log.size(), 10u);
    EXPECT_EQ(log.at(0).seq, 6u);
    std::array<std::uint8_t, 256> room{};
    EXPECT_EQ(HexBytes(log.bytes(0, room)), "10 03 00 69 6A 16");
    EXPECT_EQ(HexBytes(log.bytes(9, room)), "10 00 01 00 01 16");
    // Long replies give way to room for bytes first: the byte ring holds 1024 bytes here.
    for (int i = 0; i < 6; ++i)
        exchange(log, 5000, ReplyVerdict::Cut, status, Bytes(250, 0x55));
    EXPECT_LT(log.size(), 10u);
    EXPECT_EQ(HexBytes(log.bytes(log.size() - 1, room)).substr(0, 5), "55 55");
    // Counts are not bounded by the ring.
    EXPECT_EQ(log.stats(0).requests + log.stats(1).requests, 8u);
}

TEST_F(FedLog, CountsAddUpPerStationWithMeanAndWorstResponse) {
    TrafficLog log(clock);
    exchange(log, 4000, ReplyVerdict::Accepted, status, answer);
    exchange(log, 8000, ReplyVerdict::Accepted, status, answer);
    exchange(log, 512000, ReplyVerdict::NoReply, status, {});
    exchange(log, 3000, ReplyVerdict::Checksum, status, answer);
    const StationStats& s = log.stats(1);
    EXPECT_EQ(s.requests, 4u);
    EXPECT_EQ(s.count(ReplyVerdict::Accepted), 2u);
    EXPECT_EQ(s.count(ReplyVerdict::NoReply), 1u);
    EXPECT_EQ(s.count(ReplyVerdict::Checksum), 1u);
    EXPECT_EQ(s.meanUs(), 6000);
    EXPECT_EQ(s.worstUs, 8000);
    EXPECT_EQ(log.stations(), std::vector<std::uint8_t>{1});

    const TrafficRow reply = FormatTrafficRow(log, 1, ',');
    EXPECT_EQ(TrafficRowLine(reply), "0,004 | <- | 10 00 01 00 01 16 | stav stanice 1 pro 0, FC "
                                     "0x00 | přijato | 4,0 ms");
    EXPECT_EQ(FormatTrafficRow(log, 5, ',').response, "");

    log.setPaused(true);
    exchange(log, 1000, ReplyVerdict::Accepted, status, answer);
    EXPECT_EQ(log.size(), 8u);
    log.setPaused(false);
    log.clear();
    EXPECT_EQ(log.size(), 0u);
    EXPECT_EQ(log.stats(1).requests, 0u);
    EXPECT_TRUE(log.stations().empty());
}

// The tap on a real link: a line of simulated regulators, one fault each.
TEST(TrafficTap, EachFaultOfAStationShowsItsOwnVerdict) {
    VirtualClock clock;
    auto ports = std::make_shared<InProcessPorts>(clock);
    auto bus = std::make_shared<vexa04::SimulatedBus>();
    const auto station = [&](std::uint8_t address, auto fault) {
        vexa04::StationConfig config;
        config.address = address;
        config.faults.*fault = true;
        bus->addStation(config);
    };
    bus->addStation(vexa04::StationConfig{});
    station(20, &vexa04::StationFaults::silent);
    station(21, &vexa04::StationFaults::refuseWrites);
    station(22, &vexa04::StationFaults::wrongAddress);
    station(23, &vexa04::StationFaults::badChecksum);
    station(24, &vexa04::StationFaults::truncated);
    station(25, &vexa04::StationFaults::gap);
    station(26, &vexa04::StationFaults::extraBytes);
    ports->addDevice("bus", bus);
    SerialLine line{std::make_unique<InProcessBackend>(ports)};
    line.portMap.setDevice(1, "bus");
    ASSERT_EQ(line.OpenPort(1), 0);
    Link link(line);
    TrafficLog log(clock);
    link.observers.add(log);

    struct Case {
        std::uint8_t station;
        bool (*call)(Link&);
        ReplyVerdict verdict;
    };
    const Case cases[] = {
        {0, [](Link& l) { return ReadMeasurements(l); }, ReplyVerdict::Accepted},
        {20, [](Link& l) { return RequestStatus(l); }, ReplyVerdict::NoReply},
        {21, [](Link& l) { return WriteByte(l, 37, 0, 5); }, ReplyVerdict::Refused},
        {22, [](Link& l) { return ReadMeasurements(l); }, ReplyVerdict::Addresses},
        {23, [](Link& l) { return RequestStatus(l); }, ReplyVerdict::Checksum},
        {24, [](Link& l) { return ReadMeasurements(l); }, ReplyVerdict::Cut},
        {26, [](Link& l) { return ReadIdentification(l); }, ReplyVerdict::Length},
        // Last: the tail of the cut reply comes down the line during the next exchange.
        {25, [](Link& l) { return ReadMeasurements(l); }, ReplyVerdict::Cut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.station));
        SetDestinationAddress(link, c.station);
        EXPECT_EQ(c.call(link), c.verdict == ReplyVerdict::Accepted);
        EXPECT_EQ(log.at(log.size() - 1).result.verdict, c.verdict)
            << VerdictDetail(log.at(log.size() - 1).result);
        EXPECT_EQ(log.stats(c.station).count(c.verdict), 1u);
    }
    // The gap cut the reply where the pause began; the truncated one lacks only its end.
    EXPECT_EQ(log.stats(24).requests, 1u);
    EXPECT_EQ(VerdictDetail(log.at(11).result), "přerušeno mezerou (53 z 54 B)");
    EXPECT_EQ(VerdictDetail(log.at(15).result), "přerušeno mezerou (27 z 54 B)");
    EXPECT_GT(log.stats(0).worstUs, 0);

    // The device pulled out.
    ports->unplug("bus");
    SetDestinationAddress(link, 0);
    EXPECT_FALSE(RequestStatus(link));
    EXPECT_EQ(log.at(log.size() - 1).result.verdict, ReplyVerdict::LineFailed);
    EXPECT_EQ(log.stats(0).requests, 2u);
    link.observers.remove(log);
}

TEST(TrafficDecoder, PasswordsAreHiddenInBytesAndMeaningUnlessAsked) {
    // WriteWord(24, 1, 4321) and a reply to ReadWord(24, 2) carrying 4321.
    const Bytes write = {0x68, 0x09, 0x09, 0x68, 0x01, 0x00, 0x63, 0x02,
                         0x01, 0x18, 0x01, 0xE1, 0x10, 0x6A, 0x16};
    const Bytes read = {0x68, 0x07, 0x07, 0x68, 0x01, 0x00, 0x6C,
                        0x01, 0x01, 0x18, 0x02, 0x89, 0x16};
    const Bytes reply = {0x68, 0x06, 0x06, 0x68, 0x00, 0x01, 0x08, 0x01, 0xE1, 0x10, 0xFB, 0x16};
    const Bytes other = {0x68, 0x07, 0x07, 0x68, 0x01, 0x00, 0x6C,
                         0x01, 0x01, 0x18, 0x03, 0x8A, 0x16};
    EXPECT_TRUE(IsPasswordRequest(write));
    EXPECT_TRUE(IsPasswordRequest(read));
    EXPECT_FALSE(IsPasswordRequest(other)) << "ADR_ is no password";
    struct Case {
        Bytes telegram;
        Bytes request;
        const char* hiddenHex;
        const char* hiddenMeaning;
    };
    const Case cases[] = {
        {write, {}, "68 09 09 68 01 00 63 02 01 18 01 ** ** ** 16", "index 1 = ***"},
        {reply, read, "68 06 06 68 00 01 08 01 ** ** ** 16", "= ***, od 1 pro 0"},
    };
    for (const Case& c : cases) {
        const bool isRequest = c.request.empty();
        const std::string hidden = isRequest ? DescribeRequest(c.telegram, ',', false)
                                             : DescribeReply(c.telegram, c.request, ',', false);
        EXPECT_EQ(TelegramHex(c.telegram, c.request, false), c.hiddenHex);
        EXPECT_NE(hidden.find(c.hiddenMeaning), std::string::npos) << hidden;
        EXPECT_EQ(hidden.find("4321"), std::string::npos) << hidden;
        const std::string shown = isRequest ? DescribeRequest(c.telegram, ',', true)
                                            : DescribeReply(c.telegram, c.request, ',', true);
        EXPECT_NE(shown.find("4321"), std::string::npos) << shown;
        EXPECT_EQ(TelegramHex(c.telegram, c.request, true), HexBytes(c.telegram));
    }
    EXPECT_EQ(TelegramHex(other, {}, false), HexBytes(other));
}

} // namespace
} // namespace rk50
