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
        stations_.back()->advanceTo(nowUs_ * std::max(1, options_.speed));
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
        s->advanceTo(us * std::max(1, options_.speed));
}

void SimulatedBus::receive(const std::uint8_t* data, std::size_t n, std::int64_t atUs,
                           std::int32_t baudRate, std::vector<rk50::TimedByte>& reply) {
    if (n == 0)
        return;
    const std::int64_t firstUs =
        atUs - (options_.wireTime && options_.requestWireTime ? WireTimeUs(n - 1, baudRate)
                                                              : std::int64_t{0});
    if (!pending_.empty() && anyReceived_ && firstUs - lastByteUs_ > PauseUs(baudRate)) {
        pending_.clear();
        garbled_ = 0;
        ++fragments_;
    }
    anyReceived_ = true;
    lastByteUs_ = atUs;
    pending_.insert(pending_.end(), data, data + n);
    // Two drivers on the line at once: what the stations hear of it is noise.
    if (busy(firstUs, atUs))
        garbled_ = pending_.size();
    advanceTo(atUs);
    std::erase_if(sending_, [atUs](const auto& t) { return t.second < atUs; });
    std::erase_if(babble_, [atUs](const auto& t) { return t.second < atUs; });

    for (;;) {
        // Hunt for a start delimiter.
        auto start = std::find_if(pending_.begin(), pending_.end(), [](std::uint8_t b) {
            return b == rk50::kSd1 || b == rk50::kSd2;
        });
        const auto skipped = static_cast<std::size_t>(start - pending_.begin());
        discarded_ += skipped;
        garbled_ -= std::min(garbled_, skipped);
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
                garbled_ -= std::min<std::size_t>(garbled_, 1);
                ++discarded_;
                continue;
            }
            length = std::size_t{le} + 6;
        }
        if (pending_.size() < length)
            return;
        if (pending_[length - 1] != rk50::kEd) {
            pending_.erase(pending_.begin());
            garbled_ -= std::min<std::size_t>(garbled_, 1);
            ++discarded_;
            continue;
        }
        std::vector<std::uint8_t> telegram(pending_.begin(),
                                           pending_.begin() + static_cast<std::ptrdiff_t>(length));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length));
        const bool collided = garbled_ > 0;
        garbled_ -= std::min(garbled_, length);
        if (collided) {
            ++collisions_;
            continue;
        }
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
    // Half duplex: a reply starts only once no other station is sending. A gap reply's station
    // lets go of the line during its pause and takes it again for the tail, as a stalled
    // transmitter does; the babble goes on straight after the reply.
    const std::int64_t start = freeFrom(atUs + options_.turnaroundUs);
    const std::int64_t charUs = rk50::CharTimeUs(baudRate);
    std::int64_t t = start;
    std::int64_t partStart = start;
    std::size_t partFirst = reply.size();
    auto endPart = [&] {
        if (options_.wholeParts)
            for (std::size_t k = partFirst; k < reply.size(); ++k)
                reply[k].atUs = t;
        partFirst = reply.size();
    };
    for (std::size_t i = 0; i < plan.bytes.size(); ++i) {
        if (plan.gapBeforeIndex != 0 && i == plan.gapBeforeIndex) {
            endPart();
            occupy(partStart, t);
            partStart = t + plan.gapUs;
        }
        const std::int64_t gap =
            plan.gapBeforeIndex != 0 && i >= plan.gapBeforeIndex ? plan.gapUs : 0;
        t = start + gap + (options_.wireTime ? WireTimeUs(i + 1, baudRate) : std::int64_t{0});
        reply.push_back({plan.bytes[i], t});
    }
    endPart();
    // Talking on takes its time whatever the wire time: that is the fault.
    const std::int64_t replyEnd = t;
    for (std::int64_t end = t + plan.babbleUs; plan.babbleUs > 0 && t + charUs <= end;) {
        t += charUs;
        reply.push_back({kBabbleByte, t});
    }
    if (t > replyEnd)
        babble_.emplace_back(replyEnd + charUs, t);
    occupy(partStart, t);
}

std::optional<std::pair<std::int64_t, std::int64_t>>
SimulatedBus::babbleAt(std::int64_t atUs) const {
    for (const auto& b : babble_)
        if (b.first <= atUs && atUs <= b.second)
            return b;
    return std::nullopt;
}

std::int64_t SimulatedBus::stopBabble(std::int64_t atUs, std::int64_t stopUs) {
    for (auto b = babble_.begin(); b != babble_.end(); ++b) {
        if (b->first > atUs || atUs > b->second)
            continue;
        const std::int64_t end = b->second;
        for (auto& s : sending_)
            if (s.second == end)
                s.second = std::max(s.first, stopUs);
        babble_.erase(b);
        return end;
    }
    return -1;
}

bool SimulatedBus::busy(std::int64_t fromUs, std::int64_t toUs) const {
    return std::any_of(sending_.begin(), sending_.end(),
                       [&](const auto& s) { return s.first <= toUs && fromUs < s.second; });
}

std::int64_t SimulatedBus::freeFrom(std::int64_t us) const {
    for (bool moved = true; moved;) {
        moved = false;
        for (const auto& s : sending_) {
            if (s.first <= us && us < s.second) {
                us = s.second;
                moved = true;
            }
        }
    }
    return us;
}

void SimulatedBus::occupy(std::int64_t fromUs, std::int64_t toUs) {
    sending_.emplace_back(fromUs, toUs);
}

} // namespace vexa04
