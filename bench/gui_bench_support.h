#pragma once
// What the window benchmarks share: a platform layer on real time that prints message boxes
// (nobody is there to close them) and runs a hook when a dialog is shown modally, and the
// search for the simulator program.
#include "buslink/clock.h"
#include "platform/platform.h"
#include "sim_line.h"

#include <QDialog>

#include <cstdio>
#include <functional>
#include <string>

namespace rk50bench {

class BenchPlatform final : public rk50gui::Platform {
public:
    rk50gui::MsgAnswer messageBox(QWidget*, const QString& text, const QString& caption,
                                  rk50gui::MsgIcon, rk50gui::MsgButtons) override {
        std::fprintf(stderr, "message box %s: %s\n", qPrintable(caption), qPrintable(text));
        ++boxes;
        return rk50gui::MsgAnswer::No;
    }
    std::optional<QString> saveFileName(QWidget*, const rk50gui::SaveDialogRequest&) override {
        return std::nullopt;
    }
    // Without a hook the dialog is not shown at all.
    int execModal(QDialog& dialog) override {
        if (!onModal)
            return 0;
        dialog.show();
        onModal(dialog);
        dialog.hide();
        return QDialog::Rejected;
    }
    void sleepMs(int ms) override {
        pausedMs += ms;
        clock.sleepMs(ms);
    }
    QDateTime now() override { return QDateTime::currentDateTime(); }
    rk50::Clock& busClock() override { return busClockOverride ? *busClockOverride : clock; }
    QChar decimalSeparator() override { return QLatin1Char('.'); }
    QString shortDate(const QDate& d) override { return d.toString("dd.MM.yyyy"); }
    QString longTime(const QTime& t) override { return t.toString("HH:mm:ss"); }

    rk50::SystemClock clock;
    rk50::Clock* busClockOverride = nullptr; // a line on a virtual clock, when set
    int boxes = 0;
    double pausedMs = 0; // pauses asked for, for a benchmark's floor
    std::function<void(QDialog&)> onModal;
};

// `given`, else vexa04-sim next to this program's build folder, else $VEXA04_SIM.
inline QString FindSimulator(const QString& given) {
    std::string path = given.toStdString();
    char* argv[] = {nullptr, path.data()};
    return QString::fromStdString(bench::FindSimulator(2, argv));
}

} // namespace rk50bench
