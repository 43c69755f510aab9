/*
 * Checks the bus services against a scripted backend. Each service's request is compared byte for
 * byte with a known telegram, and the reply length it asks the backend for is pinned. Scripted
 * replies are fed back to show how values, acknowledgements, measurement records and
 * identification texts are taken out of a reply, and when a reply is rejected. The fixture builds
 * replies the way a station answers, with the checksum byte left zero. Later tests attach
 * observers to the link and check that every exchange, failed or not, reaches each of them once
 * and leaves its verdict in lastExchange.
 */
#include "buslink/frame.h"
#include "buslink/serial_line.h"
#include "buslink/services.h"
#include "scripted_backend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace rk50 {
namespace {

using test::Bytes;
using test::ScriptedBackend;

struct Services : test::ScriptedLinkTest {
    // Returns the telegram of the most recent write, or an empty Bytes when nothing was written,
    // so a comparison fails instead of reading from an empty list.
    Bytes lastWritten() const {
        return backend->written.empty() ? Bytes{} : backend->written.back();
    }

    // A reply of the given length with the regulator's and the PC's addresses in bytes 4, 5.
    static Bytes fixedReply(std::size_t n) {
        // Both length bytes count from byte 4 to the byte before the checksum, n - 6 in all: for n
        // = 11 that is 5, bytes 4 to 8. Byte 7 and the checksum byte r[n - 2] stay zero for tests
        // to fill or ignore.
        Bytes r(n, 0);
        r[0] = 0x68;
        r[1] = r[2] = static_cast<std::uint8_t>(n - 6);
        r[3] = 0x68;
        r[4] = 0x00;
        r[5] = 0x01;
        r[6] = 0x08;
        r[n - 1] = 0x16;
        return r;
    }
    static Bytes ack(std::uint8_t fc) { return {0x10, 0x00, 0x01, fc, 0x00, 0x16}; }
    // A variable-length reply whose data unit (after FC) is `data`.
    static Bytes variableReply(const Bytes& data) {
        // LE counts the two address bytes, the function byte and the data: seven text bytes give
        // LE 10 and a reply of 16 bytes.
        const auto le = static_cast<std::uint8_t>(3 + data.size());
        Bytes r = {0x68, le, le, 0x68, 0x00, 0x01, 0x08};
        r.insert(r.end(), data.begin(), data.end());
        // The checksum byte is left zero and the end byte follows; the fallback reads below accept
        // replies built this way.
        r.push_back(0x00);
        r.push_back(0x16);
        return r;
    }
};

// No reply is scripted, yet every request is still written, so the last written telegram is the
// one to check. The checksum sums the bytes from the destination address to the last data byte.
// ReadByte sums to 0x9C with no carry. WriteWord of 0xFFFF sums to 0x27E, and the expected 0x80 is
// 0x7E plus the two carries folded back in.
TEST_F(Services, EveryServiceSendsItsTelegramByteForByte) {
    struct Case {
        const char* service;
        std::function<void(Link&)> call;
        Bytes telegram;
    };
    // These are output targets for the read lambdas; their values are never checked here.
    std::uint8_t b = 0;
    std::uint16_t w = 0;
    std::uint32_t d = 0;
    const Case cases[] = {
        {"RequestStatus", [](Link& l) { RequestStatus(l); }, {0x10, 0x01, 0x00, 0x69, 0x6A, 0x16}},
        {"ReadIdentification",
         [](Link& l) { ReadIdentification(l); },
         {0x68, 0x04, 0x04, 0x68, 0x01, 0x00, 0x6C, 0x00, 0x6D, 0x16}},
        {"ReadDeviceType",
         [](Link& l) { ReadDeviceType(l); },
         {0x68, 0x04, 0x04, 0x68, 0x01, 0x00, 0x6C, 0x00, 0x6D, 0x16}},
        {"ReadDeviceVersion",
         [](Link& l) { ReadDeviceVersion(l); },
         {0x68, 0x04, 0x04, 0x68, 0x01, 0x00, 0x6C, 0x04, 0x71, 0x16}},
        {"ReadByte",
         [&](Link& l) { ReadByte(l, 46, 0, b); },
         {0x68, 0x07, 0x07, 0x68, 0x01, 0x00, 0x6C, 0x01, 0x00, 0x2E, 0x00, 0x9C, 0x16}},
        {"ReadWord",
         [&](Link& l) { ReadWord(l, 46, 1, w); },
         {0x68, 0x07, 0x07, 0x68, 0x01, 0x00, 0x6C, 0x01, 0x01, 0x2E, 0x01, 0x9E, 0x16}},
        {"ReadDword",
         [&](Link& l) { ReadDword(l, 10, 2, d); },
         {0x68, 0x07, 0x07, 0x68, 0x01, 0x00, 0x6C, 0x01, 0x03, 0x0A, 0x02, 0x7D, 0x16}},
        {"ReadIndexedWord",
         [&](Link& l) { ReadIndexedWord(l, 25, 3, 7, 1, w); },
         {0x68, 0x09, 0x09, 0x68, 0x01, 0x00, 0x6C, 0x01, 0x11, 0x19, 0x03, 0x07, 0x01, 0xA3,
          0x16}},
        {"ReadIndexedDword",
         [&](Link& l) { ReadIndexedDword(l, 26, 3, 7, 1, d); },
         {0x68, 0x09, 0x09, 0x68, 0x01, 0x00, 0x6C, 0x01, 0x13, 0x1A, 0x03, 0x07, 0x01, 0xA6,
          0x16}},
        {"WriteByte",
         [](Link& l) { WriteByte(l, 46, 1, 0xAB); },
         {0x68, 0x08, 0x08, 0x68, 0x01, 0x00, 0x63, 0x02, 0x00, 0x2E, 0x01, 0xAB, 0x41, 0x16}},
        {"WriteWord of 600",
         [](Link& l) { WriteWord(l, 24, 1, 600); },
         {0x68, 0x09, 0x09, 0x68, 0x01, 0x00, 0x63, 0x02, 0x01, 0x18, 0x01, 0x58, 0x02, 0xDA,
          0x16}},
        {"WriteWord of 0xFFFF",
         [](Link& l) { WriteWord(l, 24, 1, 0xFFFF); },
         {0x68, 0x09, 0x09, 0x68, 0x01, 0x00, 0x63, 0x02, 0x01, 0x18, 0x01, 0xFF, 0xFF, 0x80,
          0x16}},
        {"WriteDword of 20.0f",
         [](Link& l) { WriteDword(l, 10, 2, BitsFromFloat(20.0f)); },
         {0x68, 0x0B, 0x0B, 0x68, 0x01, 0x00, 0x63, 0x02, 0x03, 0x0A, 0x02, 0x00, 0x00, 0xA0, 0x41,
          0x57, 0x16}},
        {"WriteIndexedWord",
         [](Link& l) { WriteIndexedWord(l, 25, 3, 7, 1, 0x1234); },
         {0x68, 0x0B, 0x0B, 0x68, 0x01, 0x00, 0x63, 0x02, 0x11, 0x19, 0x03, 0x07, 0x01, 0x34, 0x12,
          0xE1, 0x16}},
        {"WriteIndexedDword",
         [](Link& l) { WriteIndexedDword(l, 26, 3, 7, 1, 0x12345678); },
         {0x68, 0x0D, 0x0D, 0x68, 0x01, 0x00, 0x63, 0x02, 0x13, 0x1A, 0x03, 0x07, 0x01, 0x78, 0x56,
          0x34, 0x12, 0xB3, 0x16}},
        {"ReadMeasurements",
         [](Link& l) { ReadMeasurements(l); },
         {0x68, 0x04, 0x04, 0x68, 0x01, 0x00, 0x6C, 0x03, 0x70, 0x16}},
        {"ReadRecordValue",
         [&](Link& l) { ReadRecordValue(l, 2, 255, d); },
         {0x68, 0x07, 0x07, 0x68, 0x01, 0x00, 0x6C, 0x07, 0x00, 0x02, 0xFF, 0x76, 0x16}},
    };
    for (const Case& c : cases) {
        c.call(link);
        EXPECT_EQ(lastWritten(), c.telegram) << c.service;
    }
    // Exactly one write per service: a retry or an extra telegram would push the count above the
    // 17 cases.
    EXPECT_EQ(backend->written.size(), std::size(cases));
}

// With the default addresses 1 and 0 the two identification requests cannot be told apart, because
// 0x01 + 0x6C = 0x6D has no carry to fold; these addresses force one.
TEST_F(Services, FallbackIdentificationCarriesThePlainChecksum) {
    // DA 0x7F, SA 0x7E: the sum 0x169 gives 0x69 plainly and 0x6A folded.
    SetDestinationAddress(link, 0x7F);
    SetSourceAddress(link, 0x7E);
    ReadDeviceType(link);
    EXPECT_EQ(lastWritten(), (Bytes{0x68, 0x04, 0x04, 0x68, 0x7F, 0x7E, 0x6C, 0x00, 0x69, 0x16}));
    ReadIdentification(link);
    EXPECT_EQ(lastWritten(), (Bytes{0x68, 0x04, 0x04, 0x68, 0x7F, 0x7E, 0x6C, 0x00, 0x6A, 0x16}));
}

// Every call fails because nothing is scripted, while the backend records how many bytes were
// asked for. A header of 8, a value of 1, 2 or 4 bytes, and 2 for checksum and end give 11, 12 and
// 14. Measurements take 8 + 4 × 11 + 2 = 54. Writes and the status request take a six-byte short
// frame. Identification asks for 255 whatever its reply turns out to be.
TEST_F(Services, EachServiceReadsTheReplyLengthOfItsRule) {
    struct Case {
        const char* service;
        std::function<bool(Link&)> call;
        std::size_t readLength;
    };
    std::uint8_t b = 0;
    std::uint16_t w = 0;
    std::uint32_t d = 0;
    const Case cases[] = {
        {"RequestStatus", [](Link& l) { return RequestStatus(l); }, 6},
        {"ReadIdentification", [](Link& l) { return ReadIdentification(l); }, 255},
        {"ReadByte", [&](Link& l) { return ReadByte(l, 1, 0, b); }, 11},
        {"ReadWord", [&](Link& l) { return ReadWord(l, 1, 0, w); }, 12},
        {"ReadDword", [&](Link& l) { return ReadDword(l, 1, 0, d); }, 14},
        {"ReadIndexedWord", [&](Link& l) { return ReadIndexedWord(l, 1, 0, 0, 0, w); }, 12},
        {"ReadIndexedDword", [&](Link& l) { return ReadIndexedDword(l, 1, 0, 0, 0, d); }, 14},
        {"ReadRecordValue", [&](Link& l) { return ReadRecordValue(l, 0, 0, d); }, 14},
        {"ReadMeasurements", [](Link& l) { return ReadMeasurements(l); }, 54},
        {"WriteDword", [](Link& l) { return WriteDword(l, 1, 0, 0); }, 6},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call(link)) << c.service << " with no reply";
        EXPECT_EQ(backend->lastReadRequest, c.readLength) << c.service;
    }
}

