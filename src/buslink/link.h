#pragma once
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
    std::size_t rxCount = 0; // bytes the last read delivered
    MeasurementSnapshot snapshot{};
    IdentificationBlock ident{};
};

} // namespace rk50
