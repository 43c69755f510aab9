#include "model/bus.h"

#include "buslink/frame.h"

#include <algorithm>

namespace vexa04 {

namespace {

// A pause this long inside a request means the PC gave up on it: what was gathered so far
// is dropped. As the PC's own gap limit: 100 ms, or two characters at the slowest rates.
std::int64_t PauseUs(std::int32_t baudRate) {
    return rk50::ComputeReadDeadline(rk50::Timeouts{}, 0, baudRate).gapUs;
}

} // namespace

SimulatedBus::SimulatedBus(BusOptions options) : options_(options) {}

Vexa04Station& SimulatedBus::addStation(StationConfig config) {
    stations_.push_back(std::make_unique<Vexa04Station>(std::move(config)));
    if (clockKnown_) // a station joining a running line starts on the line's time
        stations_.back()->advanceTo(nowUs_);
    return *stations_.back();
}

Vexa04Station* SimulatedBus::station(std::uint8_t address) {
    for (auto& s : stations_) {
        if (s->address() == address)
            return s.get();
    }
    return nullptr;
}

void SimulatedBus::advanceTo(std::int64_t us) {
    if (!clockKnown_ || us > nowUs_)
        nowUs_ = us;
    clockKnown_ = true;
    for (auto& s : stations_)
        s->advanceTo(us);
}

void SimulatedBus::receive(const std::uint8_t* data, std::size_t n, std::int64_t atUs,
                           std::int32_t baudRate, std::vector<rk50::TimedByte>& reply) {
    if (n == 0)
        return;
    const std::int64_t firstUs =
        atUs - (options_.wireTime ? WireTimeUs(n - 1, baudRate) : std::int64_t{0});
    if (!pending_.empty() && anyReceived_ && firstUs - lastByteUs_ > PauseUs(baudRate)) {
        pending_.clear();
        ++fragments_;
    }
    anyReceived_ = true;
    lastByteUs_ = atUs;
    pending_.insert(pending_.end(), data, data + n);
    advanceTo(atUs);

    for (;;) {
        // Hunt for a start delimiter.
        auto start = std::find_if(pending_.begin(), pending_.end(), [](std::uint8_t b) {
            return b == rk50::kSd1 || b == rk50::kSd2;
        });
        discarded_ += static_cast<std::size_t>(start - pending_.begin());
        pending_.erase(pending_.begin(), start);
        if (pending_.empty())
            return;

        std::size_t length = 0;
        if (pending_[0] == rk50::kSd1) {
            length = 6;
        } else {
            if (pending_.size() < 4)
                return;
            const std::uint8_t le = pending_[1];
            if (le < 3 || pending_[2] != le || pending_[3] != rk50::kSd2) {
                // Not a header after all: resynchronise on the next byte.
                pending_.erase(pending_.begin());
                ++discarded_;
                continue;
            }
            length = std::size_t{le} + 6;
        }
        if (pending_.size() < length)
            return;
        if (pending_[length - 1] != rk50::kEd) {
            pending_.erase(pending_.begin());
            ++discarded_;
            continue;
        }
        std::vector<std::uint8_t> telegram(pending_.begin(),
                                           pending_.begin() + static_cast<std::ptrdiff_t>(length));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length));
        ++telegrams_;
        dispatch(telegram, atUs, baudRate, reply);
    }
}

void SimulatedBus::dispatch(const std::vector<std::uint8_t>& telegram, std::int64_t atUs,
                            std::int32_t baudRate, std::vector<rk50::TimedByte>& reply) {
    const std::uint8_t da = telegram[0] == rk50::kSd1 ? telegram[1] : telegram[4];
    Vexa04Station* s = station(da);
    if (!s)
        return;
    const ReplyPlan plan = s->handle(telegram);
    if (plan.bytes.empty())
        return;
    // Half duplex: a reply starts only after the previous one has left the line.
    const std::int64_t start = std::max(atUs, lineFreeUs_) + options_.turnaroundUs;
    std::int64_t t = start;
    for (std::size_t i = 0; i < plan.bytes.size(); ++i) {
        const std::int64_t gap =
            plan.gapBeforeIndex != 0 && i >= plan.gapBeforeIndex ? kFaultGapUs : 0;
        t = start + gap + (options_.wireTime ? WireTimeUs(i + 1, baudRate) : std::int64_t{0});
        reply.push_back({plan.bytes[i], t});
    }
    lineFreeUs_ = t;
}

} // namespace vexa04