// Byte 7 holds 0x99 to show it is skipped. 0x58, 0x02 read as 0x0258 = 600, and the 14-byte reply
// carries 0x41A00000, the bits of 20.0f.
TEST_F(Services, ReadsTakeTheValueLittleEndianFromByteEight) {
    Bytes r11 = fixedReply(11);
    r11[7] = 0x99;
    r11[8] = 0x42;
    backend->reply(r11);
    std::uint8_t b = 0;
    ASSERT_TRUE(ReadByte(link, 46, 0, b));
    EXPECT_EQ(b, 0x42);

    Bytes r12 = fixedReply(12);
    r12[8] = 0x58;
    r12[9] = 0x02;
    backend->reply(r12);
    std::uint16_t w = 0;
    ASSERT_TRUE(ReadWord(link, 46, 1, w));
    EXPECT_EQ(w, 600);
    backend->reply(r12);
    ASSERT_TRUE(ReadIndexedWord(link, 25, 0, 1, 2, w));
    EXPECT_EQ(w, 600);

    Bytes r14 = fixedReply(14);
    r14[8] = 0x00;
    r14[9] = 0x00;
    r14[10] = 0xA0;
    r14[11] = 0x41;
    // The unary + turns each capture-less lambda into a function pointer, so the three share one
    // initializer-list element type.
    for (auto read : {+[](Link&l, std::uint32_t&v) { return ReadDword(l, 10, 0, v); },
                      +[](Link&l, std::uint32_t&v) { return ReadIndexedDword(l, 3, 0, 1, 2, v); },
                      +[](Link&l, std::uint32_t&v) { return ReadRecordValue(l, 0, 9, v); }}) {
        backend->reply(r14);
        std::uint32_t d = 0;
        ASSERT_TRUE(read(link, d));
        EXPECT_EQ(d, 0x41A00000u);
        EXPECT_EQ(FloatFromBits(d), 20.0f);
    }
}

