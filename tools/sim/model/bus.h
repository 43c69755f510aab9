#pragma once
// A line with one or several simulated regulators on it, seen from the PC as a BusPeer.
#include "buslink/bus_peer.h"
#include "buslink/serial_backend.h"
#include "model/station.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vexa04 {

struct BusOptions {
    // Reply bytes take their transmission time at the line's rate (11 bits a byte); off,
    // a whole reply arrives at once after the turnaround.
    bool wireTime = true;
    // Pause between the end of a request and the first bit of the reply.
    std::int64_t turnaroundUs = 1000;
    // Whether a request took its transmission time before `receive` saw its last byte (a
    // line on a clock); a pseudo-terminal passes it at once.
    bool requestWireTime = true;
    // Each part of a reply (the whole of it, or either side of a gap) stamped with the time of
    // its last byte: a pseudo-terminal delivers what is written at once, and a part written in
    // one piece cannot be torn by the simulator waking late. The babble stays byte by byte.
    bool wholeParts = false;
    // The stations' clocks (control loops, processes, record interval) run this many times
    // faster than the line's; the wire timing does not change.
    int speed = 1;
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
    // The line is half duplex: a telegram that was on the line while a station was sending
    // collided with it and is answered by nobody, and a reply starts only once the line is
    // free. The stamps come in order within one call; a later call may stamp earlier times
    // (the tail of a gap reply is still to come), so the caller keeps its queue in order.
    void receive(const std::uint8_t* data, std::size_t n, std::int64_t atUs, std::int32_t baudRate,
                 std::vector<rk50::TimedByte>& reply) override;

    // What the assembler did, for tests: complete telegrams framed, bytes thrown away while
    // looking for a start delimiter, incomplete telegrams dropped after a pause.
    std::size_t telegramsFramed() const { return telegrams_; }
    std::size_t bytesDiscarded() const { return discarded_; }
    std::size_t fragmentsDropped() const { return fragments_; }
    // Telegrams lost because a station was sending while they were on the line.
    std::size_t collisions() const { return collisions_; }

    // A babbling station's talk that goes on at `atUs`: [first, last] byte times, or null.
    std::optional<std::pair<std::int64_t, std::int64_t>> babbleAt(std::int64_t atUs) const;
    // That talk really stopped at `stopUs` (its sender could not keep it going): the line is
    // free from then on. Returns the end it was to have, or -1 when no babble goes on at `atUs`.
    std::int64_t stopBabble(std::int64_t atUs, std::int64_t stopUs);

private:
    void dispatch(const std::vector<std::uint8_t>& telegram, std::int64_t atUs,
                  std::int32_t baudRate, std::vector<rk50::TimedByte>& reply);
    // Whether a station is sending at some time in [fromUs, toUs].
    bool busy(std::int64_t fromUs, std::int64_t toUs) const;
    // The first moment from `us` on at which no station is sending.
    std::int64_t freeFrom(std::int64_t us) const;
    // Puts one transmission [fromUs, toUs] on the line.
    void occupy(std::int64_t fromUs, std::int64_t toUs);

    BusOptions options_;
    std::vector<std::unique_ptr<Vexa04Station>> stations_;
    std::vector<std::uint8_t> pending_;
    bool anyReceived_ = false;
    bool clockKnown_ = false;
    std::int64_t nowUs_ = 0;
    std::int64_t lastByteUs_ = 0;
    // The stations' transmissions still on the line or to come, first bit to last bit.
    std::vector<std::pair<std::int64_t, std::int64_t>> sending_;
    // Of those, the stretches of babble after a reply: first to last babble byte.
    std::vector<std::pair<std::int64_t, std::int64_t>> babble_;
    // How many of the pending bytes were on the line during a transmission.
    std::size_t garbled_ = 0;
    std::size_t collisions_ = 0;
    std::size_t telegrams_ = 0;
    std::size_t discarded_ = 0;
    std::size_t fragments_ = 0;
};

} // namespace vexa04
