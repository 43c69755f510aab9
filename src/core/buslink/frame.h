#pragma once
// Telegram layout, checksums and reply rules: pure functions over bytes, plus the thin
// operations on a Link that use them.
#include "link.h"

#include <cstdint>
#include <span>

namespace rk50 {

constexpr std::uint8_t kSd1 = 0x10;
constexpr std::uint8_t kSd2 = 0x68;
constexpr std::uint8_t kEd = 0x16;
constexpr std::uint8_t kFcStatus = 0x69;
constexpr std::uint8_t kFcRequestReply = 0x6C;
constexpr std::uint8_t kFcWrite = 0x63;
constexpr std::uint8_t kFcRefused = 0x02;

// 8-bit sum with end-around carry over bits 0..15 of the sum.
std::uint8_t FoldChecksum(std::uint32_t sum);
// Sum of the bytes modulo 256.
std::uint8_t PlainChecksum(std::span<const std::uint8_t> bytes);
std::uint32_t ByteSum(std::span<const std::uint8_t> bytes);

// The four reply rules over the bytes a read delivered (`got` of them in `rx`), each with
// the verdict that says which part of the rule a reply broke. `readOk` false means the read
// call itself failed: the device is gone.
ReplyVerdict StatusReplyVerdict(std::span<const std::uint8_t> rx, std::size_t got, bool readOk);
ReplyVerdict AcknowledgementVerdict(std::span<const std::uint8_t> rx, std::size_t got, bool readOk,
                                    std::uint8_t sa, std::uint8_t da);
ReplyVerdict FixedReplyVerdict(std::span<const std::uint8_t> rx, std::size_t got, std::size_t n,
                               bool readOk, std::uint8_t sa, std::uint8_t da);
ReplyVerdict VariableReplyVerdict(std::span<const std::uint8_t> rx, std::size_t got, bool readOk);
// Whether the checksum of an n-byte SD2 reply fits the bytes it covers.
bool FixedReplyChecksumFits(std::span<const std::uint8_t> rx, std::size_t n);
// Whether the bytes are one whole SD1 or SD2 telegram by their own framing.
bool IsWholeTelegram(std::span<const std::uint8_t> rx, std::size_t got);

bool JudgeStatusReply(std::span<const std::uint8_t> rx, std::size_t got);
bool JudgeAcknowledgement(std::span<const std::uint8_t> rx, std::size_t got, bool readOk,
                          std::uint8_t sa, std::uint8_t da);
bool JudgeFixedReply(std::span<const std::uint8_t> rx, std::size_t got, std::size_t n, bool readOk,
                     std::uint8_t sa, std::uint8_t da);
bool JudgeVariableReply(std::span<const std::uint8_t> rx, std::size_t got);

// Link operations.
void SetDestinationAddress(Link& link, std::uint8_t address);
void SetSourceAddress(Link& link, std::uint8_t address);
std::uint8_t GetDestinationAddress(const Link& link);
void BuildVariableHeader(Link& link);
bool SendShortTelegram(Link& link);
bool SendVariableTelegram(Link& link);
// Judges the 6 bytes already read into RxBuffer.
bool CheckStatusReply(const Link& link);
// Reads 6 bytes and judges them as a status reply.
bool ReceiveStatusReply(Link& link);
// The request could not be sent, so no reply is read: the exchange fails as a line failure.
void RecordUnsentRequest(Link& link);
// Stores the verdict on the reply in RxBuffer in `lastExchange` and shows the reply to the
// observer; true when accepted. `expected` is the length the rule wants, 0 when LE decides.
bool RecordReply(Link& link, ReplyVerdict verdict, std::size_t expected);
bool ReceiveAcknowledgement(Link& link);
bool ReceiveReply(Link& link, std::size_t n);
// Reads up to n (at most 255) bytes into RxBuffer and sets rxCount; a failed read counts as
// 0 bytes. Returns the read call's own result.
bool ReadReplyBytes(Link& link, std::size_t n);
// Reads up to 255 bytes and judges them by the variable-length rule.
bool ReceiveVariableReply(Link& link);

} // namespace rk50