TEST_F(Services, AFailedReadLeavesTheValueUnchanged) {
    // Three rejections are tried: source address 2 instead of 1, a missing end byte, and no reply
    // at all. Each must leave the sentinel 0xBEEF in place.
    Bytes wrongStation = fixedReply(12);
    wrongStation[5] = 0x02;
    Bytes shortReply = fixedReply(12);
    shortReply.pop_back();
    for (const Bytes& reply : {wrongStation, shortReply, Bytes{}}) {
        backend->reply(reply);
        std::uint16_t w = 0xBEEF;
        EXPECT_FALSE(ReadWord(link, 1, 0, w));
        EXPECT_EQ(w, 0xBEEF);
    }
}

// Code bytes 0x00 and 0x01 count as done and 0x02 as refused. An acknowledgement with its
// addresses swapped, a three-byte fragment and silence all fail. ack() leaves its checksum zero,
// so the outcome rests on the code byte and addresses.
TEST_F(Services, WritesFollowTheAcknowledgementRule) {
    struct Case {
        Bytes reply;
        bool done;
    };
    const Case cases[] = {
        {ack(0x00), true},           {ack(0x01), true},
        {ack(0x02), false},          {{0x10, 0x01, 0x00, 0x00, 0x01, 0x16}, false},
        {{0x10, 0x00, 0x01}, false}, {{}, false}};
    for (const Case& c : cases) {
        backend->reply(c.reply);
        EXPECT_EQ(WriteWord(link, 24, 1, 600), c.done);
        // The reply is scripted again because the first write consumed it.
        backend->reply(c.reply);
        EXPECT_EQ(WriteIndexedDword(link, 26, 0, 1, 2, 7), c.done);
    }
}

