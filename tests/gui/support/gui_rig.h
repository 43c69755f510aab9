#pragma once
// The whole program on the offscreen platform: its windows over an in-process serial device
// answered by simulated regulators, time on the test platform's virtual clock, and settings
// in a store of its own (an INI file in a temporary folder, which XDG_CONFIG_HOME points at).
#include "test_platform.h"

#include "app/application.h"
#include "buslink/bus_peer.h"
#include "buslink/inprocess_backend.h"
#include "model/bus.h"

#include <QComboBox>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

namespace rk50test {

// The device name COM 1 stands for on POSIX when the store maps nothing.
std::string DefaultCom1();

class GuiRig {
public:
    // A fresh store and a line with no stations yet.
    GuiRig();
    ~GuiRig();

    // Starts the program (creates the nine windows) on the current store.
    rk50gui::Application& start();
    // Closes the main window as the user would (settings written), then ends the program.
    void close();
    // close() and start() again on the same store.
    rk50gui::Application& restart();

    rk50gui::Application& app() { return *app_; }
    rk50gui::TVexa_04& main() { return app_->Vexa_04(); }
    rk50gui::Tport& port() { return app_->port(); }

    // A station on the simulated line behind `device` (COM 1 by default).
    vexa04::Vexa04Station& addStation(int address, const std::string& firmware = "LX-T-40-03");
    // Puts another peer behind `device` in place of the simulated line.
    void attachPeer(const std::string& device, std::shared_ptr<rk50::BusPeer> peer);

    // The INI file of this rig's store, and writing into it before start().
    QString iniPath() const;
    void writeIni(const QByteArray& content);
    QString readIni() const;
    // The change journal's file where the program's settings name none.
    QString journalPath() const;

    // One poll: the clock moves on by a second, then Timer1 fires (when it runs).
    bool pollOnce();
    // One poll at `msIntoSecond` past the next full second of the clock, so the times a poll
    // writes do not drift with the time each exchange takes.
    bool pollOnSecond(int msIntoSecond = 100);

    TestPlatform platform;
    std::shared_ptr<rk50::InProcessPorts> ports;
    std::shared_ptr<vexa04::SimulatedBus> bus;
    std::string device;

private:
    QTemporaryDir config_;
    QByteArray oldConfigHome_;
    bool hadConfigHome_ = false;
    QByteArray oldDataHome_;
    bool hadDataHome_ = false;
    QByteArray oldAppData_;
    std::unique_ptr<rk50gui::Application> app_;
};

// A timer tick as the event loop would deliver it; false (and nothing happens) when the timer
// is stopped.
bool Fire(QTimer* timer);
// The user picks entry `index` of a drop-down list.
void Pick(QComboBox* list, int index);
// A control of `window` by object name, not looking into the other windows it owns.
QObject* FindControl(QWidget* window, const QString& name);
template <class T> T* Control(QWidget* window, const QString& name) {
    return qobject_cast<T*>(FindControl(window, name));
}

// A regulator that answers only the measured-values request, with values the test sets
// (NaN, infinities, relay 2, output above 100 ...).
class ScriptedMeter final : public rk50::BusPeer {
public:
    struct Circuit {
        float measuredValue = 0;
        float setpoint = 0;
        std::uint8_t outputPercent = 0;
        std::uint8_t relayOn = 0;
    };
    std::array<Circuit, 4> circuits{};
    std::uint8_t address = 0;

    void receive(const std::uint8_t* data, std::size_t n, std::int64_t atUs, std::int32_t baudRate,
                 std::vector<rk50::TimedByte>& reply) override;

private:
    std::vector<std::uint8_t> pending_;
};

} // namespace rk50test
