#pragma once
// The port settings the program offers, and how a stored value outside them reads: the port
// dialog, rk50-cli and the settings checks share these, so a hand-edited store can never set a
// rate or a port the dialog would not (a rate of 1 baud would make every poll wait minutes).
#include <algorithm>
#include <array>

namespace rk50 {

inline constexpr std::array<int, 14> kBaudRates = {
    110, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000, 57600, 115200, 128000, 256000};
inline constexpr int kDefaultBaudRate = 9600;
inline constexpr int kFirstComPort = 1;
inline constexpr int kLastComPort = 8;
inline constexpr int kBusAddresses = 128; // 0..127

constexpr bool IsListedBaudRate(long long rate) {
    return std::find(kBaudRates.begin(), kBaudRates.end(), rate) != kBaudRates.end();
}

// A stored rate that is not one of the listed rates reads as 9600.
constexpr int StoredBaudRate(int stored) {
    return IsListedBaudRate(stored) ? stored : kDefaultBaudRate;
}

// A stored COM number outside 1..8 reads as COM 1.
constexpr int StoredComPort(int stored) {
    return stored >= kFirstComPort && stored <= kLastComPort ? stored : kFirstComPort;
}

// A stored address the bus cannot carry (outside 0..127) reads as 0.
constexpr int StoredBusAddress(int stored) {
    return stored >= 0 && stored < kBusAddresses ? stored : 0;
}

} // namespace rk50
