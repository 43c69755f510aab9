// CPU time the program uses while measuring: the main window polls vexa04-sim over a
// pseudo-terminal once a second (open, request, 54-byte reply, close, display), on the real
// event loop, for a number of seconds; reported as CPU milliseconds per wall-clock second
// and per poll, for this process only (the simulator's own time is not counted).
//
//   bench_gui_poll_cpu [SECONDS] [PATH-TO-vexa04-sim]
// Without a path it looks next to this program's build folder (../tools/sim/vexa04-sim) and
// then at $VEXA04_SIM.
#include "app/application.h"
#include "buslink/posix_backend.h"
#include "gui_bench_support.h"
#include "platform/platform.h"

#include "buslink/clock.h"
#include "system/time_zone.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

using rk50bench::BenchPlatform;
using rk50bench::FindSimulator;

double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

} // namespace

int main(int argc, char** argv) {
    rk50::TakeTimeZoneOnce(); // as the program's entry does
    QTemporaryDir home;
    rk50bench::OffscreenWithOwnSettings(home);
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
    const QString simPath = FindSimulator(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());
    if (simPath.isEmpty())
        return 2;

    const QString link = home.filePath("ttyVEXA");
    QProcess sim;
    sim.start(simPath, {"--link", link, "--station", "0"});
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "vexa04-sim did not start\n");
        return 2;
    }
    {
        QFile ini(home.filePath("OrbelLX_T40.ini"));
        if (!ini.open(QIODevice::WriteOnly))
            return 2;
        ini.write("[PORTMAP]\nCOM1=" + link.toUtf8() + "\n[PORT]\nCOM=1\n");
    }

    BenchPlatform platform;
    int polls = 0;
    double cpu = 0;
    double wall = 0;
    {
        rk50gui::Application program(platform, std::make_unique<rk50::PosixSerialBackend>());
        rk50gui::TVexa_04& w = program.Vexa_04();
        w.show();
        QApplication::processEvents();
        int lastSecond = -1;
        QObject::connect(w.Timer1, &QTimer::timeout, [&] {
            if (w.lastSecond != lastSecond) {
                lastSecond = w.lastSecond;
                ++polls;
            }
        });
        w.StartMeasuring();
        // Skip the first poll (first use of the port, first paint of the values).
        QElapsedTimer warm;
        warm.start();
        while (warm.elapsed() < 1500)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        polls = 0;
        const double cpu0 = CpuMs();
        QElapsedTimer timer;
        timer.start();
        QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &app, &QApplication::quit);
        QApplication::exec();
        wall = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        cpu = CpuMs() - cpu0;
        if (w.lb_error->isVisible() || platform.boxes > 0) {
            std::fprintf(stderr, "the poll failed\n");
            return 1;
        }
        w.close();
    }
    sim.terminate();
    sim.waitForFinished(3000);

    std::printf("measuring against vexa04-sim over a pty, %.1f s, %d polls:\n", wall / 1000, polls);
    std::printf("  CPU time of the program: %.2f ms per second (%.3f %% of one core)\n",
                cpu / (wall / 1000), cpu / wall * 100);
    std::printf("  CPU time per poll:       %.2f ms\n", polls > 0 ? cpu / polls : 0.0);
    return 0;
}
