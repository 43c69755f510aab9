// Time of one circuit's record download (DownloadRecord: the write position, 256 values, the
// write position again, the interval, with their pauses) through the real serial backend over
// a pseudo-terminal against vexa04-sim with wire time at 9600 bit/s, as a ratio to its floor:
// the wire time of every request and reply (11 bits a byte) plus the required pauses and the
// line's quiet time before each request.
//
//   bench_core_record [PATH-TO-vexa04-sim] [RUNS]
// Without a path it looks next to this program's build folder (../tools/sim/vexa04-sim) and
// then at $VEXA04_SIM.
#include "buslink/frame.h"
#include "buslink/link.h"
#include "buslink/posix_backend.h"
#include "buslink/serial_line.h"
#include "buslink/services.h"
#include "child_process.h"
#include "regulator/record_listing.h"
#include "sim_line.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double WireMs(double bytes, int baud) {
    return bytes * 11.0 * 1000.0 / baud;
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
    constexpr int kBaud = 9600;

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
    // A stopped record: the same exchanges in every run, none read again.
    if (!rk50::WriteRecordInterval(link, 0)) {
        std::fprintf(stderr, "the simulator did not take the interval\n");
        return 1;
    }

    // Requests and replies: two write-position reads (13 + 11), 256 values (13 + 14), the
    // interval (13 + 12); pauses 3 ms after the first read and each value, 10 ms before the
    // interval. Before each request the line must have been quiet for 33 bit times since the
    // last byte received (3.44 ms at 9600 bit/s): a pause shorter than that leaves the rest to
    // wait, and the first request follows the previous run's last reply at once.
    const double requestBytes = 13.0 * 259;
    const double replyBytes = 11.0 * 2 + 14.0 * 256 + 12.0;
    const double pausesMs = 3.0 * 257 + 10.0;
    const double syncMs = static_cast<double>(rk50::SyncTimeUs(kBaud)) / 1000.0;
    const double quietMs =
        syncMs + 257 * std::max(0.0, syncMs - 3.0) + std::max(0.0, syncMs - 10.0);
    const double floorMs = WireMs(requestBytes + replyBytes, kBaud) + pausesMs + quietMs;
    const double replyFloorMs = WireMs(replyBytes, kBaud) + pausesMs + quietMs;

    std::printf("One circuit's record download against vexa04-sim at %d bit/s (turnaround 0), "
                "PosixSerialBackend, %d runs.\n",
                kBaud, runs);
    std::printf("floor = wire time of requests and replies + pauses + quiet time = %.1f ms "
                "(replies only + pauses + quiet time: %.1f ms; a pty passes the request at "
                "once; quiet time %.1f ms)\n\n",
                floorMs, replyFloorMs, quietMs);
    std::printf("%4s %10s %8s %14s %10s %s\n", "run", "ms", "ratio", "ratio replies", "added ms",
                "ok");
    std::vector<double> times;
    int failures = 0;
    for (int run = 1; run <= runs; ++run) {
        rk50::RegulatorRecord record;
        const auto t0 = Clock::now();
        const rk50::RecordDownload d = rk50::DownloadRecord(
            link, 0, record,
            {[](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }, {}, {}});
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        times.push_back(ms);
        failures += d.ok ? 0 : 1;
        std::printf("%4d %10.1f %8.4f %14.4f %10.1f %s\n", run, ms, ms / floorMs, ms / replyFloorMs,
                    ms - replyFloorMs, d.ok ? "yes" : "NO");
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("\nmedian %.1f ms: %.4f x the floor, %.4f x the replies' wire time, pauses and "
                "quiet time "
                "(%.2f ms an exchange above it)\n",
                median, median / floorMs, median / replyFloorMs, (median - replyFloorMs) / 259);
    line.ClosePort();
    return failures == 0 ? 0 : 1;
}
