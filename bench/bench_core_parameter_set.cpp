// A variant-3 regulator's whole configuration (1958 values) saved from one station and loaded
// into another through the real serial backend over a pseudo-terminal against vexa04-sim with
// wire time at 9600 bit/s, as a ratio to the floor: the wire time of every request and reply
// (11 bits a byte) plus the pauses the regulator needs. The floor is counted by running the
// same operations once on the in-process line with the simulator's model, telegram by
// telegram; it includes the line's quiet time before each request (33 bit times after the last
// byte received) where no pause covers it.
//
//   bench_core_parameter_set [PATH-TO-vexa04-sim]
// Without a path it looks next to this program's build folder (../tools/sim/vexa04-sim) and
// then at $VEXA04_SIM. One run takes about five minutes.
#include "buslink/clock.h"
#include "buslink/frame.h"
#include "buslink/inprocess_backend.h"
#include "buslink/link.h"
#include "buslink/posix_backend.h"
#include "buslink/serial_line.h"
#include "child_process.h"
#include "model/bus.h"
#include "regulator/parameter_set_file.h"
#include "regulator/parameter_set_transfer.h"
#include "sim_line.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;
constexpr int kBaud = 9600;

double WireMs(std::size_t bytes) {
    return static_cast<double>(bytes) * 11.0 * 1000.0 / kBaud;
}

// What an operation puts on the line: bytes each way and the pauses.
struct Traffic {
    std::size_t telegrams = 0;
    std::size_t requestBytes = 0;
    std::size_t replyBytes = 0;
    double pausesMs = 0;
    double quietMs = 0;
    double floorMs() const { return WireMs(requestBytes + replyBytes) + pausesMs + quietMs; }
    // The simulator delays only its replies; a pseudo-terminal passes the request at once.
    double replyFloorMs() const { return WireMs(replyBytes) + pausesMs + quietMs; }
};

class CountingPeer final : public rk50::BusPeer {
public:
    CountingPeer(vexa04::SimulatedBus& bus, Traffic*& traffic) : bus_(bus), traffic_(traffic) {}
    void receive(const std::uint8_t* data, std::size_t n, std::int64_t atUs, std::int32_t baud,
                 std::vector<rk50::TimedByte>& reply) override {
        bus_.receive(data, n, atUs, baud, reply);
        ++traffic_->telegrams;
        traffic_->requestBytes += n;
        traffic_->replyBytes += reply.size();
    }

private:
    vexa04::SimulatedBus& bus_;
    Traffic*& traffic_;
};

// Save from station 1 and load into station 2 on the in-process line: what the floor counts.
bool CountTraffic(Traffic& save, Traffic& load) {
    rk50::VirtualClock clock;
    vexa04::SimulatedBus bus{{.wireTime = true, .turnaroundUs = 0}};
    for (int a : {1, 2}) {
        vexa04::StationConfig c;
        c.address = static_cast<std::uint8_t>(a);
        bus.addStation(c);
    }
    Traffic* current = &save;
    auto peer = std::make_shared<CountingPeer>(bus, current);
    auto ports = std::make_shared<rk50::InProcessPorts>(clock);
    ports->addDevice("bus", peer);
    rk50::SerialLine line(std::make_unique<rk50::InProcessBackend>(ports));
    line.baudRate = kBaud;
    line.portMap.setDevice(1, "bus");
    if (line.OpenPort(1) != 0)
        return false;
    rk50::Link link(line);
    rk50::SetSourceAddress(link, 0);
    rk50::ParameterSetPacing pacing;
    pacing.pause = [&](int ms) {
        current->pausesMs += ms;
        clock.sleepMs(ms);
    };
    // What the virtual clock ran beyond the wire time and the pauses is the quiet time (the
    // turnaround is 0). The line is opened long before the first request.
    clock.advanceUs(1'000'000);
    const auto quiet = [&](Traffic& t, std::int64_t fromUs) {
        const double ranMs = static_cast<double>(clock.nowUs() - fromUs) / 1000.0;
        t.quietMs = ranMs - (t.floorMs() - t.quietMs);
    };
    rk50::SetDestinationAddress(link, 1);
    std::int64_t from = clock.nowUs();
    const rk50::RegulatorRead r = rk50::ReadRegulator(link, false, "-", pacing);
    quiet(save, from);
    current = &load;
    rk50::SetDestinationAddress(link, 2);
    from = clock.nowUs();
    const rk50::RestoreReport report = rk50::RestoreRegulator(link, r.set, {}, pacing);
    quiet(load, from);
    return r.failed.empty() && report.complete();
}

} // namespace

int main(int argc, char** argv) {
    const std::string sim = bench::FindSimulator(argc, argv);
    if (sim.empty()) {
        std::fprintf(stderr, "vexa04-sim not found; give its path as the first argument\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);

    Traffic saveTraffic, loadTraffic;
    if (!CountTraffic(saveTraffic, loadTraffic)) {
        std::fprintf(stderr, "the in-process run did not complete\n");
        return 1;
    }

    rk50test::ChildProcess simulator(sim,
                                     {"--station", "1", "--station", "2", "--turnaround-us", "0"});
    const std::string path = simulator.firstLine(std::chrono::seconds(5));
    if (path.empty()) {
        std::fprintf(stderr, "the simulator did not start\n%s", simulator.output().c_str());
        return 1;
    }
    rk50::SerialLine line(std::make_unique<rk50::PosixSerialBackend>());
    if (!bench::OpenOnSimulator(line, path, kBaud))
        return 1;
    rk50::Link link(line);
    rk50::SetSourceAddress(link, 0);
    rk50::SystemClock clock;
    rk50::ParameterSetPacing pacing;
    pacing.pause = [&clock](int ms) { clock.sleepMs(ms); };

    rk50::SetDestinationAddress(link, 1);
    auto t0 = Steady::now();
    const rk50::RegulatorRead r = rk50::ReadRegulator(link, false, "-", pacing);
    const double saveMs = std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
    rk50::SetDestinationAddress(link, 2);
    t0 = Steady::now();
    const rk50::RestoreReport report = rk50::RestoreRegulator(link, r.set, {}, pacing);
    const double loadMs = std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
    line.ClosePort();

    std::printf("A variant-3 regulator's parameter set (%zu values) at %d baud over a "
                "pseudo-terminal against vexa04-sim (turnaround 0), one run.\n",
                r.set.values().size(), kBaud);
    std::printf("floor = wire time of requests and replies + pauses + quiet time; "
                "reply floor = wire time of the replies only + pauses + quiet time\n");
    std::printf("quiet time: save %.1f s, load %.1f s\n\n", saveTraffic.quietMs / 1000,
                loadTraffic.quietMs / 1000);
    std::printf("%-5s %9s %9s %9s %9s %7s %11s %7s\n", "", "telegrams", "pauses s", "time s",
                "floor s", "ratio", "reply floor", "ratio");
    const auto row = [](const char* name, const Traffic& t, double ms) {
        std::printf("%-5s %9zu %9.1f %9.1f %9.1f %7.3f %11.1f %7.3f\n", name, t.telegrams,
                    t.pausesMs / 1000, ms / 1000, t.floorMs() / 1000, ms / t.floorMs(),
                    t.replyFloorMs() / 1000, ms / t.replyFloorMs());
    };
    row("save", saveTraffic, saveMs);
    row("load", loadTraffic, loadMs);
    const bool ok = r.failed.empty() && report.complete();
    std::printf("read failures: %zu, values not taken: %zu\n", r.failed.size(),
                report.notTaken.size());
    return ok ? 0 : 1;
}