TEST_F(Services, StatusRequestAcceptsAnyAnsweringStationAndDoesNotReadAfterAFailedWrite) {
    // The addresses 5 and 9 match neither link address, yet the reply is accepted; only its sum
    // 0x05 + 0x09 + 0x00 = 0x0E decides, so 0x0F is rejected.
    backend->reply({0x10, 0x05, 0x09, 0x00, 0x0E, 0x16});
    EXPECT_TRUE(RequestStatus(link));
    backend->reply({0x10, 0x05, 0x09, 0x00, 0x0F, 0x16});
    EXPECT_FALSE(RequestStatus(link));

    backend->writeFails = true;
    // The call log is cleared so that any read the service still made after the failed write would
    // be counted.
    backend->calls.clear();
    EXPECT_FALSE(RequestStatus(link));
    EXPECT_EQ(std::count(backend->calls.begin(), backend->calls.end(), "read"), 0);
}

TEST_F(Services, MeasurementRecordsComeCircuitFourFirst) {
    Bytes reply = fixedReply(54);
    for (std::size_t r = 0; r < 4; ++r) {
        // Within a record, byte 0 is skipped, byte 1 is the output, bytes 2 to 5 the setpoint,
        // byte 6 the relay and bytes 7 to 10 the measured value, with floats little-endian.
        const std::size_t at = 8 + 11 * r;
        reply[at + 0] = 0xEE;                                     // not interpreted
        reply[at + 1] = static_cast<std::uint8_t>(50 + r);        // output percent
        const std::uint32_t sp = BitsFromFloat(20.5f + float(r)); // setpoint
        const std::uint32_t mv = BitsFromFloat(-1.25f * float(r + 1));
        for (std::size_t k = 0; k < 4; ++k) {
            reply[at + 2 + k] = static_cast<std::uint8_t>(sp >> (8 * k));
            reply[at + 7 + k] = static_cast<std::uint8_t>(mv >> (8 * k));
        }
        reply[at + 6] = static_cast<std::uint8_t>(r == 0 ? 1 : 0); // relay
    }
    backend->reply(reply);
    ASSERT_TRUE(ReadMeasurements(link));
    // The record at byte 8 (output 50, relay 1) belongs to circuit 4.
    EXPECT_EQ(link.snapshot[3].outputPercent, 50);
    EXPECT_EQ(link.snapshot[3].relayOn, 1);
    EXPECT_EQ(link.snapshot[3].setpoint, 20.5f);
    EXPECT_EQ(link.snapshot[3].measuredValue, -1.25f);
    // The last record (r = 3) lands in snapshot[0]: output 53, setpoint 20.5 + 3 = 23.5, measured
    // -1.25 × 4 = -5.0.
    EXPECT_EQ(link.snapshot[0].outputPercent, 53);
    EXPECT_EQ(link.snapshot[0].relayOn, 0);
    EXPECT_EQ(link.snapshot[0].setpoint, 23.5f);
    EXPECT_EQ(link.snapshot[0].measuredValue, -5.0f);
    EXPECT_EQ(link.snapshot[2].outputPercent, 51);
    EXPECT_EQ(link.snapshot[1].outputPercent, 52);
}

