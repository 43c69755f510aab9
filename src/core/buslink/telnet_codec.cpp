/*
 * Encodes and decodes the Telnet layer of a serial line reached over the network. Outgoing data
 * and COM-PORT-OPTION commands get 0xFF doubled and their IAC framing, while Decoder splits
 * incoming bytes into line data and Events. Decoder keeps its state between feed() calls, so a
 * command split across two reads still decodes. Will/Wont/Do/Dont events go to Negotiator::answer,
 * whose flag tables remember which options are on and which of opening()'s offers still await
 * confirmation. Sub events go to ParseComPortReply.
 */
#include "telnet_codec.h"

namespace rk50::telnet {

std::vector<std::uint8_t> EscapeData(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out;
    out.reserve(data.size() + 4);
    for (const std::uint8_t b : data) {
        out.push_back(b);
        if (b == kIac)
            out.push_back(kIac);
    }
    return out;
}

// Example: command 1 with value 00 00 25 80 gives FF FA 2C 01 00 00 25 80 FF F0; only the value is
// escaped, never the framing bytes.
std::vector<std::uint8_t> ComPortCommand(std::uint8_t command,
                                         std::span<const std::uint8_t> value) {
    std::vector<std::uint8_t> out{kIac, kSb, kOptComPort, command};
    const std::vector<std::uint8_t> escaped = EscapeData(value);
    out.insert(out.end(), escaped.begin(), escaped.end());
    out.push_back(kIac);
    out.push_back(kSe);
    return out;
}

std::vector<std::uint8_t> SetBaudRateCommand(std::uint32_t baudRate) {
    // Most significant byte first, so 9600 becomes 00 00 25 80.
    const std::uint8_t value[4] = {
        static_cast<std::uint8_t>(baudRate >> 24), static_cast<std::uint8_t>(baudRate >> 16),
        static_cast<std::uint8_t>(baudRate >> 8), static_cast<std::uint8_t>(baudRate)};
    return ComPortCommand(kSetBaudRate, value);
}

void Decoder::feed(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& data,
                   std::vector<Event>& events) {
    for (const std::uint8_t b : in) {
        // state_ survives the end of `in`, so an IAC at the end of one read and its verb at the
        // start of the next still pair up.
        switch (state_) {
        case State::Data:
            if (b == kIac)
                state_ = State::Iac;
            else
                data.push_back(b);
            break;
        case State::Iac:
            if (b == kIac) {
                data.push_back(kIac);
                state_ = State::Data;
            } else if (b >= kWill && b <= kDont) {
                // WILL, WONT, DO and DONT are the four consecutive values 251 to 254; the byte
                // after the verb is taken as the option in the Option state.
                verb_ = b;
                state_ = State::Option;
            } else if (b == kSb) {
                sub_.clear();
                state_ = State::Sub;
            } else {
                state_ = State::Data; // NOP, GA and the like carry nothing for us
            }
            break;
        case State::Option: {
            const Event::Kind kind = verb_ == kWill   ? Event::Kind::Will
                                     : verb_ == kWont ? Event::Kind::Wont
                                     : verb_ == kDo   ? Event::Kind::Do
                                                      : Event::Kind::Dont;
            events.push_back(Event{kind, b, {}});
            state_ = State::Data;
            break;
        }
        case State::Sub:
            // Bytes past kMaxSubnegotiation are dropped but the state stays Sub, so the rest is
            // still consumed up to IAC SE instead of leaking into the data.
            if (b == kIac)
                state_ = State::SubIac;
            else if (sub_.size() < kMaxSubnegotiation)
                sub_.push_back(b);
            break;
        case State::SubIac:
            if (b == kIac) {
                if (sub_.size() < kMaxSubnegotiation)
                    sub_.push_back(kIac);
                state_ = State::Sub;
                break;
            }
            // IAC SE ends it; any other command inside is a broken one, dropped whole.
            if (b == kSe && !sub_.empty())
                events.push_back(Event{Event::Kind::Sub, sub_.front(),
                                       std::vector<std::uint8_t>(sub_.begin() + 1, sub_.end())});
            // Whether or not an event was emitted, the buffer is emptied; the first collected byte
            // became the event's option and the rest its payload, and an empty IAC SB IAC SE gives
            // no event.
            sub_.clear();
            state_ = State::Data;
            break;
        }
    }
}

bool Negotiator::wanted(std::uint8_t option) {
    return option == kOptBinary || option == kOptSuppressGoAhead;
}

// Marking each offered option as both on and asked makes the server's confirming DO or WILL be
// taken silently rather than answered again.
std::vector<std::uint8_t> Negotiator::opening() {
    local_[kOptComPort] = local_[kOptBinary] = true;
    remote_[kOptBinary] = remote_[kOptSuppressGoAhead] = true;
    localAsked_[kOptComPort] = localAsked_[kOptBinary] = true;
    remoteAsked_[kOptBinary] = remoteAsked_[kOptSuppressGoAhead] = true;
    return {kIac, kWill, kOptComPort, kIac, kWill, kOptBinary,
            kIac, kDo,   kOptBinary,  kIac, kDo,   kOptSuppressGoAhead};
}

std::vector<std::uint8_t> Negotiator::answer(const Event& e) {
    const std::uint8_t o = e.option;
    auto say = [o](std::uint8_t verb) { return std::vector<std::uint8_t>{kIac, verb, o}; };
    switch (e.kind) {
    // DO 44 is recorded as the server's acceptance before anything else; an unwanted option gets
    // WONT, the confirmation of our pending offer just clears the asked flag, and only a new
    // request for a wanted option turns it on with WILL.
    case Event::Kind::Do:
        if (o == kOptComPort)
            comPort_ = true;
        if (!(wanted(o) || o == kOptComPort))
            return say(kWont);
        if (localAsked_[o]) {
            localAsked_[o] = false;
            return {};
        }
        if (local_[o])
            return {};
        local_[o] = true;
        return say(kWill);
    // DONT for an option already off is ignored; one we do is switched off and confirmed with
    // WONT, unless it refuses our own still unanswered offer.
    case Event::Kind::Dont:
        if (o == kOptComPort)
            comPort_ = false;
        if (!local_[o])
            return {};
        local_[o] = false;
        if (localAsked_[o]) {
            localAsked_[o] = false; // our offer refused: nothing to confirm
            return {};
        }
        return say(kWont);
    // From the server only binary and suppress-go-ahead are accepted; any other option, the COM
    // port option included, gets DONT.
    case Event::Kind::Will:
        if (!wanted(o))
            return say(kDont);
        if (remoteAsked_[o]) {
            remoteAsked_[o] = false;
            return {};
        }
        if (remote_[o])
            return {};
        remote_[o] = true;
        return say(kDo);
    // Mirrors DONT for the server's side: DONT is sent only when an option that was on goes off
    // without our having asked for it.
    case Event::Kind::Wont:
        if (!remote_[o])
            return {};
        remote_[o] = false;
        if (remoteAsked_[o]) {
            remoteAsked_[o] = false;
            return {};
        }
        return say(kDont);
    case Event::Kind::Sub:
        break;
    }
    return {};
}

// Server replies carry the command plus 100, so a payload starting 101 becomes command 1 with the
// remaining bytes as its value; a first byte of 100 or less is not a reply.
std::optional<ComPortReply> ParseComPortReply(const Event& e) {
    if (e.kind != Event::Kind::Sub || e.option != kOptComPort || e.payload.empty() ||
        e.payload.front() <= kServerOffset)
        return std::nullopt;
    return ComPortReply{static_cast<std::uint8_t>(e.payload.front() - kServerOffset),
                        std::vector<std::uint8_t>(e.payload.begin() + 1, e.payload.end())};
}

std::optional<std::uint32_t> BigEndian32(std::span<const std::uint8_t> value) {
    if (value.size() != 4)
        return std::nullopt;
    return static_cast<std::uint32_t>(value[0]) << 24 | static_cast<std::uint32_t>(value[1]) << 16 |
           static_cast<std::uint32_t>(value[2]) << 8 | value[3];
}

} // namespace rk50::telnet
