#pragma once
// What the window benchmarks share: a platform layer on real time that prints message boxes
// (nobody is there to close them) and runs a hook when a dialog is shown modally, and the
// search for the simulator program.
#include "buslink/clock.h"
#include "platform/platform.h"
#include "sim_line.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtGlobal>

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
        return saveAnswer;
    }
    // Without a hook the dialog is not shown at all. With `realModal` it runs its own event loop
    // as in the program, and the hook only arms what will close it.
    int execModal(QDialog& dialog) override {
        if (realModal) {
            if (onModal)
                onModal(dialog);
            return dialog.exec();
        }
        if (!onModal)
            return 0;
        dialog.show();
        onModal(dialog);
        dialog.hide();
        return QDialog::Rejected;
    }
    void sleepMs(int ms) override {
        pausedMs += ms;
        ++pauses;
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
    int pauses = 0;
    std::function<void(QDialog&)> onModal;
    bool realModal = false;
    std::optional<QString> saveAnswer; // what every save dialog answers
};

// The real port, counting the bytes that cross it.
class CountingBackend final : public rk50::SerialBackend {
public:
    bool create(const std::string& name) override { return port.create(name); }
    bool setupQueues(std::size_t in, std::size_t out) override { return port.setupQueues(in, out); }
    bool setTimeouts(const rk50::Timeouts& t) override { return port.setTimeouts(t); }
    bool getLineSettings(rk50::LineSettings& s) override { return port.getLineSettings(s); }
    bool setLineSettings(const rk50::LineSettings& s) override { return port.setLineSettings(s); }
    void purge(bool receive, bool transmit) override { port.purge(receive, transmit); }
    bool write(const std::uint8_t* data, std::size_t n, std::size_t& written) override {
        const bool ok = port.write(data, n, written);
        *sent += written;
        ++*requests;
        return ok;
    }
    bool read(std::uint8_t* buf, std::size_t n, std::size_t& received) override {
        const bool ok = port.read(buf, n, received);
        *got += received;
        return ok;
    }
    void close() override { port.close(); }
    bool isOpen() const override { return port.isOpen(); }
    bool awaitQuiet(std::int64_t quietUs, std::int64_t limitUs) override {
        return port.awaitQuiet(quietUs, limitUs);
    }

    rk50::PosixSerialBackend port;
    std::size_t* sent = nullptr;
    std::size_t* got = nullptr;
    int* requests = nullptr;
};

// `given`, else vexa04-sim next to this program's build folder, else $VEXA04_SIM; empty, with
// a message, when there is none.
inline QString FindSimulator(const QString& given) {
    std::string path = given.toStdString();
    char* argv[] = {nullptr, path.data()};
    const QString found = QString::fromStdString(bench::FindSimulator(2, argv));
    if (found.isEmpty())
        std::fprintf(stderr, "vexa04-sim not found; give its path\n");
    return found;
}

// Offscreen unless a platform is named, and a settings store in `home`, so a benchmark never
// touches the user's own settings. Call before the QApplication is made.
inline void OffscreenWithOwnSettings(const QTemporaryDir& home) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
}

// Starts `simPath` serving one station (a description such as "1:firmware=LX-T-40-03") on a
// terminal linked at `link`, and writes the settings store in `home` (XDG_CONFIG_HOME): COM 1
// on that terminal at 9600 baud, destination address `da`. False, with a message, when either
// fails.
inline bool StartSimulator(QProcess& sim, const QString& simPath, const QString& home,
                           const QString& link, const QString& station, int da) {
    sim.start(simPath, {"--link", link, "--turnaround-us", "0", "--station", station});
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "vexa04-sim did not start\n");
        return false;
    }
    QFile ini(QDir(home).filePath("OrbelLX_T40.ini"));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write the settings store\n");
        return false;
    }
    ini.write("[PORTMAP]\nCOM1=" + link.toUtf8() + "\n[PORT]\nCOM=1\nBAUDRATE=9600\n" +
              "[ADRESA]\nDA=" + QByteArray::number(da) + "\n");
    return true;
}

} // namespace rk50bench
