#pragma once
// Room buslink: the serial line and its backends, the telegram codec, the station services and
// the traffic tap.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace rk50 {

class SerialLine;

// Addressing of the next telegram, in this order: LE, DA, SA, FC.
struct LinkHeader {
    std::uint8_t length = 0;
    std::uint8_t destination = 0;
    std::uint8_t source = 0;
    std::uint8_t function = 0;
};

struct CircuitMeasurement {
    float measuredValue = 0;
    float setpoint = 0;
    std::uint8_t outputPercent = 0;
    std::uint8_t relayOn = 0;
};
// Indexed by circuit 0..3 (shown as 1..4).
using MeasurementSnapshot = std::array<CircuitMeasurement, 4>;

constexpr std::size_t kIdentTextSize = 250;
struct IdentificationBlock {
    std::array<char, kIdentTextSize> deviceTypeText{};    // zero-terminated, code page 1250
    std::array<char, kIdentTextSize> deviceVersionText{}; // zero-terminated, code page 1250
};

// How the last exchange ended. The services still answer true or false; this says why, for
// the user and for the traffic view.
enum class ReplyVerdict : std::uint8_t {
    Accepted,
    NoReply,      // not one byte came
    Cut,          // the reply broke off before its own end (the line fell silent too long)
    Length,       // a whole telegram, but not of the length the request wants
    Addresses,    // another station's or another master's addresses
    Delimiter,    // a status reply with a wrong start or end delimiter
    FunctionCode, // a status reply whose function code is not 0x00
    Checksum,     // a status reply with a wrong checksum
    Refused,      // the regulator refused the write (acknowledgement FC 0x02)
    LineFailed,   // the port refused the write or the read: the device is gone
};

struct ExchangeResult {
    ReplyVerdict verdict = ReplyVerdict::Accepted;
    std::uint16_t received = 0; // bytes the reply read delivered
    std::uint16_t expected = 0; // bytes the reply rule wants; 0 when its own LE decides
};

// Watches the line through the link: called with each telegram sent and each reply judged,
// one reply per request, also when no read was made. Must not call back into the link.
class LinkObserver {
public:
    virtual ~LinkObserver() = default;
    // `written` is false when the port refused the write.
    virtual void requestSent(std::span<const std::uint8_t> telegram, bool written) = 0;
    virtual void replyJudged(std::span<const std::uint8_t> reply, const ExchangeResult& result) = 0;
};

// Everyone watching one link, told in the order they came: the traffic window and the change
// journal see the same telegrams whoever attached first. A fixed few slots, so that telling
// them costs no allocation per telegram.
class LinkObservers {
public:
    static constexpr std::size_t kSlots = 4;
    // False when all slots are taken; an observer already there stays once.
    bool add(LinkObserver& observer);
    // Nothing when it is not there.
    void remove(LinkObserver& observer);
    bool contains(const LinkObserver& observer) const;
    bool empty() const { return count_ == 0; }

    void requestSent(std::span<const std::uint8_t> telegram, bool written) const {
        for (std::size_t i = 0; i < count_; ++i)
            slots_[i]->requestSent(telegram, written);
    }
    void replyJudged(std::span<const std::uint8_t> reply, const ExchangeResult& result) const {
        for (std::size_t i = 0; i < count_; ++i)
            slots_[i]->replyJudged(reply, result);
    }

private:
    std::array<LinkObserver*, kSlots> slots_{};
    std::size_t count_ = 0;
};

// Before every request the line has been quiet for the synchronization time of the bus's
// masters, 33 bit times, since the last byte received; after a failed exchange that received
// bytes, for the read rule's gap. Neither wait lasts longer than the bound: a station that
// never stops talking must not hang the program.
constexpr std::int64_t kSyncBits = 33;
constexpr std::int64_t kSettleQuietUs = 100'000;
constexpr std::int64_t kQuietBoundUs = 1'000'000;
// The synchronization time at `baudRate`, microseconds (rounded up): 3.4 ms at 9600 Bd.
std::int64_t SyncTimeUs(std::int32_t baudRate);

constexpr std::size_t kTxBufferSize = 19;
constexpr std::size_t kRxBufferSize = 256;

// The program-wide addressing record, buffers and decoded results of the bus link. One per
// program; tests build their own.
struct Link {
    explicit Link(SerialLine& l) : line(l) {}
    SerialLine& line;
    LinkHeader header;
    std::array<std::uint8_t, kTxBufferSize> tx{};
    std::array<std::uint8_t, kRxBufferSize> rx{};
    std::size_t rxCount = 0;     // bytes the last read delivered
    bool lastWriteOk = true;     // whether the port took the last request
    ExchangeResult lastExchange; // why the last exchange failed, if it did
    LinkObservers observers;     // not owned
    // The use of the port (its open count) whose last exchange failed after bytes came: the
    // rest of that reply may still be on its way. 0 when the line is settled.
    std::uint32_t unsettledOpen = 0;
    // Fixed-length replies judged by their checksum too, and a read asked once more after a
    // wrong one: for callers whose values go into files and other regulators. Off, the
    // replies are judged as the monitoring windows always have.
    bool judgeChecksums = false;
    MeasurementSnapshot snapshot{};
    IdentificationBlock ident{};
};

} // namespace rk50