TEST_F(Services, ARejectedMeasurementReplyLeavesTheWholeSnapshot) {
    link.snapshot[0].measuredValue = 1.5f;
    link.snapshot[3].outputPercent = 7;
    const MeasurementSnapshot before = link.snapshot;
    Bytes reply = fixedReply(54);
    reply[8 + 1] = 99;
    Bytes shortReply(reply.begin(), reply.end() - 1);
    backend->reply(shortReply);
    EXPECT_FALSE(ReadMeasurements(link));
    // The 53-byte reply is rejected, and a bitwise comparison with the copy would catch even a
    // partial update of one record.
    EXPECT_EQ(std::memcmp(&before, &link.snapshot, sizeof before), 0);

    // A longer reply: the first 54 bytes are judged, the rest waits for the next purge.
    Bytes longReply = reply;
    longReply.push_back(0x55);
    backend->reply(longReply);
    EXPECT_TRUE(ReadMeasurements(link));
    // 99 was written into the first record, which belongs to circuit 4, so this shows the longer
    // reply was taken.
    EXPECT_EQ(link.snapshot[3].outputPercent, 99);
    EXPECT_EQ(backend->pending, Bytes{0x55});
}

// An identification reply of `total` bytes (LE = total - 6) with `version` at byte `at`.
Bytes IdentReply(std::size_t total, const std::string& type, const std::string& version,
                 std::size_t at = 72) {
    // The type goes at byte 40 and is cut at the reply's end. The fixed checksum byte and the end
    // byte then overwrite the last two bytes, so a long type in a short reply keeps only what lies
    // before byte total - 2. The version is written only when it fits whole.
    Bytes r(total, 0);
    r[0] = r[3] = 0x68;
    r[1] = r[2] = static_cast<std::uint8_t>(total - 6);
    std::memcpy(r.data() + 40, type.data(), std::min<std::size_t>(type.size(), total - 40));
    if (at + version.size() <= total)
        std::memcpy(r.data() + at, version.data(), version.size());
    r[total - 2] = 0x77;
    r[total - 1] = 0x16;
    return r;
}

std::string Text(const std::array<char, kIdentTextSize>& t) {
    // Reads up to the first NUL, so each text array must hold a terminator within kIdentTextSize.
    return std::string(t.data());
}

