// The station's answers to every service, judged the way the PC judges them.
#include "sim_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace simtest;
using vexa04::VarType;

namespace {

// Each test gets a fresh line with station 1, which starts with the default history.
struct StationTest : ::testing::Test {
    Line line;
    vexa04::Vexa04Station* st = nullptr;
    void SetUp() override { st = &line.bus.addStation(Station(1)); }
};

// Text copies n bytes from offset from and cuts them at the first NUL, so a zero-padded fixed
// field compares as a plain string. from + n must not pass the end of b.
std::string Text(const Bytes& b, std::size_t from, std::size_t n) {
    std::string s(b.begin() + static_cast<std::ptrdiff_t>(from),
                  b.begin() + static_cast<std::ptrdiff_t>(from + n));
    return s.substr(0, s.find('\0'));
}

} // namespace

TEST_F(StationTest, StatusRequestGetsAShortTelegramWithFc0AndFoldChecksum) {
    // In the raw status request, the checksum byte 0x6A is the sum 0x01 + 0x00 + 0x69.
    const Bytes r = line.exchange({0x10, 0x01, 0x00, 0x69, 0x6A, 0x16});
    EXPECT_EQ(r, (Bytes{0x10, 0x00, 0x01, 0x00, 0x01, 0x16}));
    EXPECT_TRUE(rk50::JudgeStatusReply(r, r.size()));
}

