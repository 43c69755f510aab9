#include "buslink/network_backend.h"
#include "buslink/telnet_codec.h"

#include <gtest/gtest.h>

#include <vector>

namespace rk50::telnet {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = Event::Kind;

TEST(TelnetData, EveryFFIsDoubledAndNothingElseChanges) {
    const struct {
        Bytes in, out;
    } cases[] = {
        {{}, {}},
        {{0x10, 0x01, 0x6C, 0x16}, {0x10, 0x01, 0x6C, 0x16}},
        {{0x68, 0xFF, 0x16}, {0x68, 0xFF, 0xFF, 0x16}},
        {{0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
        {{0xFE, 0xFA, 0xF0}, {0xFE, 0xFA, 0xF0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeData(c.in), c.out);
}

TEST(ComPortCommands, AreSubnegotiationsWithTheValueEscaped) {
    const struct {
        const char* what;
        Bytes got, want;
    } cases[] = {
        {"9600 Bd",
         SetBaudRateCommand(9600),
         {0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x00, 0x25, 0x80, 0xFF, 0xF0}},
        {"256000 Bd",
         SetBaudRateCommand(256000),
         {0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x03, 0xE8, 0x00, 0xFF, 0xF0}},
        {"a rate with FF bytes",
         SetBaudRateCommand(0x0000FFFF),
         {0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0}},
        {"8 data bits",
         ComPortCommand(kSetDataSize, Bytes{8}),
         {0xFF, 0xFA, 0x2C, 0x02, 0x08, 0xFF, 0xF0}},
        {"even parity",
         ComPortCommand(kSetParity, Bytes{kParityEven}),
         {0xFF, 0xFA, 0x2C, 0x03, 0x03, 0xFF, 0xF0}},
        {"one stop bit",
         ComPortCommand(kSetStopSize, Bytes{kStopOne}),
         {0xFF, 0xFA, 0x2C, 0x04, 0x01, 0xFF, 0xF0}},
        {"purge the receive side",
         ComPortCommand(kPurgeData, Bytes{kPurgeReceive}),
         {0xFF, 0xFA, 0x2C, 0x0C, 0x01, 0xFF, 0xF0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

// A reply with a checksum of 0xFF, a negotiation, two confirmations (one of a value that
// holds 0xFF) and a NOP in between.
const Bytes kStream = {0x68, 0xFF, 0xFF, 0x16, 0xFF, 0xFB, 0x00, 0xFF, 0xFA, 0x2C,
                       0x65, 0x00, 0x00, 0x25, 0x80, 0xFF, 0xF0, 0xFF, 0xF1, 0x41,
                       0xFF, 0xFA, 0x2C, 0x66, 0xFF, 0xFF, 0xFF, 0xF0, 0x42};
const Bytes kStreamData = {0x68, 0xFF, 0x16, 0x41, 0x42};
const std::vector<Event> kStreamEvents = {
    {Kind::Will, kOptBinary, {}},
    {Kind::Sub, kOptComPort, {0x65, 0x00, 0x00, 0x25, 0x80}},
    {Kind::Sub, kOptComPort, {0x66, 0xFF}},
};

TEST(TelnetDecoder, SeparatesDataFromCommandsWhereverTheStreamIsCut) {
    for (std::size_t cut1 = 0; cut1 <= kStream.size(); ++cut1) {
        for (std::size_t cut2 = cut1; cut2 <= kStream.size(); ++cut2) {
            Decoder d;
            Bytes data;
            std::vector<Event> events;
            const std::span<const std::uint8_t> s(kStream);
            d.feed(s.subspan(0, cut1), data, events);
            d.feed(s.subspan(cut1, cut2 - cut1), data, events);
            d.feed(s.subspan(cut2), data, events);
            EXPECT_EQ(data, kStreamData) << "cut at " << cut1 << " and " << cut2;
            EXPECT_EQ(events, kStreamEvents) << "cut at " << cut1 << " and " << cut2;
        }
    }
}

TEST(TelnetDecoder, CutsAnEndlessSubnegotiationAndDropsABrokenOne) {
    Decoder d;
    Bytes data;
    std::vector<Event> events;
    Bytes huge = {0xFF, 0xFA, 0x2C};
    huge.insert(huge.end(), 10'000, 0x07);
    huge.insert(huge.end(), {0xFF, 0xF0, 0x01});
    d.feed(huge, data, events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload.size(), Decoder::kMaxSubnegotiation - 1);
    EXPECT_EQ(data, Bytes{0x01});

    // IAC followed by anything but IAC or SE inside a subnegotiation ends it unreported.
    events.clear();
    data.clear();
    d.feed(Bytes{0xFF, 0xFA, 0x2C, 0x65, 0xFF, 0xFB, 0x02}, data, events);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(data, Bytes{0x02});
}

TEST(TelnetNegotiator, OffersTheLineOptionAndAnswersOnlyWhatChangesAState) {
    Negotiator n;
    EXPECT_EQ(n.opening(),
              (Bytes{0xFF, 0xFB, 0x2C, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00, 0xFF, 0xFD, 0x03}));
    EXPECT_FALSE(n.comPortAccepted().has_value());
    const struct {
        Event e;
        Bytes answer;
    } steps[] = {
        {{Kind::Do, kOptComPort, {}}, {}},      // our offer taken
        {{Kind::Will, kOptBinary, {}}, {}},     // our request granted
        {{Kind::Do, kOptBinary, {}}, {}},       // our offer taken
        {{Kind::Will, 1, {}}, {0xFF, 0xFE, 1}}, // echo: not wanted
        {{Kind::Do, 24, {}}, {0xFF, 0xFC, 24}}, // terminal type: not offered
        {{Kind::Will, kOptSuppressGoAhead, {}}, {}},
        {{Kind::Do, kOptSuppressGoAhead, {}}, {0xFF, 0xFB, 0x03}},
        {{Kind::Do, kOptSuppressGoAhead, {}}, {}}, // already so: no echo of an echo
        {{Kind::Wont, kOptBinary, {}}, {0xFF, 0xFE, 0x00}},
        {{Kind::Wont, kOptBinary, {}}, {}},
        {{Kind::Will, kOptBinary, {}}, {0xFF, 0xFD, 0x00}},
    };
    for (const auto& s : steps)
        EXPECT_EQ(n.answer(s.e), s.answer) << "option " << int(s.e.option);
    EXPECT_EQ(n.comPortAccepted(), true);

    Negotiator refused;
    refused.opening();
    EXPECT_EQ(refused.answer({Kind::Dont, kOptComPort, {}}), Bytes{});
    EXPECT_EQ(refused.comPortAccepted(), false);
}

TEST(ComPortReplies, AreTheServersConfirmationsOfEachCommand) {
    const auto baud = ParseComPortReply({Kind::Sub, kOptComPort, {101, 0x00, 0x00, 0x4B, 0x00}});
    ASSERT_TRUE(baud);
    EXPECT_EQ(baud->command, kSetBaudRate);
    EXPECT_EQ(BigEndian32(baud->value), 19200u);
    EXPECT_FALSE(BigEndian32(Bytes{0x4B, 0x00}));
    EXPECT_FALSE(ParseComPortReply({Kind::Sub, kOptComPort, {kSetParity, 3}})); // a client's
    EXPECT_FALSE(ParseComPortReply({Kind::Sub, 24, {103, 3}}));
    EXPECT_FALSE(ParseComPortReply({Kind::Will, kOptComPort, {}}));
}

} // namespace
} // namespace rk50::telnet

namespace rk50 {
namespace {

TEST(NetworkDeviceNames, GiveKindHostAndPortOrNothing) {
    using K = NetworkDevice::Kind;
    const struct {
        const char* name;
        bool ok;
        K kind;
        const char* host;
        const char* port;
    } cases[] = {
        {"rfc2217://127.0.0.1:2217", true, K::Rfc2217, "127.0.0.1", "2217"},
        {"tcp://moxa-3.plant.local:4001", true, K::Raw, "moxa-3.plant.local", "4001"},
        {"rfc2217://[::1]:7000", true, K::Rfc2217, "::1", "7000"},
        {"tcp://host:065535", true, K::Raw, "host", "65535"},
        {"rfc2217://host", false, K::Rfc2217, "", ""},
        {"rfc2217://host:", false, K::Rfc2217, "", ""},
        {"rfc2217://:4000", false, K::Rfc2217, "", ""},
        {"rfc2217://host:0", false, K::Rfc2217, "", ""},
        {"rfc2217://host:65536", false, K::Rfc2217, "", ""},
        {"rfc2217://host:+80", false, K::Rfc2217, "", ""},
        {"rfc2217://host:80x", false, K::Rfc2217, "", ""},
        {"tcp://::1:7000", false, K::Raw, "", ""},
        {"tcp://[::1]7000", false, K::Raw, "", ""},
        {"tcp://user@host:7000", false, K::Raw, "", ""},
        {"tcp://ho st:7000", false, K::Raw, "", ""},
        {"/dev/ttyUSB0", false, K::Raw, "", ""},
        {"COM12", false, K::Raw, "", ""},
        {"telnet://host:23", false, K::Raw, "", ""},
    };
    for (const auto& c : cases) {
        const auto d = ParseNetworkDevice(c.name);
        ASSERT_EQ(d.has_value(), c.ok) << c.name;
        if (!d)
            continue;
        EXPECT_EQ(d->kind, c.kind) << c.name;
        EXPECT_EQ(d->host, c.host) << c.name;
        EXPECT_EQ(d->port, c.port) << c.name;
    }
    EXPECT_TRUE(IsNetworkDeviceName("rfc2217://host"));
    EXPECT_FALSE(IsNetworkDeviceName("/dev/ttyS0"));
    EXPECT_NE(NetworkLineNote("tcp://host:4001").find("nastavení serveru"), std::string::npos);
    EXPECT_EQ(NetworkLineNote("rfc2217://host:4001"), "");
    EXPECT_EQ(NetworkLineNote("/dev/ttyUSB0"), "");
}

} // namespace
} // namespace rk50
