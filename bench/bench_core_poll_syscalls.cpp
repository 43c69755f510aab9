// The bus side of one poll of the main window, repeated: open the port, read the measured
// values (a 10-byte request, a 54-byte reply at 9600 bit/s with the simulator's wire time),
// close the port. Meant to run under strace -c (bench/poll_syscalls.sh runs it with no polls
// and with many, and divides the difference), so that the system calls of one measurement
// exchange can be counted; prints the time of a poll as well.
//
//   bench_core_poll_syscalls POLLS [PATH-TO-vexa04-sim]
#include "buslink/frame.h"
#include "buslink/link.h"
#include "buslink/posix_backend.h"
#include "buslink/serial_line.h"
#include "buslink/services.h"
#include "child_process.h"
#include "sim_line.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    const int polls = argc > 1 ? std::max(0, std::atoi(argv[1])) : 100;
    const std::string sim = bench::FindSimulator(argc - 1, argv + 1);
    if (sim.empty()) {
        std::fprintf(stderr, "vexa04-sim not found; give its path as the second argument\n");
        return 2;
    }
    rk50test::ChildProcess simulator(sim, {"--station", "1"});
    const std::string path = simulator.firstLine(std::chrono::seconds(5));
    if (path.empty()) {
        std::fprintf(stderr, "the simulator did not start\n%s", simulator.output().c_str());
        return 1;
    }
    rk50::SerialLine line(std::make_unique<rk50::PosixSerialBackend>());
    line.baudRate = 9600;
    line.portMap.setDevice(1, path);
    rk50::Link link(line);
    rk50::SetDestinationAddress(link, 1);
    rk50::SetSourceAddress(link, 0);
    int failures = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < polls; ++i) {
        if (line.OpenPort(1) != 0) {
            std::fprintf(stderr, "cannot open %s\n", path.c_str());
            return 1;
        }
        failures += rk50::ReadMeasurements(link) ? 0 : 1;
        line.ClosePort();
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%d polls, %d failed, %.3f ms a poll\n", polls, failures,
                polls > 0 ? ms / polls : 0.0);
    return failures == 0 ? 0 : 1;
}
