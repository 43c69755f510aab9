#pragma once
// Requests built by hand, as the PC sends them, and a way to put them to a bus on a virtual
// clock.
#include "buslink/frame.h"
#include "model/bus.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace simtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes StatusRequest(std::uint8_t da, std::uint8_t sa) {
    return {0x10, da, sa, 0x69, rk50::FoldChecksum(std::uint32_t{da} + sa + 0x69u), 0x16};
}

// An SD2 telegram with the given data unit; `plain` selects PlainChecksum.
inline Bytes Sd2(std::uint8_t da, std::uint8_t sa, std::uint8_t fc, const Bytes& data,
                 bool plain = false) {
    const auto le = static_cast<std::uint8_t>(3 + data.size());
    Bytes t{0x68, le, le, 0x68, da, sa, fc};
    t.insert(t.end(), data.begin(), data.end());
    const std::span<const std::uint8_t> summed(t.data() + 4, le);
    t.push_back(plain ? rk50::PlainChecksum(summed) : rk50::FoldChecksum(rk50::ByteSum(summed)));
    t.push_back(0x16);
    return t;
}

inline Bytes ReadRequest(std::uint8_t da, std::uint8_t sa, std::uint8_t type, std::uint8_t var,
                         std::uint8_t i1, std::uint8_t i2 = 0, std::uint8_t i3 = 0) {
    if (type & 0x10)
        return Sd2(da, sa, 0x6C, {0x01, type, var, i1, i2, i3});
    return Sd2(da, sa, 0x6C, {0x01, type, var, i1});
}

inline Bytes WriteRequest(std::uint8_t da, std::uint8_t sa, std::uint8_t type, std::uint8_t var,
                          std::uint8_t i1, std::uint8_t i2, std::uint8_t i3, std::uint32_t value) {
    Bytes data{0x02, type, var, i1};
    if (type & 0x10) {
        data.push_back(i2);
        data.push_back(i3);
    }
    const int width = (type & 0x0F) == 0 ? 1 : ((type & 0x0F) == 1 ? 2 : 4);
    for (int i = 0; i < width; ++i)
        data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return Sd2(da, sa, 0x63, data);
}

inline std::uint32_t Bits(float f) {
    std::uint32_t u = 0;
    std::memcpy(&u, &f, 4);
    return u;
}

inline float Float(std::uint32_t u) {
    float f = 0;
    std::memcpy(&f, &u, 4);
    return f;
}

inline std::uint32_t Le(const Bytes& b, std::size_t at, int width) {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= std::uint32_t{b.at(at + static_cast<std::size_t>(i))} << (8 * i);
    return v;
}

// A bus and the time line it runs on.
struct Line {
    vexa04::SimulatedBus bus;
    std::int64_t nowUs = 0;
    std::int32_t baud = 9600;
    std::vector<rk50::TimedByte> last; // the timed bytes of the last exchange

    explicit Line(vexa04::BusOptions o = {}) : bus(o) { bus.advanceTo(0); }

    // Sends a request from the current time on and returns the reply bytes; the clock moves
    // on past the reply.
    Bytes exchange(const Bytes& request) {
        last.clear();
        // The request takes its time on the line: it must not overlap the last reply.
        nowUs += rk50::WireTimeUs(request.size(), baud);
        bus.receive(request.data(), request.size(), nowUs, baud, last);
        Bytes out;
        for (const auto& b : last) {
            out.push_back(b.value);
            nowUs = std::max(nowUs, b.atUs);
        }
        nowUs += 1000;
        return out;
    }
    void advanceSeconds(double s) {
        nowUs += static_cast<std::int64_t>(s * 1e6);
        bus.advanceTo(nowUs);
    }
};

inline vexa04::StationConfig Station(std::uint8_t address, bool history = true) {
    vexa04::StationConfig c;
    c.address = address;
    c.history = history;
    return c;
}

} // namespace simtest
