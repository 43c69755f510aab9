// The simulated regulator fed arbitrary client bytes, in pieces, at changing times and rates:
// the telegram assembler and every station service must stay inside their buffers, and no
// reply may come before its request.
#include "model/bus.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    vexa04::SimulatedBus bus;
    vexa04::StationConfig first;
    first.address = data[0] & 0x7F;
    // A station with history runs its loops for a while first: too slow to build per input.
    first.history = false;
    bus.addStation(first);
    vexa04::StationConfig second;
    second.address = static_cast<std::uint8_t>((first.address + 58) & 0x7F);
    second.firmware = "LX-T-40-01";
    second.history = false;
    bus.addStation(second);

    // Byte 1's upper bits pick the piece size; pauses between pieces vary with the data.
    const std::size_t piece = 1 + ((data[1] >> 1) & 0x3F);
    std::int64_t now = 1'000'000;
    std::vector<rk50::TimedByte> reply;
    for (std::size_t at = 2; at < size; at += piece) {
        const std::size_t n = std::min(piece, size - at);
        now += (data[at] & 0x0F) * 20'000;
        reply.clear();
        bus.receive(data + at, n, now, (data[at] & 0x10) ? 115200 : 9600, reply);
        // No reply byte arrives before the request that asked for it.
        for (const rk50::TimedByte& byte : reply)
            if (byte.atUs < now)
                __builtin_trap();
    }
    return 0;
}
