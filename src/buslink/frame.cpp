#include "frame.h"

#include "serial_line.h"

#include <algorithm>

namespace rk50 {

std::uint8_t FoldChecksum(std::uint32_t sum) {
    // Only the low 16 bits take part; the second fold cannot carry again.
    const std::uint32_t s = sum & 0xFFFFu;
    const std::uint32_t r = (s & 0xFFu) + (s >> 8);
    return static_cast<std::uint8_t>(((r & 0xFFu) + (r >> 8)) & 0xFFu);
}

std::uint32_t ByteSum(std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = 0;
    for (std::uint8_t b : bytes)
        sum += b;
    return sum;
}

std::uint8_t PlainChecksum(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint8_t>(ByteSum(bytes) & 0xFFu);
}

bool JudgeStatusReply(std::span<const std::uint8_t> rx, std::size_t got) {
    // The address bytes are not compared: any station answering on the line is accepted.
    if (got != 6 || rx.size() < 6)
        return false;
    return rx[0] == kSd1 && rx[3] == 0x00 && rx[5] == kEd &&
           FoldChecksum(std::uint32_t{rx[1]} + rx[2] + rx[3]) == rx[4];
}

bool JudgeAcknowledgement(std::span<const std::uint8_t> rx, std::size_t got, bool readOk,
                          std::uint8_t sa, std::uint8_t da) {
    // Start delimiter, checksum and end delimiter are not judged; only FC 0x02 means refused.
    if (!readOk || got < 6 || rx.size() < 6)
        return false;
    return rx[1] == sa && rx[2] == da && rx[3] != kFcRefused;
}

bool JudgeFixedReply(std::span<const std::uint8_t> rx, std::size_t got, std::size_t n, bool readOk,
                     std::uint8_t sa, std::uint8_t da) {
    // Only the length and the two addresses are judged. A reply too short to carry the
    // addresses can never be accepted: its address bytes would be left over from before.
    if (!readOk || got != n || n < 6 || rx.size() < n)
        return false;
    return rx[4] == sa && rx[5] == da;
}

bool JudgeVariableReply(std::span<const std::uint8_t> rx, std::size_t got) {
    // Only the length is judged: exactly LE + 6 bytes.
    if (got < 6 || rx.size() < got)
        return false;
    return got == std::size_t{rx[1]} + 6;
}

void SetDestinationAddress(Link& link, std::uint8_t address) {
    link.header.destination = address;
}

void SetSourceAddress(Link& link, std::uint8_t address) {
    link.header.source = address;
}

std::uint8_t GetDestinationAddress(const Link& link) {
    return link.header.destination;
}

void BuildVariableHeader(Link& link) {
    link.tx[0] = kSd2;
    link.tx[1] = link.header.length;
    link.tx[2] = link.header.length;
    link.tx[3] = kSd2;
    link.tx[4] = link.header.destination;
    link.tx[5] = link.header.source;
    link.tx[6] = link.header.function;
}

namespace {

bool SendTx(Link& link, std::size_t n) {
    if (n > link.tx.size())
        return false;
    std::size_t written = 0;
    const bool ok = link.line.WriteBytes(link.tx.data(), n, written);
    return ok && written == n;
}

} // namespace

bool ReadReplyBytes(Link& link, std::size_t n) {
    n = std::min(n, link.rx.size() - 1);
    std::size_t received = 0;
    const bool ok = link.line.ReadBytes(link.rx.data(), n, received);
    // A failed read delivers nothing usable.
    link.rxCount = ok ? std::min(received, n) : 0;
    return ok;
}

bool SendShortTelegram(Link& link) {
    return SendTx(link, 6);
}

bool SendVariableTelegram(Link& link) {
    return SendTx(link, std::size_t{link.header.length} + 6);
}

bool CheckStatusReply(const Link& link) {
    return JudgeStatusReply(link.rx, link.rxCount);
}

bool ReceiveAcknowledgement(Link& link) {
    const bool ok = ReadReplyBytes(link, 6);
    return JudgeAcknowledgement(link.rx, link.rxCount, ok, link.header.source,
                                link.header.destination);
}

bool ReceiveReply(Link& link, std::size_t n) {
    if (n < 1 || n > 255)
        return false;
    const bool ok = ReadReplyBytes(link, n);
    return JudgeFixedReply(link.rx, link.rxCount, n, ok, link.header.source,
                           link.header.destination);
}

bool ReceiveVariableReply(Link& link) {
    ReadReplyBytes(link, 255); // the read's own result is not looked at
    return JudgeVariableReply(link.rx, link.rxCount);
}

} // namespace rk50
