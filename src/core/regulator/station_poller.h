#pragma once
// Reading a list of stations in turn: the measurements of one station per call, with each
// station's state, counts and last good values. The line overview window and rk50-exporter
// read the line through it; it never opens the port, never waits and never owns the link.
#include "buslink/clock.h"
#include "buslink/link.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rk50 {

// Failed reads in a row from which a station shows its error state, as the main window does.
constexpr std::uint32_t kFailuresForErrorState = 7;

// The highest station address a list may hold.
constexpr std::uint8_t kHighestStation = 127;

enum class StationState : std::uint8_t {
    NotRead,      // no read accepted yet, and fewer than seven failed
    Answering,    // the last read was accepted, or fewer than seven failed in a row since
    Error,        // seven or more failed in a row, the last one with a reply that was rejected
    NotAnswering, // seven or more failed in a row, the last one without a byte
    BadChecksum,  // seven or more failed in a row, the last reply whole but its checksum wrong
};

struct StationReading {
    std::uint8_t address = 0;
    StationState state = StationState::NotRead;
    std::uint64_t good = 0;
    std::uint64_t failed = 0;
    std::uint32_t failuresInRow = 0;        // failed reads since the last accepted one
    ExchangeResult last;                    // how the last exchange ended
    MeasurementSnapshot values{};           // the last accepted values
    bool haveValues = false;                // values hold an accepted read
    std::optional<std::int64_t> lastGoodMs; // the caller's wall time of the last accepted read
    std::int64_t lastExchangeUs = 0;        // how long the last exchange took

    // The values are shown only while the station is not in its error state.
    bool showsValues() const { return haveValues && state == StationState::Answering; }
};

class StationPoller {
public:
    // A new list keeps the readings of the stations that stay on it.
    void setStations(const std::vector<std::uint8_t>& stations);
    std::vector<std::uint8_t> stations() const;
    const std::vector<StationReading>& readings() const { return readings_; }
    const StationReading* find(std::uint8_t address) const;

    // The index in readings() that the next read goes to; 0 for an empty list.
    std::size_t nextIndex() const { return next_; }
    // The station the next read goes to; empty for an empty list.
    std::optional<std::uint8_t> nextStation() const;

    // Reads the next station's measurements over the open line and moves on to the following
    // one. The link's destination address is put back afterwards, so the main window's station
    // stays the one the port settings chose. The reply's checksum is judged, so that a station
    // whose replies are garbled shows as such. `clock` times the exchange, `wallMs` is the wall
    // time stored as the last good read.
    // Returns the reading updated; null for an empty list.
    const StationReading* readNext(Link& link, Clock& clock, std::int64_t wallMs);
    // The next station's turn passes without a telegram: another reader has it (the main
    // window's poll reads the main station).
    void skipNext();
    // A read of a listed station made by another reader over the same link, counted as this
    // poller's own: `accepted` as that reader judged it, the link holding its outcome and
    // values. Returns the reading updated; null when the station is not on the list.
    const StationReading* takeReading(std::uint8_t address, bool accepted, const Link& link,
                                      std::int64_t wallMs);

    // How long a reading of the next station may keep the line at this rate, microseconds: for
    // a station that answered last time the wire time of the request and the reply and a
    // margin; for one that did not, the whole read time-out.
    std::int64_t budgetUs(std::int32_t baudRate) const;

    // A round in which the line could not be used at all (the device is gone): a failed read of
    // every station, for the reason given.
    void countFailedRound(const ExchangeResult& why);

private:
    static void countFailure(StationReading& r);
    static void record(StationReading& r, bool accepted, const Link& link, std::int64_t wallMs);

    std::vector<StationReading> readings_;
    std::size_t next_ = 0;
};

// The time a measurement read takes on the wire at this rate: request and reply, microseconds.
std::int64_t MeasurementWireTimeUs(std::int32_t baudRate);
// The longest a measurement read can take when the station does not answer, microseconds.
std::int64_t MeasurementWorstCaseUs(std::int32_t baudRate);

// "1,3,5-9": addresses 0..127, single or as ranges, comma separated, blanks allowed around
// them. Sorted, each once. Empty when the text is no such list.
std::optional<std::vector<std::uint8_t>> ParseStationList(std::string_view text);
// The list in the shortest form ParseStationList reads back ("1,3,5-9").
std::string FormatStationList(const std::vector<std::uint8_t>& stations);

// The state in Czech, as the overview shows it: "odpovídá", "chyba", "neodpovídá",
// "chybný součet", "".
const char* StationStateText(StationState state);

} // namespace rk50
