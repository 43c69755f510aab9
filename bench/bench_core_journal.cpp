// The change journal's cost: a variant-1 parameter-set load (85 values) at 9600 baud through a
// pseudo-terminal against vexa04-sim, with and without the journal tap on the link, rounds
// alternated; the journal's size per 1,000 writes; the time to verify 100,000 records.
//
//   bench_core_journal [PATH-TO-vexa04-sim] [ROUNDS]
#include "buslink/clock.h"
#include "buslink/frame.h"
#include "buslink/posix_backend.h"
#include "buslink/serial_line.h"
#include "child_process.h"
#include "journal/journal.h"
#include "regulator/parameter_set_transfer.h"
#include "sim_line.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Ms(Steady::time_point since) {
    return std::chrono::duration<double, std::milli>(Steady::now() - since).count();
}

} // namespace

int main(int argc, char** argv) {
    const std::string sim = bench::FindSimulator(argc, argv);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("rk50-bench-journal-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);

    // Size per 1,000 writes and the time to verify 100,000 records.
    rk50::JournalFile file((dir / "big.jsonl").string());
    rk50::JournalRecord sample;
    sample.context = rk50::SessionContext("rk50-cli 1.1.0.0", "/dev/ttyUSB0");
    sample.da = 4;
    sample.type = "VEXA 04 regulátor 4 okruhy";
    sample.version = "Ver.1.30 LX-T-40-03";
    sample.firmware = "LX-T-40-03";
    sample.circuit = 2;
    sample.mnemonic = "OPL_";
    sample.caption = "Optický alarm LOW";
    sample.variable = 4;
    sample.index = {2};
    sample.before = "-12.5";
    sample.beforeFrom = "read";
    sample.sent = "-10";
    sample.outcome = "written";
    std::string problem;
    auto t0 = Steady::now();
    for (int i = 0; i < 100'000; ++i) {
        rk50::JournalRecord r = sample;
        if (!file.Append(r, problem)) {
            std::fprintf(stderr, "append: %s\n", problem.c_str());
            return 1;
        }
        if (i == 999)
            std::printf("size of 1,000 records: %ju bytes\n",
                        static_cast<std::uintmax_t>(std::filesystem::file_size(file.path())));
    }
    std::printf("append: %.1f us a record (100,000 records)\n", Ms(t0) * 1000 / 100'000);
    t0 = Steady::now();
    const rk50::JournalVerdict v = rk50::VerifyJournal(file.path());
    std::printf("verify 100,000 records (%ju bytes): %.0f ms, %s\n",
                static_cast<std::uintmax_t>(std::filesystem::file_size(file.path())), Ms(t0),
                v.intact && v.records == 100'000 ? "intact" : "BROKEN");

    if (sim.empty()) {
        std::fprintf(stderr, "no vexa04-sim: the load was not measured\n");
        return 0;
    }
    rk50test::ChildProcess simulator(sim, {"--station", "1:firmware=LX-T-40-01", "--station",
                                           "2:firmware=LX-T-40-01", "--turnaround-us", "0"});
    const std::string path = simulator.firstLine(std::chrono::seconds(5));
    rk50::SerialLine line(std::make_unique<rk50::PosixSerialBackend>());
    if (path.empty() || !bench::OpenOnSimulator(line, path, 9600))
        return 1;
    rk50::Link link(line);
    rk50::SetSourceAddress(link, 0);
    rk50::SystemClock clock;
    rk50::ParameterSetPacing pacing;
    pacing.pause = [&clock](int ms) { clock.sleepMs(ms); };
    rk50::SetDestinationAddress(link, 1);
    const rk50::RegulatorRead r = rk50::ReadRegulator(link, false, "-", pacing);
    rk50::JournalFile journal((dir / "load.jsonl").string());
    rk50::JournalTap tap(journal, link, rk50::SessionContext("bench", path));
    std::vector<double> with, without;
    int written = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const bool journalled : {false, true}) {
            if (journalled)
                link.observers.add(tap);
            else
                link.observers.remove(tap);
            rk50::SetDestinationAddress(link, 2);
            t0 = Steady::now();
            const rk50::RestoreReport report = rk50::RestoreRegulator(link, r.set, {}, pacing);
            (journalled ? with : without).push_back(Ms(t0));
            written = report.written;
        }
    }
    line.ClosePort();
    const double a = Median(without), b = Median(with);
    std::printf("variant-1 set load (%d values) at 9600 Bd, median of %d rounds each:\n"
                "  without journal %.0f ms, with journal %.0f ms, %+.2f %%\n"
                "  journal records: %zu\n",
                written, rounds, a, b, (b - a) / a * 100,
                rk50::ReadJournal(journal.path()).records.size());
    std::filesystem::remove_all(dir);
    return 0;
}
