#include "frame.h"

#include "serial_line.h"

#include <algorithm>

namespace rk50 {

std::int64_t SyncTimeUs(std::int32_t baudRate) {
    if (baudRate <= 0)
        return 0;
    return (kSyncBits * 1'000'000 + baudRate - 1) / baudRate;
}

bool LinkObservers::add(LinkObserver& observer) {
    if (contains(observer))
        return true;
    if (count_ == slots_.size())
        return false;
    slots_[count_++] = &observer;
    return true;
}

void LinkObservers::remove(LinkObserver& observer) {
    const auto end = slots_.begin() + static_cast<std::ptrdiff_t>(count_);
    const auto at = std::find(slots_.begin(), end, &observer);
    if (at == end)
        return;
    // The others keep their order.
    std::copy(at + 1, end, at);
    slots_[--count_] = nullptr;
}

bool LinkObservers::contains(const LinkObserver& observer) const {
    const auto end = slots_.begin() + static_cast<std::ptrdiff_t>(count_);
    return std::find(slots_.begin(), end, &observer) != end;
}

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

bool IsWholeTelegram(std::span<const std::uint8_t> rx, std::size_t got) {
    if (got < 6 || rx.size() < got)
        return false;
    if (rx[0] == kSd1)
        return got == 6 && rx[5] == kEd;
    return rx[0] == kSd2 && rx[3] == kSd2 && rx[1] == rx[2] && got == std::size_t{rx[1]} + 6 &&
           rx[got - 1] == kEd;
}

namespace {

// A reply of the wrong size: none at all, a fragment (it broke off), or a whole telegram of
// another length.
ReplyVerdict WrongSize(std::span<const std::uint8_t> rx, std::size_t got) {
    if (got == 0)
        return ReplyVerdict::NoReply;
    return IsWholeTelegram(rx, got) ? ReplyVerdict::Length : ReplyVerdict::Cut;
}

} // namespace

ReplyVerdict StatusReplyVerdict(std::span<const std::uint8_t> rx, std::size_t got, bool readOk) {
    // The address bytes are not compared: any station answering on the line is accepted.
    if (!readOk)
        return ReplyVerdict::LineFailed;
    if (got != 6 || rx.size() < 6)
        return WrongSize(rx, got);
    if (rx[0] != kSd1 || rx[5] != kEd)
        return ReplyVerdict::Delimiter;
    if (rx[3] != 0x00)
        return ReplyVerdict::FunctionCode;
    if (FoldChecksum(std::uint32_t{rx[1]} + rx[2] + rx[3]) != rx[4])
        return ReplyVerdict::Checksum;
    return ReplyVerdict::Accepted;
}

ReplyVerdict AcknowledgementVerdict(std::span<const std::uint8_t> rx, std::size_t got, bool readOk,
                                    std::uint8_t sa, std::uint8_t da) {
    // Start delimiter, checksum and end delimiter are not judged; only FC 0x02 means refused.
    if (!readOk)
        return ReplyVerdict::LineFailed;
    if (got < 6 || rx.size() < 6)
        return WrongSize(rx, got);
    if (rx[1] != sa || rx[2] != da)
        return ReplyVerdict::Addresses;
    return rx[3] == kFcRefused ? ReplyVerdict::Refused : ReplyVerdict::Accepted;
}

ReplyVerdict FixedReplyVerdict(std::span<const std::uint8_t> rx, std::size_t got, std::size_t n,
                               bool readOk, std::uint8_t sa, std::uint8_t da) {
    // Only the length and the two addresses are judged. A reply too short to carry the
    // addresses can never be accepted: its address bytes would be left over from before.
    if (!readOk)
        return ReplyVerdict::LineFailed;
    if (got != n || rx.size() < n)
        return WrongSize(rx, got);
    if (n < 6)
        return ReplyVerdict::Length;
    return rx[4] == sa && rx[5] == da ? ReplyVerdict::Accepted : ReplyVerdict::Addresses;
}

ReplyVerdict VariableReplyVerdict(std::span<const std::uint8_t> rx, std::size_t got, bool readOk) {
    // Only the length is judged: exactly LE + 6 bytes.
    if (!readOk)
        return ReplyVerdict::LineFailed;
    if (got < 6 || rx.size() < got)
        return WrongSize(rx, got);
    const std::size_t announced = std::size_t{rx[1]} + 6;
    if (got == announced)
        return ReplyVerdict::Accepted;
    return got < announced ? ReplyVerdict::Cut : ReplyVerdict::Length;
}

bool FixedReplyChecksumFits(std::span<const std::uint8_t> rx, std::size_t n) {
    if (n < 6 || rx.size() < n)
        return false;
    return FoldChecksum(ByteSum(rx.subspan(4, n - 6))) == rx[n - 2];
}

bool JudgeStatusReply(std::span<const std::uint8_t> rx, std::size_t got) {
    return StatusReplyVerdict(rx, got, true) == ReplyVerdict::Accepted;
}

bool JudgeAcknowledgement(std::span<const std::uint8_t> rx, std::size_t got, bool readOk,
                          std::uint8_t sa, std::uint8_t da) {
    return AcknowledgementVerdict(rx, got, readOk, sa, da) == ReplyVerdict::Accepted;
}

bool JudgeFixedReply(std::span<const std::uint8_t> rx, std::size_t got, std::size_t n, bool readOk,
                     std::uint8_t sa, std::uint8_t da) {
    return FixedReplyVerdict(rx, got, n, readOk, sa, da) == ReplyVerdict::Accepted;
}

bool JudgeVariableReply(std::span<const std::uint8_t> rx, std::size_t got) {
    return VariableReplyVerdict(rx, got, true) == ReplyVerdict::Accepted;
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

// Whether the reply of a failed exchange may still be arriving: some of it came, and it was
// not a whole answer.
bool LeavesLineUnsettled(ReplyVerdict verdict, std::size_t received) {
    switch (verdict) {
    case ReplyVerdict::Cut:
    case ReplyVerdict::Length:
    case ReplyVerdict::Addresses:
    case ReplyVerdict::Delimiter:
    case ReplyVerdict::FunctionCode:
    case ReplyVerdict::Checksum:
        return received > 0;
    case ReplyVerdict::Accepted:
    case ReplyVerdict::NoReply:
    case ReplyVerdict::Refused:
    case ReplyVerdict::LineFailed:
        break;
    }
    return false;
}

// Waits for a quiet line before a request, so that the tail of an earlier reply or a station
// still talking never lands in this request's reply. False when the device has gone.
bool AwaitQuietLine(Link& link) {
    const bool settle = link.unsettledOpen != 0 && link.unsettledOpen == link.line.openCount();
    link.unsettledOpen = 0;
    const std::int64_t quietUs = settle ? std::max(kSettleQuietUs, SyncTimeUs(link.line.baudRate))
                                        : SyncTimeUs(link.line.baudRate);
    return link.line.AwaitQuiet(quietUs, kQuietBoundUs);
}

bool SendTx(Link& link, std::size_t n) {
    if (n > link.tx.size())
        return false;
    std::size_t written = 0;
    const bool ok =
        AwaitQuietLine(link) && link.line.WriteBytes(link.tx.data(), n, written) && written == n;
    link.lastWriteOk = ok;
    link.observers.requestSent(std::span<const std::uint8_t>(link.tx.data(), n), ok);
    return ok;
}

} // namespace

// A request the port did not take cannot have been answered: that is the line failing,
// whatever came.
bool RecordReply(Link& link, ReplyVerdict verdict, std::size_t expected) {
    if (!link.lastWriteOk && verdict != ReplyVerdict::Accepted)
        verdict = ReplyVerdict::LineFailed;
    link.lastExchange = ExchangeResult{verdict, static_cast<std::uint16_t>(link.rxCount),
                                       static_cast<std::uint16_t>(expected)};
    if (LeavesLineUnsettled(verdict, link.rxCount))
        link.unsettledOpen = link.line.openCount();
    link.observers.replyJudged(std::span<const std::uint8_t>(link.rx.data(), link.rxCount),
                               link.lastExchange);
    return verdict == ReplyVerdict::Accepted;
}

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

bool ReceiveStatusReply(Link& link) {
    const bool ok = ReadReplyBytes(link, 6);
    return RecordReply(link, StatusReplyVerdict(link.rx, link.rxCount, ok), 6);
}

void RecordUnsentRequest(Link& link) {
    link.rxCount = 0;
    RecordReply(link, ReplyVerdict::LineFailed, 0);
}

bool ReceiveAcknowledgement(Link& link) {
    const bool ok = ReadReplyBytes(link, 6);
    return RecordReply(link,
                       AcknowledgementVerdict(link.rx, link.rxCount, ok, link.header.source,
                                              link.header.destination),
                       6);
}

bool ReceiveReply(Link& link, std::size_t n) {
    if (n < 1 || n > 255)
        return false;
    const bool ok = ReadReplyBytes(link, n);
    ReplyVerdict verdict = FixedReplyVerdict(link.rx, link.rxCount, n, ok, link.header.source,
                                             link.header.destination);
    if (verdict == ReplyVerdict::Accepted && link.judgeChecksums &&
        !FixedReplyChecksumFits(link.rx, n))
        verdict = ReplyVerdict::Checksum;
    return RecordReply(link, verdict, n);
}

bool ReceiveVariableReply(Link& link) {
    // The read's own result decides nothing but whether the device is still there.
    const bool ok = ReadReplyBytes(link, 255);
    return RecordReply(link, VariableReplyVerdict(link.rx, link.rxCount, ok), 0);
}

} // namespace rk50
