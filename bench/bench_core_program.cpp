// A full RAMP program (20 segments: 40 values) read and written through the real serial
// backend over a pseudo-terminal against vexa04-sim with wire time at 9600 bit/s, as a ratio
// to the floor: the wire time of every request and reply (11 bits a byte) plus the pauses the
// regulator needs (20 ms after each read, 30 ms after each write).
//
//   bench_core_program [PATH-TO-vexa04-sim] [RUNS]
// Without a path it looks next to this program's build folder (../tools/sim/vexa04-sim) and
// then at $VEXA04_SIM.
#include "buslink/clock.h"
#include "buslink/frame.h"
#include "buslink/link.h"
#include "buslink/posix_backend.h"
#include "buslink/serial_line.h"
#include "child_process.h"
#include "core/program_transfer.h"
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
constexpr int kBaud = 9600;

double WireMs(std::size_t bytes) {
    return static_cast<double>(bytes) * 11.0 * 1000.0 / kBaud;
}

// Telegram sizes: an indexed read is 15 bytes, its reply 14 (float) or 12 (word); an indexed
// write is 19 (float) or 17 (word) bytes, its acknowledgement 6.
constexpr std::size_t kSegments = rk50::kSegmentCount;
const double kReadWireMs = kSegments * (WireMs(15 + 14) + WireMs(15 + 12));
const double kWriteWireMs = kSegments * (WireMs(19 + 6) + WireMs(17 + 6));
const double kReadPausesMs = 2.0 * kSegments * rk50::kProgramReadPauseMs;
const double kWritePausesMs = 2.0 * kSegments * rk50::kProgramWritePauseMs;
// The simulator delays only its replies; a pseudo-terminal passes the request at once.
const double kReadReplyWireMs = kSegments * (WireMs(14) + WireMs(12));
const double kWriteReplyWireMs = kSegments * (WireMs(6) + WireMs(6));

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const std::string sim = bench::FindSimulator(argc, argv);
    if (sim.empty()) {
        std::fprintf(stderr, "vexa04-sim not found; give its path as the first argument\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::signal(SIGPIPE, SIG_IGN);

    rk50test::ChildProcess simulator(sim, {"--station", "1", "--turnaround-us", "0"});
    const std::string path = simulator.firstLine(std::chrono::seconds(5));
    if (path.empty()) {
        std::fprintf(stderr, "the simulator did not start\n%s", simulator.output().c_str());
        return 1;
    }
    rk50::SerialLine line(std::make_unique<rk50::PosixSerialBackend>());
    if (!bench::OpenOnSimulator(line, path, kBaud))
        return 1;
    rk50::Link link(line);
    rk50::SetDestinationAddress(link, 1);
    rk50::SetSourceAddress(link, 0);
    rk50::SystemClock clock;
    const rk50::ProgramPacing pacing{[&clock](int ms) { clock.sleepMs(ms); }, {}};

    rk50::ProgramRecord record;
    rk50::ProgramKnown known;
    std::vector<double> readMs, writeMs;
    int failures = 0;
    for (int run = 0; run < runs; ++run) {
        auto t0 = Steady::now();
        failures += rk50::ReadProgramTable(link, 0, 3, rk50::ProgramProfile::Ramp, 1, record, known,
                                           pacing);
        readMs.push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
        const rk50::ProgramRows rows = rk50::RowsFromRecord(record, rk50::ProgramProfile::Ramp, 1);
        t0 = Steady::now();
        failures += rk50::WriteProgramTable(link, 0, rk50::ProgramProfile::Ramp, 1, rows, pacing);
        writeMs.push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
    }
    line.ClosePort();

    std::printf("A full RAMP program (40 values) at %d baud over a pseudo-terminal against "
                "vexa04-sim (turnaround 0), %d runs, median.\n",
                kBaud, runs);
    std::printf("floor = wire time of requests and replies + pauses; "
                "reply floor = wire time of the replies only + pauses\n\n");
    std::printf("%-6s %10s %10s %8s %12s %8s %s\n", "", "median ms", "floor ms", "ratio",
                "reply floor", "ratio", "failures");
    const auto row = [](const char* name, double ms, double floor, double replyFloor) {
        std::printf("%-6s %10.1f %10.1f %8.3f %12.1f %8.3f\n", name, ms, floor, ms / floor,
                    replyFloor, ms / replyFloor);
    };
    row("read", Median(readMs), kReadWireMs + kReadPausesMs, kReadReplyWireMs + kReadPausesMs);
    row("write", Median(writeMs), kWriteWireMs + kWritePausesMs,
        kWriteReplyWireMs + kWritePausesMs);
    std::printf("failures: %d\n", failures);
    return failures == 0 ? 0 : 1;
}
