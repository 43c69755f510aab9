// A scan of addresses 1..8 (one status request each) through the real serial backend over a
// pseudo-terminal against vexa04-sim with wire time at 9600 bit/s: on a clean line with eight
// stations, as a ratio to its floor, and with station 4 faulty (each kind in turn), as the
// time it adds to the clean scan. The floor is the same scan on the in-process line with the
// simulator's model on a virtual clock: the wire time of requests and replies, the turnaround
// and the line's quiet time before each request; the reply floor leaves out the requests'
// wire time, which a pseudo-terminal does not impose.
//
//   bench_core_scan [PATH-TO-vexa04-sim] [RUNS] [BAUD]
// Without a path it looks next to this program's build folder (../tools/sim/vexa04-sim) and
// then at $VEXA04_SIM.
#include "buslink/clock.h"
#include "buslink/frame.h"
#include "buslink/inprocess_backend.h"
#include "buslink/link.h"
#include "buslink/posix_backend.h"
#include "buslink/serial_line.h"
#include "buslink/services.h"
#include "child_process.h"
#include "model/bus.h"
#include "model/config.h"
#include "sim_line.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;
int kBaud = 9600; // set once from the command line
constexpr int kTurnaroundUs = 1000;

// The addresses that answered, as a bit set.
unsigned Scan(rk50::Link& link) {
    unsigned found = 0;
    for (unsigned a = 1; a <= 8; ++a) {
        rk50::SetDestinationAddress(link, static_cast<std::uint8_t>(a));
        if (rk50::RequestStatus(link))
            found |= 1u << a;
    }
    return found;
}

std::vector<std::string> Stations(const std::string& fault) {
    std::vector<std::string> args{"--turnaround-us", std::to_string(kTurnaroundUs), "--baud",
                                  std::to_string(kBaud)};
    for (int a = 1; a <= 8; ++a) {
        args.push_back("--station");
        args.push_back(a == 4 && !fault.empty() ? "4:fault=" + fault : std::to_string(a));
    }
    return args;
}

// The clean scan on the virtual clock, the port opened long before: floor and reply floor, ms.
bool Floor(double& floorMs, double& replyFloorMs) {
    rk50::VirtualClock clock;
    auto bus = std::make_shared<vexa04::SimulatedBus>(
        vexa04::BusOptions{.wireTime = true, .turnaroundUs = kTurnaroundUs});
    for (int a = 1; a <= 8; ++a) {
        vexa04::StationConfig c;
        c.address = static_cast<std::uint8_t>(a);
        bus->addStation(c);
    }
    auto ports = std::make_shared<rk50::InProcessPorts>(clock);
    ports->addDevice("bus", bus);
    rk50::SerialLine line(std::make_unique<rk50::InProcessBackend>(ports));
    line.baudRate = kBaud;
    line.portMap.setDevice(1, "bus");
    if (line.OpenPort(1) != 0)
        return false;
    rk50::Link link(line);
    clock.advanceUs(1'000'000);
    const std::int64_t from = clock.nowUs();
    if (Scan(link) != 0x1FEu)
        return false;
    floorMs = static_cast<double>(clock.nowUs() - from) / 1000.0;
    replyFloorMs = floorMs - static_cast<double>(8 * 6 * rk50::CharTimeUs(kBaud)) / 1000.0;
    return true;
}

// Median of `runs` scans against the simulator with station 4 faulty (none when empty).
double MedianScanMs(const std::string& sim, const std::string& fault, int runs, unsigned& found) {
    rk50test::ChildProcess simulator(sim, Stations(fault));
    const std::string path = simulator.firstLine(std::chrono::seconds(5));
    if (path.empty()) {
        std::fprintf(stderr, "the simulator did not start\n%s", simulator.output().c_str());
        return -1;
    }
    rk50::SerialLine line(std::make_unique<rk50::PosixSerialBackend>());
    if (!bench::OpenOnSimulator(line, path, kBaud))
        return -1;
    rk50::Link link(line);
    rk50::SystemClock clock;
    std::vector<double> ms;
    found = 0x1FEu;
    for (int i = 0; i <= runs; ++i) {
        // Whatever a faulty station left on the line is over before the next scan starts.
        clock.sleepMs(1500);
        const auto t0 = Steady::now();
        const unsigned got = Scan(link);
        const double took = std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
        if (i > 0) // the first run warms up
            ms.push_back(took);
        found &= got;
    }
    line.ClosePort();
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const std::string sim = bench::FindSimulator(argc, argv);
    if (sim.empty()) {
        std::fprintf(stderr, "vexa04-sim not found; give its path as the first argument\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    if (argc > 3)
        kBaud = std::max(110, std::atoi(argv[3]));
    std::signal(SIGPIPE, SIG_IGN);

    double floorMs = 0, replyFloorMs = 0;
    if (!Floor(floorMs, replyFloorMs)) {
        std::fprintf(stderr, "the in-process scan did not find the eight stations\n");
        return 1;
    }
    std::printf("scan of 1..8 at %d baud over a pseudo-terminal against vexa04-sim (turnaround "
                "%d us), median of %d runs\n\n",
                kBaud, kTurnaroundUs, runs);
    unsigned found = 0;
    const double clean = MedianScanMs(sim, "", runs, found);
    if (clean < 0)
        return 1;
    std::printf("clean line: %.2f ms, floor %.2f ms (ratio %.3f), reply floor %.2f ms (ratio "
                "%.3f)%s\n\n",
                clean, floorMs, clean / floorMs, replyFloorMs, clean / replyFloorMs,
                found == 0x1FEu ? "" : ", NOT ALL FOUND");
    int failures = found == 0x1FEu ? 0 : 1;
    std::printf("%-10s %10s %10s %s\n", "station 4", "scan ms", "added ms", "healthy found");
    for (const char* fault : {"silent", "badcrc", "extra", "gap", "babble"}) {
        const double ms = MedianScanMs(sim, fault, runs, found);
        if (ms < 0)
            return 1;
        const bool healthy = (found | (1u << 4)) == 0x1FEu;
        failures += healthy ? 0 : 1;
        std::printf("%-10s %10.1f %10.1f %s\n", fault, ms, ms - clean, healthy ? "all" : "NOT ALL");
    }
    return failures == 0 ? 0 : 1;
}
