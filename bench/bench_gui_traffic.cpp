// What the traffic window costs while the line is as busy as it can be: status requests back
// to back at 115200 bit/s, every address answering, on the in-process line and a virtual
// clock (line time is exact; only this process's CPU is timed). The window repaints on its
// 250 ms tick; reported is the CPU time of those ticks (fetching the new rows, the station
// table, the paint) per second of line time, first from an empty history and then with the
// history full (100,000 telegrams).
//
//   bench_gui_traffic [SECONDS]
#include "buslink/bus_peer.h"
#include "buslink/frame.h"
#include "buslink/inprocess_backend.h"
#include "buslink/serial_line.h"
#include "buslink/services.h"
#include "gui_bench_support.h"
#include "traffic/traffic_window.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

// Every address answers a status request, 200 us after the request, at the line's rate.
class EveryoneAnswers final : public rk50::BusPeer {
public:
    void receive(const std::uint8_t* d, std::size_t n, std::int64_t atUs, std::int32_t baud,
                 std::vector<rk50::TimedByte>& reply) override {
        if (n < 6 || d[0] != rk50::kSd1)
            return;
        const std::uint8_t r[6] = {
            rk50::kSd1, d[2], d[1], 0x00, rk50::FoldChecksum(std::uint32_t{d[2]} + d[1]),
            rk50::kEd};
        for (std::size_t i = 0; i < 6; ++i)
            reply.push_back({r[i], atUs + 200 + rk50::WireTimeUs(i + 1, baud)});
    }
};

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    QApplication app(argc, argv);

    rk50::VirtualClock clock;
    auto ports = std::make_shared<rk50::InProcessPorts>(clock);
    ports->addDevice("bus", std::make_shared<EveryoneAnswers>());
    rk50::SerialLine line(std::make_unique<rk50::InProcessBackend>(ports));
    line.baudRate = 115200;
    line.portMap.setDevice(1, "bus");
    if (line.OpenPort(1) != 0)
        return 1;
    rk50::Link link(line);
    rk50bench::BenchPlatform platform;
    platform.busClockOverride = &clock;
    rk50gui::TrafficWindow w(platform, link);
    w.resize(1040, 600);
    w.show();
    w.Timer1->stop(); // the ticks are driven here, on line time
    QApplication::processEvents();

    std::uint8_t address = 0;
    // One tick of the window's timer after 250 ms of line time; returns its CPU time.
    auto tick = [&] {
        const std::int64_t end = clock.nowUs() + rk50gui::TrafficWindow::kRepaintMs * 1000;
        while (clock.nowUs() < end) {
            rk50::SetDestinationAddress(link, address);
            address = static_cast<std::uint8_t>((address + 1) % 128);
            if (!rk50::RequestStatus(link))
                std::exit(1);
        }
        const double t0 = ThreadCpuMs();
        w.Timer1Timer();
        // Paint what the tick marked dirty, as the event loop would.
        QApplication::processEvents();
        return ThreadCpuMs() - t0;
    };
    auto phase = [&](const char* label) {
        const std::uint64_t before = w.log().recorded();
        double cpu = 0;
        const int ticks = seconds * 1000 / rk50gui::TrafficWindow::kRepaintMs;
        for (int i = 0; i < ticks; ++i)
            cpu += tick();
        const double perSecond = cpu / seconds;
        std::printf("%-28s %8.0f telegrams/s  %7.2f ms CPU per second  %5.2f %% of a core  "
                    "(%zu held)\n",
                    label, static_cast<double>(w.log().recorded() - before) / seconds, perSecond,
                    perSecond / 10.0, w.log().size());
        std::fflush(stdout);
    };

    std::printf("Traffic window, 1040 x 600 offscreen, status requests back to back at 115200 "
                "bit/s, all answering; %d s of line time each.\n",
                seconds);
    phase("from an empty history");
    while (w.log().size() < w.log().capacity())
        tick();
    phase("with the history full");
    line.ClosePort();
    return 0;
}