// A read reply is 8 bytes, then the value in little-endian order, then the checksum and end bytes:
// 11, 12 or 14 bytes for widths 1, 2 and 4. Its value must equal what readVariable gives for the
// same indexes.
TEST_F(StationTest, EveryReadHasTheLengthAndAddressesThePcAccepts) {
    struct Case {
        const char* what;
        Bytes request;
        std::size_t length;
        int width;
        VarType type;
        std::uint8_t var, i1, i2, i3;
    };
    const Case cases[] = {
        {"byte", ReadRequest(1, 0, 0x00, 12, 2), 11, 1, VarType::Byte, 12, 2, 0, 0},
        {"word", ReadRequest(1, 0, 0x01, 20, 1), 12, 2, VarType::Word, 20, 1, 0, 0},
        {"dword", ReadRequest(1, 0, 0x03, 14, 3), 14, 4, VarType::Dword, 14, 3, 0, 0},
        {"indexed word", ReadRequest(1, 0, 0x11, 28, 0, 1, 0), 12, 2, VarType::IndexedWord, 28, 0,
         1, 0},
        {"indexed dword", ReadRequest(1, 0, 0x13, 27, 0, 2, 0), 14, 4, VarType::IndexedDword, 27, 0,
         2, 0},
        {"setpoint of program 4", ReadRequest(1, 0, 0x13, 3, 2, 0, 4), 14, 4, VarType::IndexedDword,
         3, 2, 0, 4},
        {"write position", ReadRequest(1, 0, 0x00, 46, 0), 11, 1, VarType::Byte, 46, 0, 0, 0},
        {"record interval", ReadRequest(1, 0, 0x01, 46, 1), 12, 2, VarType::Word, 46, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes r = line.exchange(c.request);
        ASSERT_EQ(r.size(), c.length);
        EXPECT_TRUE(rk50::JudgeFixedReply(r, r.size(), c.length, true, 0, 1));
        // The length byte r[1] counts everything except the four-byte head and the two-byte tail.
        EXPECT_EQ(r[1], r.size() - 6);
        EXPECT_EQ(r.back(), 0x16);
        // The checksum is folded from the byte sum of the r[1] bytes that start at offset 4.
        EXPECT_EQ(r[r.size() - 2],
                  rk50::FoldChecksum(rk50::ByteSum(std::span(r).subspan(4, r[1]))));
        std::uint32_t expected = 0;
        ASSERT_TRUE(st->readVariable(c.type, c.var, c.i1, c.i2, c.i3, expected));
        EXPECT_EQ(Le(r, 8, c.width), expected);
    }
}

TEST_F(StationTest, MeasurementsComeAs54BytesWithCircuitFourFirst) {
    // Give each circuit a setpoint of its own so that the records can be told apart.
    for (std::uint8_t c = 0; c < 4; ++c)
        ASSERT_EQ(st->writeVariable(VarType::Dword, 3, c, 0, 0, Bits(10.0f + c)),
                  vexa04::WriteResult::Stored);
    line.advanceSeconds(1);
    const Bytes r = line.exchange(Sd2(1, 0, 0x6C, {0x03}));
    ASSERT_EQ(r.size(), 54u);
    EXPECT_TRUE(rk50::JudgeFixedReply(r, r.size(), 54, true, 0, 1));
    for (int rec = 0; rec < 4; ++rec) {
        const int circuit = 3 - rec;
        // Record rec holds circuit 3 − rec. Byte 1 is the output, bytes 2 to 5 the setpoint, byte
        // 6 the relay and bytes 7 to 10 the measured value.
        const std::size_t at = 8 + 11 * static_cast<std::size_t>(rec);
        const auto reading = st->reading(circuit);
        EXPECT_EQ(Float(Le(r, at + 2, 4)), 10.0f + static_cast<float>(circuit));
        EXPECT_EQ(r[at + 1], reading.outputPercent);
        EXPECT_EQ(r[at + 6], reading.relayOn);
        EXPECT_EQ(Float(Le(r, at + 7, 4)), reading.measuredValue);
    }
}

TEST_F(StationTest, IdentificationBlockCarriesTheTextsAtTheirPlaces) {
    const Bytes r = line.exchange(Sd2(1, 0, 0x6C, {0x00}));
    ASSERT_TRUE(rk50::JudgeVariableReply(r, r.size()));
    ASSERT_GE(r.size(), 106u);
    // The identification block carries two 32-byte text fields, the device type at byte 40 and the
    // version at byte 72.
    EXPECT_EQ(Text(r, 40, 32), "VEXA 04 regul\xE1tor 4 okruhy");
    EXPECT_EQ(Text(r, 72, 32), "Ver.1.30 LX-T-40-03");
    // The firmware text starts 9 bytes into the version field, at byte 81.
    EXPECT_EQ(std::string(r.begin() + 81, r.begin() + 91), "LX-T-40-03");
}

TEST(Identification, FirmwareTextOfAnyKindSitsAtVersionCharacterNine) {
    // The firmware lands at the same place whatever text is given, including one in another
    // format.
    for (const std::string fw : {"LX-T-40-01", "LX-T-40-02", "LX-T-40-03", "XY-99"}) {
        Line line;
        vexa04::StationConfig c = Station(7);
        c.firmware = fw;
        line.bus.addStation(c);
        const Bytes r = line.exchange(Sd2(7, 0, 0x6C, {0x00}));
        ASSERT_TRUE(rk50::JudgeVariableReply(r, r.size())) << fw;
        EXPECT_EQ(Text(r, 81, 32), fw);
    }
}

TEST(Identification, FullAndFallbackStationsTellTheRequestsApartByChecksum) {
    // DA 100 + SA 60 + FC 0x6C is above 255, so the two checksum rules give different sums.
    const std::uint8_t da = 100, sa = 60;
    const Bytes ident = Sd2(da, sa, 0x6C, {0x00});
    // The last argument true makes Sd2 use its other checksum rule. With a sum of 268, above 255,
    // the two rules give different requests for the same bytes.
    const Bytes type = Sd2(da, sa, 0x6C, {0x00}, true);
    const Bytes version = Sd2(da, sa, 0x6C, {0x04}, true);
    ASSERT_NE(ident, type);

    Line full;
    full.bus.addStation(Station(da));
    Bytes r = full.exchange(ident);
    EXPECT_EQ(r.size(), 106u);
    r = full.exchange(type);
    ASSERT_TRUE(rk50::JudgeVariableReply(r, r.size()));
    // The text is the data after the 7-byte head, without the checksum and end byte.
    EXPECT_EQ(std::string(r.begin() + 7, r.end() - 2), "VEXA 04 regul\xE1tor 4 okruhy");
    r = full.exchange(version);
    EXPECT_EQ(std::string(r.begin() + 7, r.end() - 2), "Ver.1.30 LX-T-40-03");
    // The version request with the other checksum rule is a bad request.
    EXPECT_TRUE(full.exchange(Sd2(da, sa, 0x6C, {0x04})).empty());

    Line old;
    vexa04::StationConfig c = Station(da);
    c.ident = vexa04::IdentMode::FallbackOnly;
    c.firmware = "LX-T-40-02";
    old.bus.addStation(c);
    // A fallback-only station does not answer the identification request at all.
    EXPECT_TRUE(old.exchange(ident).empty());
    r = old.exchange(type);
    ASSERT_TRUE(rk50::JudgeVariableReply(r, r.size()));
    EXPECT_EQ(std::string(r.begin() + 7, r.end() - 2), "VEXA 04 regul\xE1tor 4 okruhy");
    r = old.exchange(version);
    ASSERT_TRUE(rk50::JudgeVariableReply(r, r.size()));
    // The fallback version reply carries the firmware from byte 16.
    EXPECT_EQ(std::string(r.begin() + 16, r.end() - 2), "LX-T-40-02");
}

TEST(Identification, WhenBothChecksumsCoincideTheFullStationSendsItsBlock) {
    // DA 1, SA 0: the sum is below 256, so identification and device type are the same bytes.
    ASSERT_EQ(Sd2(1, 0, 0x6C, {0x00}), Sd2(1, 0, 0x6C, {0x00}, true));
    Line full;
    full.bus.addStation(Station(1));
    EXPECT_EQ(full.exchange(Sd2(1, 0, 0x6C, {0x00})).size(), 106u);

    Line old;
    vexa04::StationConfig c = Station(1);
    c.ident = vexa04::IdentMode::FallbackOnly;
    old.bus.addStation(c);
    // The fallback-only station answers the same bytes with the device type text.
    const Bytes r = old.exchange(Sd2(1, 0, 0x6C, {0x00}));
    EXPECT_EQ(std::string(r.begin() + 7, r.end() - 2), "VEXA 04 regul\xE1tor 4 okruhy");
}

TEST_F(StationTest, BadRequestsGetNoAnswer) {
    Bytes badSum = ReadRequest(1, 0, 0x00, 12, 0);
    badSum[badSum.size() - 2] ^= 0x01;
    Bytes badEnd = StatusRequest(1, 0);
    badEnd[5] = 0x17;
    Bytes badStatusSum = StatusRequest(1, 0);
    // Flipping 0x40 in byte 4 breaks the status request's checksum.
    badStatusSum[4] ^= 0x40;
    struct Case {
        const char* what;
        Bytes request;
    };
    const Case cases[] = {
        {"wrong checksum", badSum},
        {"status with wrong checksum", badStatusSum},
        {"short telegram with unknown FC", {0x10, 1, 0, 0x49, 0x4A, 0x16}},
        {"read sent with the write FC", Sd2(1, 0, 0x63, {0x01, 0x00, 12, 0})},
        {"unknown service", Sd2(1, 0, 0x6C, {0x05})},
        {"unknown variable", ReadRequest(1, 0, 0x00, 47, 0)},
        {"circuit out of range", ReadRequest(1, 0, 0x03, 14, 4)},
        {"wrong width", ReadRequest(1, 0, 0x01, 14, 0)},
        {"unknown width", ReadRequest(1, 0, 0x02, 14, 0)},
        {"cell out of range", ReadRequest(1, 0, 0x13, 31, 0, 5, 0)},
        {"program out of range", ReadRequest(1, 0, 0x11, 28, 0, 0, 5)},
        {"record circuit out of range", Sd2(1, 0, 0x6C, {0x07, 0x00, 4, 0})},
        {"data unit too long", Sd2(1, 0, 0x6C, {0x03, 0x00})},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(line.exchange(c.request).empty()) << c.what;
    // A bad telegram does not upset the next one.
    EXPECT_EQ(line.exchange(StatusRequest(1, 0)).size(), 6u);
}

TEST_F(StationTest, WritesAreAcknowledgedAndReadBackPerWidth) {
    struct Case {
        const char* what;
        std::uint8_t type, var, i1, i2, i3;
        std::uint32_t value;
    };
    // The values sit at the edges of their ranges. 0xFFFB is −5 as a 16-bit value, and 40000 and
    // 0x8000 only fit as unsigned words.
    const Case cases[] = {
        {"control type", 0x00, 12, 2, 0, 0, 3},
        {"filter", 0x00, 24, 0, 0, 0, 15},
        {"record write position", 0x00, 46, 0, 0, 0, 200},
        {"action -5", 0x01, 13, 1, 0, 0, 0xFFFB},
        {"password", 0x01, 24, 2, 0, 0, 4321},
        {"record interval above 32767", 0x01, 46, 1, 0, 0, 40000},
        {"hysteresis 0.1", 0x03, 14, 3, 0, 0, Bits(0.1f)},
        {"plain setpoint", 0x03, 3, 0, 0, 0, Bits(-12.5f)},
        {"ramp time", 0x11, 28, 1, 19, 4, 600},
        {"jump time", 0x11, 30, 3, 0, 0, 0x8000},
        {"program setpoint", 0x13, 3, 2, 0, 3, Bits(250.25f)},
        {"ETRM air", 0x13, 32, 0, 4, 4, Bits(-7.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes ack =
            line.exchange(WriteRequest(1, 0, c.type, c.var, c.i1, c.i2, c.i3, c.value));
        ASSERT_EQ(ack.size(), 6u);
        EXPECT_TRUE(rk50::JudgeAcknowledgement(ack, 6, true, 0, 1));
        EXPECT_EQ(ack[3], 0x00);
        // The low nibble of the type gives the width: 0 means 1 byte, 1 means 2 and anything else
        // 4. So 0x11 is 2 bytes and 0x13 is 4.
        const int width = (c.type & 0x0F) == 0 ? 1 : ((c.type & 0x0F) == 1 ? 2 : 4);
        const Bytes r = line.exchange(ReadRequest(1, 0, c.type, c.var, c.i1, c.i2, c.i3));
        ASSERT_EQ(r.size(), 8u + static_cast<std::size_t>(width) + 2u);
        EXPECT_EQ(Le(r, 8, width), c.value);
    }
}

TEST_F(StationTest, PlainSetpointIsTheActiveProgramsSetpoint) {
    // Variable 26 selects program 2 for circuit index 1. The plain setpoint written next is stored
    // as that program's setpoint.
    ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x00, 26, 1, 0, 0, 2))[3], 0x00);
    ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x03, 3, 1, 0, 0, Bits(77.0f)))[3], 0x00);
    const Bytes r = line.exchange(ReadRequest(1, 0, 0x13, 3, 1, 0, 2));
    EXPECT_EQ(Float(Le(r, 8, 4)), 77.0f);
    // After 2 s, the circuit's reading runs on the new setpoint.
    line.advanceSeconds(2);
    EXPECT_EQ(st->reading(1).setpoint, 77.0f);
}