TEST_F(Services, IdentificationTakesTextsFromFixedPositions) {
    const std::string type(32, 'T');
    // "VEXA 04  " is nine characters with two spaces, so the ten characters from index 9 are
    // LX-T-40-02, giving variant 2.
    backend->reply(IdentReply(120, type, "VEXA 04  LX-T-40-02 v1.3"));
    ASSERT_TRUE(ReadIdentification(link));
    EXPECT_EQ(Text(link.ident.deviceTypeText), type) << "32 characters at most";
    EXPECT_EQ(Text(link.ident.deviceVersionText), "VEXA 04  LX-T-40-02 v1.3");
    EXPECT_EQ(firmwareId(link.ident), "LX-T-40-02");
    EXPECT_EQ(FirmwareVariant(link.ident), 2);

    // The same characters one place earlier are not the firmware identifier.
    backend->reply(IdentReply(120, "x", "VEXA 04 LX-T-40-02", 72));
    ASSERT_TRUE(ReadIdentification(link));
    EXPECT_EQ(FirmwareVariant(link.ident), 0);

    // A rejected reply keeps the previous texts.
    Bytes bad = IdentReply(120, "other", "VEXA 04  LX-T-40-03");
    // The first length byte no longer matches the second or the reply's real length, so the reply
    // is rejected and the type stays "x" from the previous read.
    bad[1] = 10;
    backend->reply(bad);
    EXPECT_FALSE(ReadIdentification(link));
    EXPECT_EQ(Text(link.ident.deviceTypeText), "x");
}

TEST_F(Services, AShortIdentificationReplyShowsNoLeftOverBytes) {
    backend->reply(IdentReply(120, "TYPE-A", "VEXA 04  LX-T-40-03"));
    ASSERT_TRUE(ReadIdentification(link));
    ASSERT_EQ(FirmwareVariant(link.ident), 3);
    // 50 bytes: data unit up to byte 47, then checksum and end delimiter.
    backend->reply(IdentReply(50, "TYPE-B-LONGER-THAN-THE-REPLY", ""));
    ASSERT_TRUE(ReadIdentification(link));
    EXPECT_EQ(Text(link.ident.deviceTypeText), "TYPE-B-L");
    EXPECT_EQ(Text(link.ident.deviceVersionText), "");
    EXPECT_EQ(FirmwareVariant(link.ident), 0);
}

// For the type and version requests, the text is every byte after the function byte up to the
// checksum. The version text has nine characters before LX-T-40-01, giving variant 1.
TEST_F(Services, FallbackRequestsTakeTheWholeDataUnit) {
    backend->reply(variableReply({'V', 'E', 'X', 'A', ' ', '0', '4'}));
    ASSERT_TRUE(ReadDeviceType(link));
    EXPECT_EQ(Text(link.ident.deviceTypeText), "VEXA 04");
    backend->reply(variableReply(Bytes{'V', '1', '.', '0', ' ', ' ', ' ', ' ', ' ', 'L', 'X', '-',
                                       'T', '-', '4', '0', '-', '0', '1'}));
    ASSERT_TRUE(ReadDeviceVersion(link));
    EXPECT_EQ(FirmwareVariant(link.ident), 1);

    // The longest reply the read can take: LE 249, 246 text bytes, still terminated.
    backend->reply(variableReply(Bytes(246, 'Z')));
    ASSERT_TRUE(ReadDeviceType(link));
    EXPECT_EQ(Text(link.ident.deviceTypeText), std::string(246, 'Z'));
}

TEST_F(Services, AFailedFallbackRequestLeavesItsTextEmpty) {
    backend->reply(variableReply({'V', 'E', 'X', 'A'}));
    ASSERT_TRUE(ReadDeviceType(link));
    // The version text is filled by hand so that a failed request is seen to clear it rather than
    // keep it.
    link.ident.deviceVersionText = {};
    std::memcpy(link.ident.deviceVersionText.data(), "VEXA 04  LX-T-40-03", 19);

    backend->reply({}); // silent
    EXPECT_FALSE(ReadDeviceVersion(link));
    EXPECT_EQ(Text(link.ident.deviceVersionText), "");
    EXPECT_EQ(FirmwareVariant(link.ident), 0);

    // LE below 3 has no text at all: a failure, nothing copied.
    for (std::uint8_t le = 0; le < 3; ++le) {
        // Each reply is LE + 6 bytes of 'Q' with only the first length byte set. Each is refused,
        // and the type text is cleared, including the "VEXA" from the earlier good read.
        Bytes r(std::size_t{le} + 6u, 'Q');
        r[1] = le;
        backend->reply(r);
        EXPECT_FALSE(ReadDeviceType(link)) << "LE " << int(le);
        EXPECT_EQ(Text(link.ident.deviceTypeText), "");
    }
}

