#pragma once
// The Telnet framing of a serial line reached through a device server: data with 0xFF doubled,
// option negotiation, and the COM-PORT-OPTION commands that set the server's line. Pure
// functions of bytes; the network backend only moves them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace rk50::telnet {

inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;

inline constexpr std::uint8_t kOptBinary = 0;
inline constexpr std::uint8_t kOptSuppressGoAhead = 3;
inline constexpr std::uint8_t kOptComPort = 44;

// COM-PORT-OPTION commands as the client sends them; the server answers with the code + 100.
inline constexpr std::uint8_t kSetBaudRate = 1;
inline constexpr std::uint8_t kSetDataSize = 2;
inline constexpr std::uint8_t kSetParity = 3;
inline constexpr std::uint8_t kSetStopSize = 4;
inline constexpr std::uint8_t kPurgeData = 12;
inline constexpr std::uint8_t kServerOffset = 100;

inline constexpr std::uint8_t kParityEven = 3;
inline constexpr std::uint8_t kStopOne = 1;
inline constexpr std::uint8_t kPurgeReceive = 1;

// Data for the wire: every 0xFF doubled, so the server passes it on as one data byte.
std::vector<std::uint8_t> EscapeData(std::span<const std::uint8_t> data);

// A COM-PORT-OPTION command: IAC SB 44 command value IAC SE, 0xFF in the value doubled.
std::vector<std::uint8_t> ComPortCommand(std::uint8_t command, std::span<const std::uint8_t> value);
std::vector<std::uint8_t> SetBaudRateCommand(std::uint32_t baudRate);

// What the server said outside the data.
struct Event {
    enum class Kind : std::uint8_t { Will, Wont, Do, Dont, Sub };
    Kind kind;
    std::uint8_t option;
    std::vector<std::uint8_t> payload; // Sub only: the bytes between the option and IAC SE
    bool operator==(const Event&) const = default;
};

// Splits what arrives into data and events, across any split of the stream into pieces.
// Commands without options (NOP, GA, ...) are dropped; a subnegotiation longer than any this
// program asks for is cut, never grown without bound.
class Decoder {
public:
    static constexpr std::size_t kMaxSubnegotiation = 64;
    void feed(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& data,
              std::vector<Event>& events);

private:
    enum class State : std::uint8_t { Data, Iac, Option, Sub, SubIac };
    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    std::vector<std::uint8_t> sub_;
};

// The client's side of option negotiation. It offers COM-PORT-OPTION and binary transmission
// both ways, agrees to suppress go-ahead, refuses everything else, and answers a request only
// when it changes an option's state, so that two parties never echo each other for ever.
class Negotiator {
public:
    // What the client sends once connected.
    std::vector<std::uint8_t> opening();
    // The answer to a negotiation event (empty when none is due).
    std::vector<std::uint8_t> answer(const Event& e);
    // Whether the server agreed to, or refused, the line-setting option; empty until it says.
    std::optional<bool> comPortAccepted() const { return comPort_; }

private:
    static bool wanted(std::uint8_t option);
    bool local_[256] = {};       // options we do, or have offered to
    bool remote_[256] = {};      // options the server does, or has been asked to
    bool localAsked_[256] = {};  // our offers not yet answered
    bool remoteAsked_[256] = {}; // our requests not yet answered
    std::optional<bool> comPort_;
};

// A server's answer to a COM-PORT-OPTION command: the command it confirms (without the +100)
// and the value it reports; empty for anything else.
struct ComPortReply {
    std::uint8_t command;
    std::vector<std::uint8_t> value;
};
std::optional<ComPortReply> ParseComPortReply(const Event& e);
// A 4-byte big-endian value (the baud rate); empty when the value has another length.
std::optional<std::uint32_t> BigEndian32(std::span<const std::uint8_t> value);

} // namespace rk50::telnet
