/*
 * Polls a list of bus stations in turn for their measurements and keeps one StationReading per
 * address. readings_ holds the stations in the order they were set, without duplicates, and next_
 * indexes the next one to poll, wrapping round. readNext reads that station itself, while
 * takeReading and countFailedRound record exchanges made or failed elsewhere. All three go through
 * record and countFailure, which keep the counters and the displayed state. budgetUs plans the
 * time the next read may take, and the free functions parse and format the station list text.
 */
#include "regulator/station_poller.h"

#include "buslink/frame.h"
#include "buslink/serial_backend.h"
#include "buslink/services.h"
#include "text/numfmt.h"

#include <algorithm>
#include <limits>

namespace rk50 {

namespace {

constexpr std::size_t kMeasurementRequestBytes = 10;
constexpr std::size_t kMeasurementReplyBytes = 54;
// Room for the port's open and close, the purge and the pauses the link keeps around an
// exchange: a read of an answering station is planned with this much beside its wire time.
constexpr std::int64_t kAnsweringMarginUs = 30'000;
// The same for a station that may stay silent, beside the whole read time-out.
constexpr std::int64_t kSilentMarginUs = 60'000;

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Up to three digits: "00001" is no address a person writes.
std::optional<int> Address(std::string_view s) {
    s = Trimmed(s);
    // The length is checked after trimming, so spaces around the digits are allowed but a fourth
    // digit is not.
    if (s.size() > 3)
        return std::nullopt;
    // Values outside 0..kHighestStation are refused as well.
    const std::optional<long long> v = ParseBoundedInteger(s, 0, kHighestStation);
    if (!v)
        return std::nullopt;
    return static_cast<int>(*v);
}

} // namespace

// Duplicates keep their first place; an address already polled keeps its counters and values,
// while a new one starts blank.
void StationPoller::setStations(const std::vector<std::uint8_t>& stations) {
    std::vector<StationReading> kept;
    kept.reserve(stations.size());
    for (const std::uint8_t a : stations) {
        if (std::any_of(kept.begin(), kept.end(), [a](const auto& r) { return r.address == a; }))
            continue;
        const StationReading* old = find(a);
        StationReading r = old ? *old : StationReading{};
        r.address = a;
        kept.push_back(r);
    }
    // Carry on with the station that was next, or the one after its place.
    const std::optional<std::uint8_t> wasNext = nextStation();
    // Pointers returned by find, readNext or takeReading point into the old vector and are no
    // longer valid after this.
    readings_ = std::move(kept);
    next_ = 0;
    // next_ goes to the first station in the new order whose address is at least the old next one,
    // or to 0 when there is none: with 7 next and the new list 3, 9, 12, polling goes on with 9.
    if (wasNext) {
        for (std::size_t i = 0; i < readings_.size(); ++i) {
            if (readings_[i].address >= *wasNext) {
                next_ = i;
                break;
            }
        }
    }
}

std::vector<std::uint8_t> StationPoller::stations() const {
    std::vector<std::uint8_t> out;
    out.reserve(readings_.size());
    for (const auto& r : readings_)
        out.push_back(r.address);
    return out;
}

const StationReading* StationPoller::find(std::uint8_t address) const {
    for (const auto& r : readings_)
        if (r.address == address)
            return &r;
    return nullptr;
}

std::optional<std::uint8_t> StationPoller::nextStation() const {
    if (readings_.empty())
        return std::nullopt;
    return readings_[next_].address;
}

const StationReading* StationPoller::readNext(Link& link, Clock& clock, std::int64_t wallMs) {
    if (readings_.empty())
        return nullptr;
    StationReading& r = readings_[next_];
    // next_ moves on before the exchange, so a station that fails or throws does not hold up the
    // round.
    next_ = (next_ + 1) % readings_.size();

    const std::uint8_t mainStation = GetDestinationAddress(link);
    // The link's destination goes back on every way out, a port error included.
    struct Restore {
        Link& link;
        std::uint8_t address;
        bool judgeChecksums;
        ~Restore() {
            SetDestinationAddress(link, address);
            link.judgeChecksums = judgeChecksums;
        }
    } restore{link, mainStation, link.judgeChecksums};
    // Checksums are always judged during a poll, whatever the link had set; Restore puts the
    // earlier setting back afterwards.
    link.judgeChecksums = true;
    SetDestinationAddress(link, r.address);
    // lastExchangeUs covers the whole ReadMeasurements call, timed with the caller's clock.
    const std::int64_t startUs = clock.nowUs();
    const bool ok = ReadMeasurements(link);
    r.lastExchangeUs = clock.nowUs() - startUs;
    record(r, ok, link, wallMs);
    return &r;
}

void StationPoller::skipNext() {
    if (!readings_.empty())
        next_ = (next_ + 1) % readings_.size();
}

// Records a reading taken outside readNext; an address not in the list is ignored and yields
// nullptr.
const StationReading* StationPoller::takeReading(std::uint8_t address, bool accepted,
                                                 const Link& link, std::int64_t wallMs) {
    for (StationReading& r : readings_)
        if (r.address == address) {
            record(r, accepted, link, wallMs);
            return &r;
        }
    return nullptr;
}

void StationPoller::record(StationReading& r, bool accepted, const Link& link,
                           std::int64_t wallMs) {
    // The last exchange is kept whether or not it was accepted, because countFailure judges the
    // error state from its verdict.
    r.last = link.lastExchange;
    if (accepted) {
        ++r.good;
        r.failuresInRow = 0;
        r.values = link.snapshot;
        // Values are replaced only on success; after a failure the last good values stay, and
        // haveValues stays true.
        r.haveValues = true;
        r.lastGoodMs = wallMs;
        r.state = StationState::Answering;
    } else {
        countFailure(r);
    }
}

// A round that failed as a whole charges every station once, with the same reason.
void StationPoller::countFailedRound(const ExchangeResult& why) {
    for (StationReading& r : readings_) {
        r.last = why;
        countFailure(r);
    }
}

void StationPoller::countFailure(StationReading& r) {
    ++r.failed;
    // The count saturates, so a station that stays silent very long never wraps back to zero.
    if (r.failuresInRow < std::numeric_limits<std::uint32_t>::max())
        ++r.failuresInRow;
    // Below kFailuresForErrorState failures in a row the state is left as it was, so an answering
    // station outlasts isolated errors.
    if (r.failuresInRow < kFailuresForErrorState)
        return;
    switch (r.last.verdict) {
    case ReplyVerdict::NoReply:
        r.state = StationState::NotAnswering;
        break;
    case ReplyVerdict::Checksum:
        r.state = StationState::BadChecksum;
        break;
    default:
        r.state = StationState::Error;
        break;
    }
}

std::int64_t StationPoller::budgetUs(std::int32_t baudRate) const {
    if (readings_.empty())
        return 0;
    const StationReading& r = readings_[next_];
    // A station that has answered and has no failure in a row is planned with its wire time plus
    // 30 ms. A new or failing station gets the full read time-out plus 60 ms, since it may stay
    // silent.
    if (r.state != StationState::NotRead && r.failuresInRow == 0)
        return MeasurementWireTimeUs(baudRate) + kAnsweringMarginUs;
    return MeasurementWorstCaseUs(baudRate) + kSilentMarginUs;
}

std::int64_t MeasurementWireTimeUs(std::int32_t baudRate) {
    // The request is 10 bytes and the reply 54, so 64 bytes of wire time in all.
    return WireTimeUs(kMeasurementRequestBytes + kMeasurementReplyBytes, baudRate);
}

std::int64_t MeasurementWorstCaseUs(std::int32_t baudRate) {
    // The request's wire time plus the deadline the link would wait for a 54-byte reply under
    // default Timeouts.
    return WireTimeUs(kMeasurementRequestBytes, baudRate) +
           ComputeReadDeadline(Timeouts{}, kMeasurementReplyBytes, baudRate).totalUs;
}

std::optional<std::vector<std::uint8_t>> ParseStationList(std::string_view text) {
    // Addresses are marked in a table indexed by address, so the result comes out sorted with each
    // address once: "5, 1-3,2" yields 1, 2, 3, 5.
    std::vector<bool> seen(kHighestStation + 1, false);
    if (Trimmed(text).empty())
        return std::nullopt;
    while (true) {
        // Without a comma the rest of the text is the last item; without a dash the item is one
        // address, used as both ends of the range.
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const std::size_t dash = item.find('-');
        const std::optional<int> lo = Address(item.substr(0, dash));
        const std::optional<int> hi =
            dash == std::string_view::npos ? lo : Address(item.substr(dash + 1));
        // One reversed range such as 5-3 rejects the whole list.
        if (!lo || !hi || *hi < *lo)
            return std::nullopt;
        for (int a = *lo; a <= *hi; ++a)
            seen[static_cast<std::size_t>(a)] = true;
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    std::vector<std::uint8_t> out;
    for (int a = 0; a <= kHighestStation; ++a)
        if (seen[static_cast<std::size_t>(a)])
            out.push_back(static_cast<std::uint8_t>(a));
    return out;
}

std::string FormatStationList(const std::vector<std::uint8_t>& stations) {
    // Works on a sorted copy with repeats removed, so neither input order nor duplicates change
    // the text.
    std::vector<std::uint8_t> s = stations;
    std::sort(s.begin(), s.end());
    s.erase(std::unique(s.begin(), s.end()), s.end());
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t j = i;
        // j runs to the end of a run of consecutive addresses: 1, 2, 3, 5, 6, 9 becomes
        // "1-3,5,6,9".
        while (j + 1 < s.size() && s[j + 1] == s[j] + 1)
            ++j;
        if (!out.empty())
            out += ',';
        out += std::to_string(s[i]);
        // Two neighbours read as well listed; three or more as a range.
        if (j == i + 1)
            out += ',' + std::to_string(s[j]);
        else if (j > i + 1)
            out += '-' + std::to_string(s[j]);
        i = j + 1;
    }
    return out;
}

const char* StationStateText(StationState state) {
    switch (state) {
    case StationState::NotRead:
        // A station not yet read shows no state text.
        return "";
    case StationState::Answering:
        return "odpovídá";
    case StationState::Error:
        return "chyba";
    case StationState::NotAnswering:
        return "neodpovídá";
    case StationState::BadChecksum:
        return "chybný součet";
    }
    return "";
}

} // namespace rk50
