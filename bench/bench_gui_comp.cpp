// The COMP page's "čtení" and "zápis" of a full RAMP program (20 segments: 40 values) against
// vexa04-sim over a pseudo-terminal at 9600 baud with the simulator's wire time on, as a ratio
// to the floor: the wire time of every request and reply byte (11 bits a byte) plus the pauses
// the regulator needs (20 ms after each read, 30 ms after each write). A pseudo-terminal passes
// the request at once and only the reply is delayed, so the ratio to the replies' wire time
// plus the pauses is given too: what is above 1 there is the program's (and the terminal's).
//
//   bench_gui_comp [RUNS] [PATH-TO-vexa04-sim]
// Without a path it looks next to this program's build folder (../tools/sim/vexa04-sim) and
// then at $VEXA04_SIM.
#include "app/application.h"
#include "gui_bench_support.h"
#include "monitor/main_window.h"
#include "params/parameter_editor.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kBaud = 9600;

double WireMs(std::size_t bytes) {
    return static_cast<double>(bytes) * 11.0 * 1000.0 / kBaud;
}

// One measured action: times of the runs, and the bytes and pauses of the last run.
struct Measured {
    std::vector<double> ms;
    std::size_t bytesOut = 0;
    std::size_t bytesIn = 0;
    int requests = 0;
    double pausesMs = 0;

    void print(const char* name) {
        std::sort(ms.begin(), ms.end());
        const double median = ms[ms.size() / 2];
        const double floor = WireMs(bytesOut + bytesIn) + pausesMs;
        const double replyFloor = WireMs(bytesIn) + pausesMs;
        std::printf("%-6s %9d %6zu %9.1f %9.1f %9.1f %7.3f %9.1f %7.3f\n", name, requests,
                    bytesOut + bytesIn, median, ms.front(), floor, median / floor, replyFloor,
                    median / replyFloor);
    }
};

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    rk50bench::OffscreenWithOwnSettings(home);
    QApplication qapp(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString simPath =
        rk50bench::FindSimulator(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());
    if (simPath.isEmpty())
        return 2;

    const QString link = home.filePath(QStringLiteral("ttyVEXA"));
    QProcess sim;
    if (!rk50bench::StartSimulator(sim, simPath, home.path(), link, QStringLiteral("1"), 1))
        return 2;

    rk50bench::BenchPlatform platform;
    std::size_t sent = 0, got = 0;
    int requests = 0;
    auto backend = std::make_unique<rk50bench::CountingBackend>();
    backend->sent = &sent;
    backend->got = &got;
    backend->requests = &requests;
    Measured read, write;
    {
        rk50gui::Application program(platform, std::move(backend));
        rk50gui::Tmenu_mod& editor = program.menu_mod();
        auto measure = [&](QPushButton* button, Measured& m) {
            sent = got = 0;
            requests = 0;
            platform.pausedMs = 0;
            QElapsedTimer t;
            t.start();
            button->click();
            m.ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            m.bytesOut = sent;
            m.bytesIn = got;
            m.requests = requests;
            m.pausesMs = platform.pausedMs;
        };
        platform.onModal = [&](QDialog&) {
            QMetaObject::invokeMethod(editor.Timer1, "timeout", Qt::DirectConnection);
            // The user picks RAMP for circuit 1: sent, and its program 0 read.
            auto* profile = editor.findChild<QComboBox*>("cb_prubeh");
            profile->setCurrentIndex(1);
            emit profile->activated(1);
            auto* readButton = editor.findChild<QPushButton*>("tl_read_comp");
            auto* writeButton = editor.findChild<QPushButton*>("tl_write_comp");
            measure(readButton, read); // warms up, not counted
            read.ms.clear();
            for (int i = 0; i < runs; ++i) {
                measure(readButton, read);
                measure(writeButton, write);
            }
        };
        program.Vexa_04().mn_parametry->trigger();
    }
    sim.terminate();
    sim.waitForFinished(3000);
    if (read.ms.empty() || write.ms.empty())
        return 1;

    std::printf("COMP page, a full RAMP program against vexa04-sim over a pty, %d baud, "
                "turnaround 0, median of %d runs\n",
                kBaud, runs);
    std::printf("%-6s %9s %6s %9s %9s %9s %7s %9s %7s\n", "", "requests", "bytes", "median", "min",
                "floor", "ratio", "reply fl", "ratio");
    read.print("read");
    write.print("write");
    return platform.boxes == 0 ? 0 : 1;
}
