#include "buslink/frame.h"
#include "buslink/serial_line.h"
#include "scripted_backend.h"

#include <gtest/gtest.h>

#include <memory>

namespace rk50 {
namespace {

using test::Bytes;
using test::ScriptedBackend;

struct LinkFixture : test::ScriptedLinkTest {};

TEST(FoldChecksum, FoldsTheCarryBackIntoTheLowByte) {
    struct Case {
        std::uint32_t sum;
        std::uint8_t expected;
    };
    const Case cases[] = {{0x0, 0x00},   {0xFF, 0xFF},    {0x100, 0x01},   {0x1FF, 0x01},
                          {0x27E, 0x80}, {0xFFFF, 0xFF},  {0x6A, 0x6A},    {0x16F, 0x70},
                          {0x1FE, 0xFF}, {0x1FFFF, 0xFF}, {0x10000, 0x00}, {0x12345, 0x68}};
    for (const Case& c : cases)
        EXPECT_EQ(FoldChecksum(c.sum), c.expected) << std::hex << "sum 0x" << c.sum;
}

TEST(PlainChecksum, IsTheSumModulo256WhereFoldDiffers) {
    const Bytes covered = {0x01, 0x00, 0x63, 0x02, 0x01, 0x18, 0x01, 0xFF, 0xFF};
    EXPECT_EQ(ByteSum(covered), 0x27Eu);
    EXPECT_EQ(PlainChecksum(covered), 0x7E);
    EXPECT_EQ(FoldChecksum(ByteSum(covered)), 0x80);
}

struct ReplyCase {
    const char* what;
    Bytes rx;
    std::size_t got;
    bool readOk;
    bool accepted;
};

TEST(StatusReplyRule, JudgesDelimitersFunctionAndChecksumButNotAddresses) {
    const ReplyCase cases[] = {
        {"good reply from station 9 to 5", {0x10, 0x05, 0x09, 0x00, 0x0E, 0x16}, 6, true, true},
        {"any addresses are accepted", {0x10, 0x7F, 0x7F, 0x00, 0xFE, 0x16}, 6, true, true},
        {"function code 0x01", {0x10, 0x05, 0x09, 0x01, 0x0F, 0x16}, 6, true, false},
        {"wrong checksum", {0x10, 0x05, 0x09, 0x00, 0x0F, 0x16}, 6, true, false},
        {"plain sum where the fold differs", {0x10, 0xFF, 0x02, 0x00, 0x01, 0x16}, 6, true, false},
        {"end delimiter not 0x16", {0x10, 0x05, 0x09, 0x00, 0x0E, 0x17}, 6, true, false},
        {"start delimiter not 0x10", {0x68, 0x05, 0x09, 0x00, 0x0E, 0x16}, 6, true, false},
        {"five bytes only", {0x10, 0x05, 0x09, 0x00, 0x0E, 0x16}, 5, true, false},
        {"nothing arrived", {0x10, 0x05, 0x09, 0x00, 0x0E, 0x16}, 0, true, false},
    };
    for (const ReplyCase& c : cases)
        EXPECT_EQ(JudgeStatusReply(c.rx, c.got), c.accepted) << c.what;
}

TEST(AcknowledgementRule, JudgesOnlyAddressesAndTheRefusalCode) {
    // SA 0 of the PC in byte 1, DA 1 of the regulator in byte 2.
    const ReplyCase cases[] = {
        {"FC 0x00", {0x10, 0x00, 0x01, 0x00, 0x01, 0x16}, 6, true, true},
        {"FC 0x01 with a wrong checksum", {0x10, 0x00, 0x01, 0x01, 0x99, 0x16}, 6, true, true},
        {"FC 0x03, delimiters not judged", {0x00, 0x00, 0x01, 0x03, 0x00, 0x00}, 6, true, true},
        {"FC 0x02 refuses the write", {0x10, 0x00, 0x01, 0x02, 0x03, 0x16}, 6, true, false},
        {"addresses swapped", {0x10, 0x01, 0x00, 0x00, 0x01, 0x16}, 6, true, false},
        {"another station answered", {0x10, 0x00, 0x02, 0x00, 0x02, 0x16}, 6, true, false},
        {"five bytes", {0x10, 0x00, 0x01, 0x00, 0x01, 0x16}, 5, true, false},
        {"the read failed", {0x10, 0x00, 0x01, 0x00, 0x01, 0x16}, 6, false, false},
    };
    for (const ReplyCase& c : cases)
        EXPECT_EQ(JudgeAcknowledgement(c.rx, c.got, c.readOk, 0, 1), c.accepted) << c.what;
}

TEST(FixedReplyRule, JudgesOnlyLengthAndAddresses) {
    const Bytes good = {0x68, 0x05, 0x05, 0x68, 0x00, 0x01, 0x08, 0x00, 0x2A, 0x33, 0x16};
    Bytes badFrame = {0x00, 0x09, 0x07, 0x00, 0x00, 0x01, 0xEE, 0x00, 0x2A, 0x00, 0x00};
    Bytes otherStation = good;
    otherStation[5] = 0x02;
    Bytes swapped = good;
    std::swap(swapped[4], swapped[5]);
    const ReplyCase cases[] = {
        {"good reply", good, 11, true, true},
        {"delimiters, LE, FC and checksum are not judged", badFrame, 11, true, true},
        {"one byte short", good, 10, true, false},
        {"another station's address in byte 5", otherStation, 11, true, false},
        {"addresses swapped", swapped, 11, true, false},
        {"the read failed", good, 11, false, false},
    };
    for (const ReplyCase& c : cases)
        EXPECT_EQ(JudgeFixedReply(c.rx, c.got, 11, c.readOk, 0, 1), c.accepted) << c.what;
    // Too short to carry addresses: never accepted on left-over bytes.
    EXPECT_FALSE(JudgeFixedReply(good, 4, 4, true, 0x68, 0x05));
}

TEST(VariableReplyRule, JudgesOnlyTheLengthAgainstLe) {
    Bytes rx(255, 0xEE);
    rx[1] = 10;
    EXPECT_TRUE(JudgeVariableReply(rx, 16));
    EXPECT_FALSE(JudgeVariableReply(rx, 15));
    EXPECT_FALSE(JudgeVariableReply(rx, 17));
    EXPECT_FALSE(JudgeVariableReply(rx, 0));
    rx[1] = 249;
    EXPECT_TRUE(JudgeVariableReply(rx, 255));
    rx[1] = 0; // LE 0 would need 6 bytes: still only the length counts
    EXPECT_TRUE(JudgeVariableReply(rx, 6));
}

// Which part of its rule a rejected reply broke: what the CLI and the traffic view report.
TEST(ReplyVerdicts, NameThePartOfTheRuleEachRejectedReplyBroke) {
    using V = ReplyVerdict;
    const Bytes status = {0x10, 0x05, 0x09, 0x00, 0x0E, 0x16};
    const Bytes ack = {0x10, 0x00, 0x01, 0x00, 0x01, 0x16};
    const Bytes fixed = {0x68, 0x05, 0x05, 0x68, 0x00, 0x01, 0x08, 0x00, 0x2A, 0x33, 0x16};
    Bytes variable(255, 0xEE);
    variable[1] = 10;
    struct Case {
        const char* what;
        ReplyVerdict got;
        ReplyVerdict expected;
    };
    const Case cases[] = {
        {"status: good", StatusReplyVerdict(status, 6, true), V::Accepted},
        {"status: silence", StatusReplyVerdict(status, 0, true), V::NoReply},
        {"status: broke off", StatusReplyVerdict(status, 4, true), V::Cut},
        {"status: the port failed", StatusReplyVerdict(status, 6, false), V::LineFailed},
        {"status: start delimiter",
         StatusReplyVerdict(Bytes{0x68, 0x05, 0x09, 0x00, 0x0E, 0x16}, 6, true), V::Delimiter},
        {"status: end delimiter",
         StatusReplyVerdict(Bytes{0x10, 0x05, 0x09, 0x00, 0x0E, 0x17}, 6, true), V::Delimiter},
        {"status: FC 0x01", StatusReplyVerdict(Bytes{0x10, 0x05, 0x09, 0x01, 0x0F, 0x16}, 6, true),
         V::FunctionCode},
        {"status: checksum", StatusReplyVerdict(Bytes{0x10, 0x05, 0x09, 0x00, 0x0F, 0x16}, 6, true),
         V::Checksum},
        {"ack: refused",
         AcknowledgementVerdict(Bytes{0x10, 0x00, 0x01, 0x02, 0x03, 0x16}, 6, true, 0, 1),
         V::Refused},
        {"ack: another station refused",
         AcknowledgementVerdict(Bytes{0x10, 0x00, 0x02, 0x02, 0x04, 0x16}, 6, true, 0, 1),
         V::Addresses},
        {"ack: five bytes", AcknowledgementVerdict(ack, 5, true, 0, 1), V::Cut},
        {"ack: the port failed", AcknowledgementVerdict(ack, 6, false, 0, 1), V::LineFailed},
        {"fixed: good", FixedReplyVerdict(fixed, 11, 11, true, 0, 1), V::Accepted},
        {"fixed: silence", FixedReplyVerdict(fixed, 0, 11, true, 0, 1), V::NoReply},
        {"fixed: the end delimiter missing", FixedReplyVerdict(fixed, 10, 11, true, 0, 1), V::Cut},
        {"fixed: a whole acknowledgement instead", FixedReplyVerdict(ack, 6, 11, true, 0, 1),
         V::Length},
        {"fixed: a whole shorter SD2 telegram instead",
         FixedReplyVerdict(fixed, 11, 14, true, 0, 1), V::Length},
        {"fixed: another station", FixedReplyVerdict(fixed, 11, 11, true, 0, 2), V::Addresses},
        {"fixed: the port failed", FixedReplyVerdict(fixed, 11, 11, false, 0, 1), V::LineFailed},
        {"variable: LE + 6", VariableReplyVerdict(variable, 16, true), V::Accepted},
        {"variable: fewer than LE + 6", VariableReplyVerdict(variable, 15, true), V::Cut},
        {"variable: stray bytes after it", VariableReplyVerdict(variable, 19, true), V::Length},
        {"variable: silence", VariableReplyVerdict(variable, 0, true), V::NoReply},
        {"variable: the port failed", VariableReplyVerdict(variable, 16, false), V::LineFailed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST_F(LinkFixture, TheLinkRecordsWhyItsLastExchangeFailedAndForgetsItOnSuccess) {
    link.header.length = 7;
    backend->reply({0x68, 0x05, 0x05, 0x68, 0x00, 0x01, 0x08, 0x00});
    SendVariableTelegram(link);
    EXPECT_FALSE(ReceiveReply(link, 11));
    EXPECT_EQ(link.lastExchange.verdict, ReplyVerdict::Cut);
    EXPECT_EQ(link.lastExchange.received, 8u);
    EXPECT_EQ(link.lastExchange.expected, 11u);

    backend->reply({0x68, 0x05, 0x05, 0x68, 0x00, 0x01, 0x08, 0x00, 0x2A, 0x33, 0x16});
    SendVariableTelegram(link);
    EXPECT_TRUE(ReceiveReply(link, 11));
    EXPECT_EQ(link.lastExchange.verdict, ReplyVerdict::Accepted);

    // A request the port refused is a line failure, even if old bytes wait in the queue.
    backend->writeFails = true;
    backend->pending = {0x10, 0x00, 0x01, 0x00, 0x01, 0x16};
    SendVariableTelegram(link);
    EXPECT_FALSE(ReceiveAcknowledgement(link));
    EXPECT_EQ(link.lastExchange.verdict, ReplyVerdict::LineFailed);
}

TEST_F(LinkFixture, VariableHeaderCarriesLengthAddressesAndFunction) {
    SetDestinationAddress(link, 0x21);
    SetSourceAddress(link, 0x05);
    EXPECT_EQ(GetDestinationAddress(link), 0x21);
    link.header.length = 7;
    link.header.function = kFcRequestReply;
    BuildVariableHeader(link);
    EXPECT_EQ(Bytes(link.tx.begin(), link.tx.begin() + 7),
              (Bytes{0x68, 0x07, 0x07, 0x68, 0x21, 0x05, 0x6C}));
}

TEST_F(LinkFixture, SendingWithLe13WritesNineteenBytesAfterPurgingBothQueues) {
    link.header.length = 13;
    link.header.function = kFcWrite;
    BuildVariableHeader(link);
    backend->calls.clear();
    EXPECT_TRUE(SendVariableTelegram(link));
    ASSERT_EQ(backend->written.size(), 1u);
    EXPECT_EQ(backend->written[0].size(), 19u);
    EXPECT_EQ(backend->calls, (std::vector<std::string>{"purge rx", "purge tx", "write"}));
}

TEST_F(LinkFixture, ALengthBeyondTheTransmitBufferIsNeverSent) {
    link.header.length = 14;
    EXPECT_FALSE(SendVariableTelegram(link));
    EXPECT_TRUE(backend->written.empty());
}

TEST_F(LinkFixture, ALongerReplyLeavesItsTailForTheNextPurge) {
    Bytes reply = {0x68, 0x05, 0x05, 0x68, 0x00, 0x01, 0x08, 0x00, 0x2A, 0x33, 0x16, 0xAA, 0xBB};
    backend->reply(reply);
    link.header.length = 7;
    SendVariableTelegram(link);
    EXPECT_TRUE(ReceiveReply(link, 11));
    EXPECT_EQ(backend->lastReadRequest, 11u);
    EXPECT_EQ(backend->pending, (Bytes{0xAA, 0xBB}));
    SendVariableTelegram(link);
    EXPECT_TRUE(backend->pending.empty());
    EXPECT_FALSE(ReceiveReply(link, 11));
    EXPECT_EQ(link.rxCount, 0u);
}

TEST_F(LinkFixture, AFailedReadCountsAsNoBytes) {
    backend->reply({0x10, 0x00, 0x01, 0x00, 0x01, 0x16});
    SendShortTelegram(link);
    backend->readFails = true;
    EXPECT_FALSE(ReceiveAcknowledgement(link));
    EXPECT_EQ(link.rxCount, 0u);
    EXPECT_FALSE(ReceiveVariableReply(link));
}

TEST_F(LinkFixture, AFailedWriteIsReported) {
    backend->writeFails = true;
    EXPECT_FALSE(SendShortTelegram(link));
    line.ClosePort();
    backend->writeFails = false;
    EXPECT_FALSE(SendShortTelegram(link)) << "a closed port cannot send";
}

} // namespace
} // namespace rk50
