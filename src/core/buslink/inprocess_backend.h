#pragma once
#include "bus_peer.h"
#include "clock.h"
#include "serial_backend.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rk50 {

// A set of serial devices that live inside the program: each name leads to a BusPeer that
// answers on a clock (normally a VirtualClock), so the time-out rules run exactly and
// instantly. Tests plug and unplug devices, make single port calls fail and look at what was
// written. The clock must outlive the ports.
class InProcessPorts {
public:
    // Port calls that can be made to fail on demand.
    struct Faults {
        bool setupQueues = false;
        bool setTimeouts = false;
        bool getLineSettings = false;
        bool setLineSettings = false;
        bool write = false; // nothing is sent
        bool read = false;  // fails at once; what is queued stays queued
    };

    explicit InProcessPorts(Clock& clock) : clock_(clock) {}

    // A device under `name` answered by `peer`; the caller keeps the peer alive, or hands it
    // over with the second form. Adding a name again replaces its peer.
    void addDevice(const std::string& name, BusPeer& peer);
    void addDevice(const std::string& name, std::shared_ptr<BusPeer> peer);

    // An unplugged device cannot be created, and a port that had it open fails every read
    // and write from then on, also after the device is plugged back.
    void unplug(const std::string& name);
    void plugBack(const std::string& name);

    Faults& faults(const std::string& name);
    bool isOpen(const std::string& name) const;
    int openCount(const std::string& name) const; // successful creates so far
    // Every write, one telegram an entry, oldest first.
    const std::vector<std::vector<std::uint8_t>>& written(const std::string& name) const;
    void clearWritten(const std::string& name);
    // What the device holds now: the settings and time-outs last applied.
    LineSettings lineSettings(const std::string& name) const;
    Timeouts timeouts(const std::string& name) const;
    // Bytes on their way to the PC or waiting in its receive queue.
    std::size_t pendingBytes(const std::string& name) const;

    Clock& clock() { return clock_; }

private:
    friend class InProcessBackend;
    struct Device {
        BusPeer* peer = nullptr;
        std::shared_ptr<BusPeer> owned;
        bool plugged = true;
        bool open = false;
        int generation = 0; // bumped on unplug: handles of before go dead
        int openCount = 0;
        Faults faults;
        // A fresh port reports 9600 8N1 until somebody sets it.
        LineSettings settings{9600, 8, 0, 0, true, false, false};
        Timeouts timeouts;
        std::vector<TimedByte> incoming; // in order of arrival
        std::vector<std::vector<std::uint8_t>> written;
    };
    Device* find(const std::string& name);
    const Device& get(const std::string& name) const;

    Clock& clock_;
    std::map<std::string, Device> devices_;
};

// A port on one of the in-process devices.
class InProcessBackend final : public SerialBackend {
public:
    explicit InProcessBackend(std::shared_ptr<InProcessPorts> ports) : ports_(std::move(ports)) {}
    ~InProcessBackend() override { close(); }

    bool create(const std::string& name) override;
    bool setupQueues(std::size_t inBytes, std::size_t outBytes) override;
    bool setTimeouts(const Timeouts& t) override;
    bool getLineSettings(LineSettings& s) override;
    bool setLineSettings(const LineSettings& s) override;
    void purge(bool receive, bool transmit) override;
    bool write(const std::uint8_t* data, std::size_t n, std::size_t& written) override;
    bool read(std::uint8_t* buf, std::size_t n, std::size_t& received) override;
    void close() override;
    bool isOpen() const override { return !name_.empty(); }
    bool awaitQuiet(std::int64_t quietUs, std::int64_t limitUs) override;

private:
    // The open device while it is still the one that was opened; null otherwise.
    InProcessPorts::Device* live();

    std::shared_ptr<InProcessPorts> ports_;
    std::string name_;
    int generation_ = 0;
    std::int64_t lastHeardUs_ = 0; // the last byte received, or the open
};

} // namespace rk50
