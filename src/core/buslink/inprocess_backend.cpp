/*
 * Simulates serial ports in memory, driven by a shared Clock. InProcessPorts keeps one Device
 * record per name: its peer, plug and open state, fault switches, last applied settings and
 * time-outs, the log of writes, and a queue of timestamped bytes heading to the PC.
 * InProcessBackend is a handle onto one Device, held by name plus the generation seen at open. A
 * write logs the bytes, advances the clock by their wire time and hands them to the peer, which
 * queues its answer; read and awaitQuiet then consume that queue against deadlines and sleep the
 * clock to where a real port would have returned. Until create succeeds, every other call fails or
 * does nothing.
 */
#include "inprocess_backend.h"

#include <algorithm>
#include <stdexcept>

namespace rk50 {

namespace {

// Wire time is n characters times the per-character time CharTimeUs gives for the rate.
std::int64_t WireUs(std::size_t n, std::int32_t baudRate) {
    return static_cast<std::int64_t>(n) * CharTimeUs(baudRate);
}

} // namespace

// ---- InProcessPorts ----

void InProcessPorts::addDevice(const std::string& name, BusPeer& peer) {
    // operator[] either makes a fresh plugged, closed device or reuses the existing one; only the
    // peer changes, and any peer handed over earlier is released.
    Device& d = devices_[name];
    d.peer = &peer;
    d.owned.reset();
}

void InProcessPorts::addDevice(const std::string& name, std::shared_ptr<BusPeer> peer) {
    Device& d = devices_[name];
    // The raw pointer is taken before the move, because the move leaves `peer` empty.
    d.peer = peer.get();
    d.owned = std::move(peer);
}

void InProcessPorts::unplug(const std::string& name) {
    if (Device* d = find(name)) {
        d->plugged = false;
        d->open = false;
        // A handle that opened before the bump no longer matches, so its live() returns null from
        // now on, even after plugBack; bytes still in flight are dropped.
        d->generation++;
        d->incoming.clear();
    }
}

void InProcessPorts::plugBack(const std::string& name) {
    if (Device* d = find(name))
        d->plugged = true;
}

// An unknown name throws here, while unplug, plugBack and clearWritten ignore it.
InProcessPorts::Faults& InProcessPorts::faults(const std::string& name) {
    Device* d = find(name);
    if (d == nullptr)
        throw std::out_of_range("no in-process device " + name);
    return d->faults;
}

bool InProcessPorts::isOpen(const std::string& name) const {
    return get(name).open;
}

int InProcessPorts::openCount(const std::string& name) const {
    return get(name).openCount;
}

const std::vector<std::vector<std::uint8_t>>&
InProcessPorts::written(const std::string& name) const {
    return get(name).written;
}

void InProcessPorts::clearWritten(const std::string& name) {
    if (Device* d = find(name))
        d->written.clear();
}

LineSettings InProcessPorts::lineSettings(const std::string& name) const {
    return get(name).settings;
}

Timeouts InProcessPorts::timeouts(const std::string& name) const {
    return get(name).timeouts;
}

std::size_t InProcessPorts::pendingBytes(const std::string& name) const {
    return get(name).incoming.size();
}

InProcessPorts::Device* InProcessPorts::find(const std::string& name) {
    auto it = devices_.find(name);
    return it == devices_.end() ? nullptr : &it->second;
}

const InProcessPorts::Device& InProcessPorts::get(const std::string& name) const {
    auto it = devices_.find(name);
    if (it == devices_.end())
        throw std::out_of_range("no in-process device " + name);
    return it->second;
}

// ---- InProcessBackend ----

InProcessPorts::Device* InProcessBackend::live() {
    // Null when the handle was never opened or has been closed, when the device is unplugged, or
    // when it was unplugged since this handle opened it.
    if (name_.empty())
        return nullptr;
    InProcessPorts::Device* d = ports_->find(name_);
    if (d == nullptr || !d->plugged || d->generation != generation_)
        return nullptr;
    return d;
}

bool InProcessBackend::create(const std::string& name) {
    // Closing first lets a handle be reopened on another name without keeping its old device
    // marked open.
    close();
    InProcessPorts::Device* d = ports_->find(name);
    // Only one handle may hold a device at a time, and a device without a peer cannot be opened.
    if (d == nullptr || !d->plugged || d->open || d->peer == nullptr)
        return false;
    d->open = true;
    d->openCount++;
    // Nothing sent to a closed port is kept for the next user.
    d->incoming.clear();
    name_ = name;
    generation_ = d->generation;
    // Quiet for the first awaitQuiet is counted from the moment of opening.
    lastHeardUs_ = ports_->clock().nowUs();
    return true;
}

// The sizes play no part; only liveness and the fault switch decide.
bool InProcessBackend::setupQueues(std::size_t, std::size_t) {
    InProcessPorts::Device* d = live();
    return d != nullptr && !d->faults.setupQueues;
}

bool InProcessBackend::setTimeouts(const Timeouts& t) {
    InProcessPorts::Device* d = live();
    if (d == nullptr || d->faults.setTimeouts)
        return false;
    d->timeouts = t;
    return true;
}

bool InProcessBackend::getLineSettings(LineSettings& s) {
    InProcessPorts::Device* d = live();
    if (d == nullptr || d->faults.getLineSettings)
        return false;
    s = d->settings;
    return true;
}

bool InProcessBackend::setLineSettings(const LineSettings& s) {
    InProcessPorts::Device* d = live();
    // A rate of zero or below is refused, and the stored settings stay as they were.
    if (d == nullptr || d->faults.setLineSettings || s.baudRate <= 0)
        return false;
    d->settings = s;
    return true;
}

void InProcessBackend::purge(bool receive, bool) {
    // Writes finish before they return, so only the receive side has anything to drop: the
    // bytes that have arrived. Those still on the wire come in later.
    InProcessPorts::Device* d = live();
    if (d == nullptr || !receive)
        return;
    const std::int64_t now = ports_->clock().nowUs();
    // Example: queued bytes due at 100, 200 and 5000 µs with now at 1000 µs; the first two are
    // dropped and the one at 5000 µs stays, because it is still on the wire.
    std::erase_if(d->incoming, [now](const TimedByte& b) { return b.atUs <= now; });
}

bool InProcessBackend::write(const std::uint8_t* data, std::size_t n, std::size_t& written) {
    written = 0;
    InProcessPorts::Device* d = live();
    if (d == nullptr || d->faults.write)
        return false;
    d->written.emplace_back(data, data + n);
    Clock& clock = ports_->clock();
    // The clock moves past the transmission before the peer sees the request, so the peer times
    // its answer from the end of the request.
    clock.sleepUs(WireUs(n, d->settings.baudRate));
    written = n;
    d->peer->receive(data, n, clock.nowUs(), d->settings.baudRate, d->incoming);
    // A peer may answer before something it sent earlier is due.
    std::stable_sort(d->incoming.begin(), d->incoming.end(),
                     [](const TimedByte& a, const TimedByte& b) { return a.atUs < b.atUs; });
    return true;
}

bool InProcessBackend::read(std::uint8_t* buf, std::size_t n, std::size_t& received) {
    received = 0;
    InProcessPorts::Device* d = live();
    if (d == nullptr || d->faults.read)
        return false;
    Clock& clock = ports_->clock();
    const std::int64_t start = clock.nowUs();
    const ReadDeadline dl = ComputeReadDeadline(d->timeouts, n, d->settings.baudRate);
    const std::int64_t end = start + dl.totalUs;

    // Walk the bytes in arrival order; a byte already waiting counts as arriving at once.
    std::int64_t last = start;
    std::size_t taken = 0;
    while (received < n && taken < d->incoming.size()) {
        // Taking the max with `last` makes a byte that was due before the read started count as
        // arriving at the start, and keeps arrival times from going backwards.
        const std::int64_t at = std::max(d->incoming[taken].atUs, last);
        if (at > end || (received > 0 && at - last > dl.gapUs))
            break;
        buf[received++] = d->incoming[taken++].value;
        last = at;
    }
    d->incoming.erase(d->incoming.begin(),
                      d->incoming.begin() + static_cast<std::ptrdiff_t>(taken));
    // A full read returns at its last byte, a partial one when the gap runs out (never later than
    // the total deadline), and an empty one at the total deadline.
    std::int64_t endsAt = end;
    if (received == n)
        endsAt = last;
    else if (received > 0)
        endsAt = std::min(end, last + dl.gapUs);
    // A reply cut short may still be coming: the quiet after it counts from the read's end.
    if (received > 0)
        lastHeardUs_ = std::max(lastHeardUs_, endsAt);
    // The clock is put where the read would have returned, so callers see real elapsed time.
    clock.sleepUs(endsAt - clock.nowUs());
    return true;
}

bool InProcessBackend::awaitQuiet(std::int64_t quietUs, std::int64_t limitUs) {
    InProcessPorts::Device* d = live();
    if (d == nullptr)
        return false;
    // A port whose reads fail hears nothing; the read after the request reports it.
    if (d->faults.read)
        return true;
    Clock& clock = ports_->clock();
    // A negative limit is treated as zero.
    const std::int64_t end = clock.nowUs() + std::max<std::int64_t>(0, limitUs);
    std::size_t taken = 0;
    // Each byte that comes before the quiet time is over starts it again.
    while (taken < d->incoming.size()) {
        const std::int64_t at = d->incoming[taken].atUs;
        if (at >= lastHeardUs_ + quietUs || at > end)
            break;
        lastHeardUs_ = std::max(lastHeardUs_, at);
        ++taken;
    }
    d->incoming.erase(d->incoming.begin(),
                      d->incoming.begin() + static_cast<std::ptrdiff_t>(taken));
    // The bytes heard during the wait are discarded. The clock ends at the close of the quiet time
    // or at the limit, whichever comes first.
    clock.sleepUs(std::min(lastHeardUs_ + quietUs, end) - clock.nowUs());
    return true;
}

void InProcessBackend::close() {
    if (name_.empty())
        return;
    // After an unplug the device is already closed and its queue already cleared, so only a live
    // device is touched.
    if (InProcessPorts::Device* d = live()) {
        d->open = false;
        d->incoming.clear();
    }
    // Clearing the name makes isOpen false and makes live() return null.
    name_.clear();
}

} // namespace rk50
