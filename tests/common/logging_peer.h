#pragma once
// The simulated line, writing each request it gets into a log in words ("read 27/1/3/2"), so
// that a core test compares a whole exchange, pauses included, line by line.
#include "buslink/bus_peer.h"
#include "model/bus.h"
#include "parameter_traffic.h"

#include <string>
#include <vector>

namespace rk50test {

class LoggingPeer final : public rk50::BusPeer {
public:
    LoggingPeer(vexa04::SimulatedBus& bus, std::vector<std::string>& log) : bus_(bus), log_(log) {}
    void receive(const std::uint8_t* data, std::size_t n, std::int64_t atUs, std::int32_t baud,
                 std::vector<rk50::TimedByte>& reply) override {
        log_.push_back(DescribeTelegram(std::vector<std::uint8_t>(data, data + n)));
        bus_.receive(data, n, atUs, baud, reply);
    }

private:
    vexa04::SimulatedBus& bus_;
    std::vector<std::string>& log_;
};

} // namespace rk50test
