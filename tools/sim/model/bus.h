#pragma once
// A line with one or several simulated regulators on it, seen from the PC as a BusPeer.
#include "buslink/bus_peer.h"
#include "buslink/serial_backend.h"
#include "model/station.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vexa04 {

struct BusOptions {
    // Reply bytes take their transmission time at the line's rate (11 bits a byte); off,
    // a whole reply arrives at once after the turnaround.
    bool wireTime = true;
    // Pause between the end of a request and the first bit of the reply.
    std::int64_t turnaroundUs = 1000;
};

// Transmission time of n bytes at `baudRate` (11 bits each), as the PC's line counts it.
using rk50::WireTimeUs;

class SimulatedBus : public rk50::BusPeer {
public:
    explicit SimulatedBus(BusOptions options = {});

    // Adds a station; several may share a line, each at its own address.
    Vexa04Station& addStation(StationConfig config);
    // The station that answers at `address` (the first one added, should two share it), or
    // null.
    Vexa04Station* station(std::uint8_t address);
    std::size_t stationCount() const { return stations_.size(); }
    Vexa04Station& stationAt(std::size_t i) { return *stations_.at(i); }

    BusOptions& options() { return options_; }

    // Runs every station's clock up to `us`. The first call (or the first telegram) sets the
    // line's time; stations added afterwards start on it.
    void advanceTo(std::int64_t us);

    // Bytes from the PC; `atUs` is the arrival of the last of them. Complete telegrams are
    // answered by the addressed station, its reply bytes stamped with their arrival times.
    void receive(const std::uint8_t* data, std::size_t n, std::int64_t atUs, std::int32_t baudRate,
                 std::vector<rk50::TimedByte>& reply) override;

    // What the assembler did, for tests: complete telegrams framed, bytes thrown away while
    // looking for a start delimiter, incomplete telegrams dropped after a pause.
    std::size_t telegramsFramed() const { return telegrams_; }
    std::size_t bytesDiscarded() const { return discarded_; }
    std::size_t fragmentsDropped() const { return fragments_; }

private:
    void dispatch(const std::vector<std::uint8_t>& telegram, std::int64_t atUs,
                  std::int32_t baudRate, std::vector<rk50::TimedByte>& reply);

    BusOptions options_;
    std::vector<std::unique_ptr<Vexa04Station>> stations_;
    std::vector<std::uint8_t> pending_;
    bool anyReceived_ = false;
    bool clockKnown_ = false;
    std::int64_t nowUs_ = 0;
    std::int64_t lastByteUs_ = 0;
    std::int64_t lineFreeUs_ = 0; // when the last reply's last byte has been sent
    std::size_t telegrams_ = 0;
    std::size_t discarded_ = 0;
    std::size_t fragments_ = 0;
};

} // namespace vexa04
