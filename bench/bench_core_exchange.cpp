// Time per bus exchange through the real serial backend over a pseudo-terminal against
// vexa04-sim: with the simulator's wire time off (what the program and the terminal cost on
// their own) and on at 9600 and 115200 bit/s, as a ratio to the pure wire time of request
// plus reply (11 bits a byte). Then the same exchanges with and without the traffic tap
// attached, interleaved so that both see the same noise, over the pseudo-terminal and on the
// in-process line (where nothing but the program's own work is timed).
//
//   bench_core_exchange [PATH-TO-vexa04-sim]
// Without a path it looks next to this program's build folder (../tools/sim/vexa04-sim) and
// then at $VEXA04_SIM.
#include "buslink/frame.h"
#include "buslink/inprocess_backend.h"
#include "buslink/link.h"
#include "buslink/posix_backend.h"
#include "buslink/serial_line.h"
#include "buslink/services.h"
#include "buslink/traffic_log.h"
#include "child_process.h"
#include "model/bus.h"
#include "sim_line.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double WireMs(std::size_t bytes, int baud) {
    return static_cast<double>(bytes) * 11.0 * 1000.0 / baud;
}

struct Exchange {
    const char* name;
    std::size_t requestBytes;
    std::size_t replyBytes;
    std::function<bool(rk50::Link&)> run;
};

struct Stats {
    double meanMs = 0;
    double medianMs = 0;
    double p95Ms = 0;
    int failures = 0;
};

