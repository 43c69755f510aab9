#pragma once
// A line on which some requests go unanswered: every telegram reaches the peer behind (so a
// simulated regulator still sees it), but the reply to one that `mute` picks never arrives.
#include "buslink/bus_peer.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace rk50test {

class MutingPeer final : public rk50::BusPeer {
public:
    using Telegram = std::vector<std::uint8_t>;
    MutingPeer(rk50::BusPeer& inner, std::function<bool(const Telegram&)> mute)
        : inner_(inner), mute_(std::move(mute)) {}

    void receive(const std::uint8_t* data, std::size_t n, std::int64_t atUs, std::int32_t baudRate,
                 std::vector<rk50::TimedByte>& reply) override {
        std::vector<rk50::TimedByte> answer;
        inner_.receive(data, n, atUs, baudRate, answer);
        if (!mute_(Telegram(data, data + n)))
            reply.insert(reply.end(), answer.begin(), answer.end());
    }

    // The request of ReadWord(variable, index) and its kin: data unit 01 type variable index.
    static std::function<bool(const Telegram&)> Read(std::uint8_t type, std::uint8_t variable,
                                                     std::uint8_t index) {
        return [=](const Telegram& t) {
            return t.size() >= 11 && t[0] == 0x68 && t[7] == 0x01 && t[8] == type &&
                   t[9] == variable && t[10] == index;
        };
    }

private:
    rk50::BusPeer& inner_;
    std::function<bool(const Telegram&)> mute_;
};

} // namespace rk50test
