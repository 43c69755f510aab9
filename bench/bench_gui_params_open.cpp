// The parameter editor's opening read (status, identification, every group of all four
// circuits) against vexa04-sim over a pseudo-terminal at 9600 baud with the simulator's wire
// time on, for firmware variants 1 and 3, as a ratio to the floor: the wire time of every
// request and reply byte (11 bits a byte) plus the waits the read rules require: the pauses
// (10 ms after the status request, 20 ms after each read of the COMP table) and the 100 ms gap
// that ends the identification reply, whose length the PC does not know beforehand. A
// pseudo-terminal passes the request at once and only the reply is delayed, so the ratio to the
// replies' wire time plus those waits is given too: what is above 1 there is the program's (and the
// terminal's). Both floors count the line's quiet time before each request (33 bit times after
// the last byte received) where no pause or read gap already covers it.
//
//   bench_gui_params_open [RUNS] [PATH-TO-vexa04-sim]
// Without a path it looks next to this program's build folder (../tools/sim/vexa04-sim) and
// then at $VEXA04_SIM.
#include "app/application.h"
#include "buslink/clock.h"
#include "buslink/link.h"
#include "buslink/posix_backend.h"
#include "gui_bench_support.h"
#include "monitor/main_window.h"
#include "params/parameter_editor.h"
#include "platform/platform.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using rk50bench::BenchPlatform;
using rk50bench::CountingBackend;
using rk50bench::FindSimulator;

constexpr int kBaud = 9600;
// The gap that ends the identification read.
constexpr double kIdentGapMs = 100.0;

double WireMs(std::size_t bytes) {
    return static_cast<double>(bytes) * 11.0 * 1000.0 / kBaud;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    rk50bench::OffscreenWithOwnSettings(home);
    QApplication qapp(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString simPath = FindSimulator(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());
    if (simPath.isEmpty())
        return 2;

    std::printf("editor opening read against vexa04-sim over a pty, %d baud, turnaround 0, "
                "median of %d runs\n",
                kBaud, runs);
    std::printf("%-8s %9s %6s %9s %9s %9s %7s %9s %7s\n", "variant", "requests", "bytes", "median",
                "min", "floor", "ratio", "reply fl", "ratio");
    int failures = 0;
    for (int variant : {1, 3}) {
        const QString link = home.filePath(QStringLiteral("ttyVEXA%1").arg(variant));
        QProcess sim;
        if (!rk50bench::StartSimulator(sim, simPath, home.path(), link,
                                       QStringLiteral("1:firmware=LX-T-40-0%1").arg(variant), 1))
            return 2;
        BenchPlatform platform;
        std::size_t sent = 0, got = 0;
        int requests = 0;
        auto backend = std::make_unique<CountingBackend>();
        backend->sent = &sent;
        backend->got = &got;
        backend->requests = &requests;
        std::vector<double> ms;
        std::size_t bytesOut = 0, bytesIn = 0;
        int requestsPerRun = 0;
        double waitsMs = 0;
        double quietMs = 0;
        {
            rk50gui::Application program(platform, std::move(backend));
            rk50gui::Tmenu_mod& editor = program.menu_mod();
            platform.onModal = [&](QDialog&) {
                sent = got = 0;
                requests = 0;
                platform.pausedMs = 0;
                platform.pauses = 0;
                QElapsedTimer t;
                t.start();
                QMetaObject::invokeMethod(editor.Timer1, "timeout", Qt::DirectConnection);
                ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
                bytesOut = sent;
                bytesIn = got;
                requestsPerRun = requests;
                waitsMs = platform.pausedMs + kIdentGapMs;
                // Every pause is longer than the quiet time, and so is the gap that ends the
                // identification; the port was opened before the clock started.
                const int quietRequests = std::max(0, requests - platform.pauses - 2);
                quietMs = quietRequests * static_cast<double>(rk50::SyncTimeUs(kBaud)) / 1000.0;
            };
            for (int i = 0; i <= runs; ++i) // the first run warms up and is not counted
                program.Vexa_04().mn_parametry->trigger();
            if (editor.FirmwareVariant != variant)
                ++failures;
        }
        sim.terminate();
        sim.waitForFinished(3000);
        failures += platform.boxes;
        ms.erase(ms.begin());
        std::sort(ms.begin(), ms.end());
        const double median = ms[ms.size() / 2];
        const double floor = WireMs(bytesOut + bytesIn) + waitsMs + quietMs;
        const double replyFloor = WireMs(bytesIn) + waitsMs + quietMs;
        std::printf("%-8d %9d %6zu %9.1f %9.1f %9.1f %7.3f %9.1f %7.3f\n", variant, requestsPerRun,
                    bytesOut + bytesIn, median, ms.front(), floor, median / floor, replyFloor,
                    median / replyFloor);
    }
    return failures == 0 ? 0 : 1;
}