Stats Measure(rk50::Link& link, const Exchange& e, int count) {
    for (int i = 0; i < 3; ++i) // warm up: caches, the simulator's first second
        (void)e.run(link);
    std::vector<double> ms;
    Stats s;
    for (int i = 0; i < count; ++i) {
        const auto t0 = Clock::now();
        if (!e.run(link))
            ++s.failures;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    for (double v : ms)
        s.meanMs += v;
    s.meanMs /= static_cast<double>(ms.size());
    s.medianMs = ms[ms.size() / 2];
    s.p95Ms = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    return s;
}

double Median(std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs the exchange `count` times with the tap off and on in turn; prints both medians and
// their difference in microseconds.
bool CompareTap(rk50::Link& link, const Exchange& e, int count, const char* where) {
    rk50::SystemClock clock;
    rk50::TrafficLog log(clock);
    std::vector<double> off, on;
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        for (const bool tap : {i % 2 == 0, i % 2 != 0}) {
            if (tap)
                link.observers.add(log);
            else
                link.observers.remove(log);
            const auto t0 = Clock::now();
            ok = e.run(link) && ok;
            const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
            (tap ? on : off).push_back(us);
        }
    }
    link.observers.remove(log);
    const double a = Median(off), b = Median(on);
    std::printf("%-22s %-17s %6d %12.3f %12.3f %+10.3f\n", where, e.name, count, a, b, b - a);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    const std::string sim = bench::FindSimulator(argc, argv);
    if (sim.empty()) {
        std::fprintf(stderr, "vexa04-sim not found; give its path as the first argument\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);

    const std::vector<Exchange> exchanges = {
        {"RequestStatus", 6, 6, [](rk50::Link& l) { return rk50::RequestStatus(l); }},
        {"ReadByte", 13, 11,
         [](rk50::Link& l) {
             std::uint8_t v = 0;
             return rk50::ReadByte(l, 37, 0, v);
         }},
        {"ReadMeasurements", 10, 54, [](rk50::Link& l) { return rk50::ReadMeasurements(l); }},
    };
    struct Setup {
        const char* label;
        bool wireTime;
        int baud;
        int count;
    };
    const Setup setups[] = {
        {"wire time off", false, 115200, 2000},
        {"wire time on", true, 9600, 30},
        {"wire time on", true, 115200, 300},
    };

    std::printf("Exchanges over a pseudo-terminal against vexa04-sim (turnaround 0), "
                "PosixSerialBackend.\n");
    std::printf("wire = (request + reply bytes) x 11 bits at the line's rate; "
                "added = mean - reply wire time\n");
    std::printf("(the simulator delays only its reply; a pty passes the request at once)\n\n");
    std::printf("%-14s %7s %-17s %5s %9s %9s %9s %9s %7s %9s %s\n", "setup", "baud", "exchange",
                "n", "mean ms", "median", "p95", "wire ms", "ratio", "added ms", "fail");
    int failures = 0;
    for (const Setup& setup : setups) {
        std::vector<std::string> args = {"--station", "1", "--turnaround-us", "0"};
        if (!setup.wireTime)
            args.push_back("--no-wire-time");
        // Its output goes to a file, read once for the terminal's path before the timing.
        rk50test::ChildProcess simulator(sim, args);
        const std::string path = simulator.firstLine(std::chrono::seconds(5));
        if (path.empty()) {
            std::fprintf(stderr, "the simulator did not start\n%s", simulator.output().c_str());
            return 1;
        }
        rk50::SerialLine line(std::make_unique<rk50::PosixSerialBackend>());
        if (!bench::OpenOnSimulator(line, path, setup.baud))
            return 1;
        rk50::Link link(line);
        rk50::SetDestinationAddress(link, 1);
        rk50::SetSourceAddress(link, 0);
        for (const Exchange& e : exchanges) {
            const Stats s = Measure(link, e, setup.count);
            failures += s.failures;
            const double wire = WireMs(e.requestBytes + e.replyBytes, setup.baud);
            const double replyWire = setup.wireTime ? WireMs(e.replyBytes, setup.baud) : 0.0;
            std::printf("%-14s %7d %-17s %5d %9.3f %9.3f %9.3f %9.3f %7.3f %9.3f %d\n", setup.label,
                        setup.baud, e.name, setup.count, s.meanMs, s.medianMs, s.p95Ms, wire,
                        s.meanMs / wire, s.meanMs - replyWire, s.failures);
        }
        line.ClosePort();
    }

    std::printf("\nThe traffic tap: median time per exchange without and with a TrafficLog "
                "attached\n(100,000 telegrams of room), alternating, microseconds.\n\n");
    std::printf("%-22s %-17s %6s %12s %12s %10s\n", "line", "exchange", "n", "no tap us", "tap us",
                "added us");
    {
        rk50test::ChildProcess simulator(
            sim, {"--station", "1", "--turnaround-us", "0", "--no-wire-time"});
        const std::string path = simulator.firstLine(std::chrono::seconds(5));
        rk50::SerialLine line(std::make_unique<rk50::PosixSerialBackend>());
        line.baudRate = 115200;
        line.portMap.setDevice(1, path);
        if (path.empty() || line.OpenPort(1) != 0) {
            std::fprintf(stderr, "the simulator did not start\n");
            return 1;
        }
        rk50::Link link(line);
        rk50::SetDestinationAddress(link, 1);
        for (const Exchange& e : exchanges)
            failures += CompareTap(link, e, 4000, "pty, wire time off") ? 0 : 1;
        line.ClosePort();
    }
    {
        // The in-process line on a virtual clock: the simulated station and the program only.
        rk50::VirtualClock virtualClock;
        auto ports = std::make_shared<rk50::InProcessPorts>(virtualClock);
        auto bus = std::make_shared<vexa04::SimulatedBus>();
        vexa04::StationConfig station;
        station.address = 1;
        bus->addStation(station);
        ports->addDevice("bus", bus);
        rk50::SerialLine line(std::make_unique<rk50::InProcessBackend>(ports));
        line.baudRate = 115200;
        line.portMap.setDevice(1, "bus");
        if (line.OpenPort(1) != 0)
            return 1;
        rk50::Link link(line);
        rk50::SetDestinationAddress(link, 1);
        for (const Exchange& e : exchanges)
            failures += CompareTap(link, e, 20000, "in-process") ? 0 : 1;
        line.ClosePort();
    }
    return failures == 0 ? 0 : 1;
}
