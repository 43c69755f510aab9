#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rk50 {

// A byte on its way to the PC and the moment its last bit arrives.
struct TimedByte {
    std::uint8_t value;
    std::int64_t atUs;
};

// Whatever answers at the far end of a line: the simulated regulators, in tests and in the
// simulator program alike. It is fed the PC's bytes as they arrive and appends the bytes
// of its replies, each stamped with its arrival time at the PC.
class BusPeer {
public:
    virtual ~BusPeer() = default;
    // `atUs` is the arrival time of the last of the n bytes; `baudRate` is the line's rate.
    virtual void receive(const std::uint8_t* data, std::size_t n, std::int64_t atUs,
                         std::int32_t baudRate, std::vector<TimedByte>& reply) = 0;
};

} // namespace rk50