// The link's record of why a service failed, and the observer that sees each exchange.
struct RecordingObserver final : LinkObserver {
    // Each request is copied out of its span together with whether the write succeeded, so it can
    // be compared after the call returns.
    std::vector<std::pair<Bytes, bool>> requests;
    std::vector<std::pair<Bytes, ExchangeResult>> replies;
    void requestSent(std::span<const std::uint8_t> t, bool written) override {
        requests.emplace_back(Bytes(t.begin(), t.end()), written);
    }
    // Each judged reply is kept with its whole result, verdict included.
    void replyJudged(std::span<const std::uint8_t> r, const ExchangeResult& result) override {
        replies.emplace_back(Bytes(r.begin(), r.end()), result);
    }
};

// Each case leads to one verdict. The service returns true only for Accepted and the link keeps
// the verdict in lastExchange. The observer gets one request equal to the written telegram and one
// reply equal to the scripted bytes.
TEST_F(Services, EachFailureLeavesItsReasonOnTheLinkAndTheObserverSeesEveryExchangeOnce) {
    RecordingObserver seen;
    link.observers.add(seen);
    std::uint8_t b = 0;
    Bytes measurementsWithoutEnd = fixedReply(54);
    measurementsWithoutEnd.pop_back();
    struct Case {
        const char* what;
        Bytes reply;
        std::function<bool(Link&)> call;
        ReplyVerdict verdict;
    };
    // The measurement reply lacks only its end byte (Cut). The status sum should be 0x0E
    // (Checksum). The text reply has LE 2, too short for its two addresses and function byte
    // (Length).
    const Case cases[] = {
        {"accepted read", fixedReply(11), [&](Link& l) { return ReadByte(l, 1, 0, b); },
         ReplyVerdict::Accepted},
        {"silent station",
         {},
         [&](Link& l) { return ReadByte(l, 1, 0, b); },
         ReplyVerdict::NoReply},
        {"refused write", ack(0x02), [](Link& l) { return WriteByte(l, 37, 0, 60); },
         ReplyVerdict::Refused},
        {"acknowledgement of another station",
         {0x10, 0x00, 0x07, 0x00, 0x07, 0x16},
         [](Link& l) { return WriteByte(l, 37, 0, 6); },
         ReplyVerdict::Addresses},
        {"measurements without their end", measurementsWithoutEnd,
         [](Link& l) { return ReadMeasurements(l); }, ReplyVerdict::Cut},
        {"a status reply with a bad checksum",
         {0x10, 0x05, 0x09, 0x00, 0x0F, 0x16},
         [](Link& l) { return RequestStatus(l); },
         ReplyVerdict::Checksum},
        {"a fallback text reply with LE below 3",
         {0x68, 0x02, 0x02, 0x68, 0x00, 0x01, 0x08, 0x16},
         [](Link& l) { return ReadDeviceType(l); },
         ReplyVerdict::Length},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen.requests.clear();
        seen.replies.clear();
        backend->reply(c.reply);
        EXPECT_EQ(c.call(link), c.verdict == ReplyVerdict::Accepted);
        EXPECT_EQ(link.lastExchange.verdict, c.verdict);
        ASSERT_EQ(seen.requests.size(), 1u);
        EXPECT_EQ(seen.requests[0].first, lastWritten());
        ASSERT_EQ(seen.replies.size(), 1u);
        EXPECT_EQ(seen.replies[0].first, c.reply);
        EXPECT_EQ(seen.replies[0].second.verdict, c.verdict);
    }

    // The port gone: the status request is not even read, yet its verdict is reported.
    seen.replies.clear();
    backend->writeFails = true;
    EXPECT_FALSE(RequestStatus(link));
    EXPECT_EQ(link.lastExchange.verdict, ReplyVerdict::LineFailed);
    // requestSent reports written = false, and replyJudged is still called once with LineFailed.
    EXPECT_FALSE(seen.requests.back().second);
    ASSERT_EQ(seen.replies.size(), 1u);
    EXPECT_EQ(seen.replies[0].second.verdict, ReplyVerdict::LineFailed);
    backend->writeFails = false;
    // A failing read gives the same verdict as a failing write.
    backend->readFails = true;
    EXPECT_FALSE(ReadIdentification(link));
    EXPECT_EQ(link.lastExchange.verdict, ReplyVerdict::LineFailed);
}

