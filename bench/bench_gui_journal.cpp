// The change journal window over a journal of 100,000 records (44.6 MB): how long the window
// takes to list it, the longest single turn of its work (how long the window stops answering
// at most), the memory the listed records take, a filter applied to all of them, and the
// verification, also in turns.
//
//   bench_gui_journal [RECORDS]      (TURNS=1 in the environment prints every turn)
#include "gui_bench_support.h"
#include "journal/journal.h"
#include "journal/journal_window.h"
#include "settings/settings_store.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// The resident memory of this process, in MB.
double ResidentMb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

double Ms(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

struct Turns {
    double totalMs = 0;
    double longestMs = 0;
    int turns = 0;
};

// Runs the window's work turn by turn, as its timer would, letting the window paint between.
Turns RunWork(rk50gui::JournalWindow& w) {
    Turns t;
    QElapsedTimer all;
    all.start();
    while (w.working()) {
        w.Timer1->stop(); // the turns are driven here, each one timed
        QElapsedTimer turn;
        turn.start();
        w.Timer1Timer();
        w.Timer1->stop();
        t.longestMs = std::max(t.longestMs, Ms(turn));
        if (std::getenv("TURNS"))
            std::printf("turn %d: %.0f ms\n", t.turns, Ms(turn));
        ++t.turns;
        QApplication::processEvents();
    }
    t.totalMs = Ms(all);
    return t;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int records = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100'000;
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("journal.jsonl")).toStdString();

    // The records of a parameter-set load, chained as the writer chains them, written at once.
    rk50::JournalRecord r;
    r.context = rk50::SessionContext("rk50 1.1.0.0", "/dev/ttyUSB0");
    r.type = "VEXA 04 regulátor 4 okruhy";
    r.version = "Ver.1.30 LX-T-40-03";
    r.firmware = "LX-T-40-03";
    r.mnemonic = "OPL_";
    r.caption = "Optický alarm LOW";
    r.variable = 4;
    r.before = "-12.5";
    r.beforeFrom = "read";
    r.sent = "-10";
    r.outcome = "written";
    r.prev = rk50::kChainStart;
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < records; ++i) {
            r.time = rk50::LocalTimeText(1'765'000'000LL + i * 7);
            r.da = i % 8;
            r.circuit = i % 4;
            r.index = {r.circuit};
            const std::string line = rk50::RecordLine(r);
            out << line << '\n';
            r.prev = rk50::Sha256Hex(line);
        }
    }

    rk50bench::BenchPlatform platform;
    rk50gui::SettingsStore settings(dir.filePath(QStringLiteral("settings.ini")));
    settings.WriteString(QStringLiteral("DENIK"), QStringLiteral("SOUBOR"),
                         QString::fromStdString(path));
    rk50gui::JournalWindow w(platform, settings);
    QApplication::processEvents();
    const double before = ResidentMb();

    w.Open();
    const Turns read = RunWork(w);
    const double after = ResidentMb();
    std::printf("%d records (%.1f MB): listed in %.0f ms, %d turns, longest turn %.0f ms\n",
                records, static_cast<double>(std::ifstream(path, std::ios::ate).tellg()) / 1e6,
                read.totalMs, read.turns, read.longestMs);
    std::printf("memory of the listed records: %.0f MB (%.0f bytes a record)\n", after - before,
                (after - before) * 1024 * 1024 / records);
    std::printf("status: %s\n", qPrintable(w.lb_stav->text()));

    QElapsedTimer filter;
    filter.start();
    w.cb_stanice->setCurrentIndex(1);
    std::printf("a station filter over all records: %.0f ms (%s)\n", Ms(filter),
                qPrintable(w.lb_stav->text()));
    w.cb_stanice->setCurrentIndex(0);
    filter.restart();
    w.ed_od->setText(QStringLiteral("2025-12-10"));
    w.ed_odExit();
    std::printf("a time filter over all records: %.0f ms (%s)\n", Ms(filter),
                qPrintable(w.lb_stav->text()));
    w.ed_od->clear();
    w.ed_odExit();

    w.tl_overitClick();
    const Turns verify = RunWork(w);
    std::printf("verified in %.0f ms, %d turns, longest turn %.0f ms: %s\n", verify.totalMs,
                verify.turns, verify.longestMs, qPrintable(w.lb_overeni->text()));
    return 0;
}