TEST_F(StationTest, InvalidWritesAreRefusedAndChangeNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        Bytes request;
        VarType type;
        std::uint8_t var, i1;
    };
    // Each refused write gets code 0x02, which JudgeAcknowledgement rejects. The value read back
    // directly afterwards is unchanged.
    const Case cases[] = {
        {"control type beyond the list", WriteRequest(1, 0, 0x00, 12, 0, 0, 0, 5), VarType::Byte,
         12, 0},
        {"minus one as an item index", WriteRequest(1, 0, 0x00, 6, 0, 0, 0, 0xFF), VarType::Byte, 6,
         0},
        {"hour 24", WriteRequest(1, 0, 0x00, 38, 0, 0, 0, 24), VarType::Byte, 38, 0},
        {"station address 128", WriteRequest(1, 0, 0x00, 24, 3, 0, 0, 128), VarType::Byte, 24, 3},
        {"NaN alarm", WriteRequest(1, 0, 0x03, 4, 0, 0, 0, Bits(nan)), VarType::Dword, 4, 0},
        {"infinite gain", WriteRequest(1, 0, 0x03, 18, 0, 0, 0, Bits(inf)), VarType::Dword, 18, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint32_t before = 0, after = 0;
        ASSERT_TRUE(st->readVariable(c.type, c.var, c.i1, 0, 0, before));
        const Bytes ack = line.exchange(c.request);
        ASSERT_EQ(ack.size(), 6u);
        EXPECT_EQ(ack[3], 0x02);
        EXPECT_FALSE(rk50::JudgeAcknowledgement(ack, 6, true, 0, 1));
        ASSERT_TRUE(st->readVariable(c.type, c.var, c.i1, 0, 0, after));
        EXPECT_EQ(before, after);
    }
    // An unknown variable or a width it does not have is refused too.
    EXPECT_EQ(line.exchange(WriteRequest(1, 0, 0x00, 99, 0, 0, 0, 1))[3], 0x02);
    // Variable 12 exists only as a byte, so a word write is refused.
    EXPECT_EQ(line.exchange(WriteRequest(1, 0, 0x01, 12, 0, 0, 0, 1))[3], 0x02);
}

TEST(StationAddress, WritingItMovesTheStationAfterTheAcknowledgement) {
    Line line;
    line.bus.addStation(Station(1));
    const Bytes ack = line.exchange(WriteRequest(1, 0, 0x00, 24, 3, 0, 0, 9));
    ASSERT_EQ(ack.size(), 6u);
    // The acknowledgement still comes from address 1. The station answers only at address 9 from
    // then on.
    EXPECT_TRUE(rk50::JudgeAcknowledgement(ack, 6, true, 0, 1)); // still from address 1
    EXPECT_TRUE(line.exchange(StatusRequest(1, 0)).empty());
    EXPECT_EQ(line.exchange(StatusRequest(9, 0)), (Bytes{0x10, 0, 9, 0, 9, 0x16}));
    const Bytes r = line.exchange(ReadRequest(9, 0, 0x00, 24, 3));
    EXPECT_EQ(r.at(8), 9);
}