TEST_F(Services, EveryObserverSeesEachExchangeWhateverTheOrderTheyCameAndWentIn) {
    RecordingObserver a, b, c;
    link.observers.add(a);
    link.observers.add(b);
    // a is added twice but registered once, as its single recorded request below shows.
    link.observers.add(a); // once only
    link.observers.add(c);
    std::uint8_t v = 0;
    backend->reply(fixedReply(11));
    EXPECT_TRUE(ReadByte(link, 1, 0, v));
    for (const RecordingObserver* o : {&a, &b, &c}) {
        ASSERT_EQ(o->requests.size(), 1u);
        EXPECT_EQ(o->requests[0].first, lastWritten());
        ASSERT_EQ(o->replies.size(), 1u);
    }
    // The first to come may go first: the later ones keep watching.
    link.observers.remove(a);
    EXPECT_FALSE(link.observers.contains(a));
    EXPECT_TRUE(link.observers.contains(c));
    backend->reply(fixedReply(11));
    EXPECT_TRUE(ReadByte(link, 1, 0, v));
    // Removing a, the first added, stops its counts at 1 while b and c go on to 2.
    EXPECT_EQ(a.requests.size(), 1u);
    EXPECT_EQ(b.requests.size(), 2u);
    EXPECT_EQ(c.replies.size(), 2u);

    // The slots are few and fixed: one too many is refused, not grown into.
    RecordingObserver d, e, f;
    // With b, c, d and e registered, adding f fails, so the list holds four observers at most;
    // removing all four leaves it empty.
    EXPECT_TRUE(link.observers.add(d));
    EXPECT_TRUE(link.observers.add(e));
    EXPECT_FALSE(link.observers.add(f));
    for (RecordingObserver* o : {&b, &c, &d, &e})
        link.observers.remove(*o);
    EXPECT_TRUE(link.observers.empty());
}

// The identifier is the ten characters from index 9, or fewer when the text ends sooner. The
// variant is 1, 2 or 3 only for LX-T-40-01 to -03 as exactly those ten characters, and 0 for -04,
// for nine characters, or for an identifier shifted one place.
TEST(FirmwareId, IsTenCharactersFromIndexNine) {
    struct Case {
        const char* version;
        const char* id;
        int variant;
    };
    const Case cases[] = {
        {"", "", 0},
        {"VEXA 04", "", 0},
        {"123456789LX-T-40-03", "LX-T-40-03", 3},
        {"123456789LX-T-40-01tail", "LX-T-40-01", 1},
        {"123456789LX-T-40-0", "LX-T-40-0", 0},
        {"123456789LX-T-40-04", "LX-T-40-04", 0},
        {"12345678LX-T-40-01", "X-T-40-01", 0},
    };
    for (const Case& c : cases) {
        IdentificationBlock ident;
        std::memcpy(ident.deviceVersionText.data(), c.version, std::strlen(c.version));
        EXPECT_EQ(firmwareId(ident), c.id) << c.version;
        EXPECT_EQ(FirmwareVariant(ident), c.variant) << c.version;
    }
}

TEST(FloatBits, TravelBitForBit) {
    EXPECT_EQ(BitsFromFloat(20.0f), 0x41A00000u);
    EXPECT_EQ(FloatFromBits(0xC2C80000u), -100.0f);
    // A NaN with payload, negative infinity, the smallest subnormal and negative zero must come
    // back with the same bits; they are compared as integers because a NaN never equals itself.
    for (std::uint32_t bits : {0x7FC00001u, 0xFF800000u, 0x00000001u, 0x80000000u})
        EXPECT_EQ(BitsFromFloat(FloatFromBits(bits)), bits);
}

} // namespace
} // namespace rk50
