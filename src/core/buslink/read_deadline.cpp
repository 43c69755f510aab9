/*
 * Turns the fixed read time-outs into microsecond deadlines for a read of n bytes. For both the
 * total and the gap it keeps the longer of two values: the fixed rule, or the time the characters
 * need on the wire.
 */
#include "serial_backend.h"

#include <algorithm>

namespace rk50 {

namespace {

constexpr std::int64_t kBitsPerChar = 11; // start, 8 data, parity, stop

} // namespace

// A rate that makes no sense gives 0, so the caller keeps the fixed rule.
std::int64_t WireTimeUs(std::size_t n, std::int32_t baudRate) {
    if (baudRate <= 0)
        return 0;
    const std::int64_t bits = static_cast<std::int64_t>(n) * kBitsPerChar;
    const std::int64_t rate = baudRate;
    // Rounded up: one character at 9600 baud takes 11,000,000 / 9600 = 1145.8, so 1146 µs.
    return (bits * 1'000'000 + rate - 1) / rate;
}

std::int64_t CharTimeUs(std::int32_t baudRate) {
    return WireTimeUs(1, baudRate);
}

ReadDeadline ComputeReadDeadline(const Timeouts& t, std::size_t n, std::int32_t baudRate) {
    const std::int64_t constantUs = static_cast<std::int64_t>(t.readTotalConstant) * 1000;
    const std::int64_t fixedTotalUs =
        static_cast<std::int64_t>(t.readTotalMultiplier) * static_cast<std::int64_t>(n) * 1000 +
        constantUs;
    const std::int64_t wireTotalUs = WireTimeUs(n, baudRate) + constantUs;

    const std::int64_t fixedGapUs = static_cast<std::int64_t>(t.readInterval) * 1000;
    // At 110 baud a character takes 100,000 µs, so this 200,000 µs gap overrides the fixed 100 ms.
    const std::int64_t wireGapUs = 2 * CharTimeUs(baudRate);

    return ReadDeadline{std::max(fixedTotalUs, wireTotalUs), std::max(fixedGapUs, wireGapUs)};
}

} // namespace rk50
