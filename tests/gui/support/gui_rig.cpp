#include "gui_rig.h"

#include "buslink/serial_line.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>

#include <cstring>

namespace rk50test {

std::string DefaultCom1() {
    return rk50::PortMap::defaultDevice(1);
}

GuiRig::GuiRig()
    : ports(std::make_shared<rk50::InProcessPorts>(platform.clock)),
      bus(std::make_shared<vexa04::SimulatedBus>()), device(DefaultCom1()) {
    hadConfigHome_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    oldConfigHome_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    // The change journal of the windows' writes goes there too, never into the user's.
    hadDataHome_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    oldDataHome_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", (config_.path() + QStringLiteral("/data")).toUtf8());
#ifdef _WIN32
    oldAppData_ = qgetenv("APPDATA");
    qputenv("APPDATA", QDir::toNativeSeparators(config_.path() + QStringLiteral("/data")).toUtf8());
#endif
    // On Windows the user's own store is the registry, which tests running side by side
    // would share.
    platform.settingsPath = iniPath();
    ports->addDevice(device, bus);
}

GuiRig::~GuiRig() {
    app_.reset();
    if (hadConfigHome_)
        qputenv("XDG_CONFIG_HOME", oldConfigHome_);
    else
        qunsetenv("XDG_CONFIG_HOME");
    if (hadDataHome_)
        qputenv("XDG_DATA_HOME", oldDataHome_);
    else
        qunsetenv("XDG_DATA_HOME");
#ifdef _WIN32
    qputenv("APPDATA", oldAppData_);
#endif
}

QString GuiRig::journalPath() const {
#ifdef _WIN32
    return QDir::toNativeSeparators(config_.path() + QStringLiteral("/data/RK-50/journal.jsonl"));
#else
    return config_.path() + QStringLiteral("/data/rk50/journal.jsonl");
#endif
}

rk50gui::Application& GuiRig::start() {
    app_ = std::make_unique<rk50gui::Application>(platform,
                                                  std::make_unique<rk50::InProcessBackend>(ports));
    return *app_;
}

void GuiRig::close() {
    if (!app_)
        return;
    app_->Vexa_04().close();
    app_.reset();
}

rk50gui::Application& GuiRig::restart() {
    close();
    return start();
}

vexa04::Vexa04Station& GuiRig::addStation(int address, const std::string& firmware) {
    vexa04::StationConfig config;
    config.address = static_cast<std::uint8_t>(address);
    config.firmware = firmware;
    return bus->addStation(config);
}

void GuiRig::attachPeer(const std::string& name, std::shared_ptr<rk50::BusPeer> peer) {
    ports->addDevice(name, std::move(peer));
}

QString GuiRig::iniPath() const {
    return config_.filePath(QStringLiteral("OrbelLX_T40.ini"));
}

void GuiRig::writeIni(const QByteArray& content) {
    QFile file(iniPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

QString GuiRig::readIni() const {
    QFile file(iniPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

bool GuiRig::pollOnce() {
    platform.advanceMs(1000);
    return Fire(main().Timer1);
}

bool GuiRig::pollOnSecond(int msIntoSecond) {
    const int ms = platform.now().time().msec();
    platform.advanceMs(1000 - ms + msIntoSecond);
    return Fire(main().Timer1);
}

bool Fire(QTimer* timer) {
    if (!timer || !timer->isActive())
        return false;
    // The private signal can still be delivered through the meta-object, as the timer does.
    QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
    return true;
}

void Pick(QComboBox* list, int index) {
    list->setCurrentIndex(index);
    emit list->activated(index);
}

namespace {

QObject* FindBelow(QObject* parent, const QString& name) {
    for (QObject* child : parent->children()) {
        if (child->objectName() == name)
            return child;
    }
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && widget->isWindow())
            continue;
        if (QObject* found = FindBelow(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

QObject* FindControl(QWidget* window, const QString& name) {
    return FindBelow(window, name);
}

void ScriptedMeter::receive(const std::uint8_t* data, std::size_t n, std::int64_t atUs,
                            std::int32_t, std::vector<rk50::TimedByte>& reply) {
    pending_.insert(pending_.end(), data, data + n);
    // The measured-values request: 68 04 04 68 DA SA 6C 03 FCS 16.
    while (pending_.size() >= 10) {
        if (pending_[0] != 0x68) {
            pending_.erase(pending_.begin());
            continue;
        }
        const bool measure = pending_[1] == 0x04 && pending_[6] == 0x6C && pending_[7] == 0x03 &&
                             pending_[9] == 0x16 && pending_[4] == address;
        const std::uint8_t pc = pending_[5];
        pending_.erase(pending_.begin(), pending_.begin() + 10);
        if (!measure)
            continue;
        std::vector<std::uint8_t> r(54, 0);
        r[0] = 0x68;
        r[1] = 48;
        r[2] = 48;
        r[3] = 0x68;
        r[4] = pc;
        r[5] = address;
        r[6] = 0x08;
        for (int rec = 0; rec < 4; ++rec) {
            const Circuit& c = circuits[static_cast<std::size_t>(3 - rec)];
            std::uint8_t* p = &r[static_cast<std::size_t>(8 + 11 * rec)];
            p[1] = c.outputPercent;
            std::memcpy(p + 2, &c.setpoint, 4);
            p[6] = c.relayOn;
            std::memcpy(p + 7, &c.measuredValue, 4);
        }
        unsigned sum = 0;
        for (std::size_t i = 4; i < 52; ++i)
            sum += r[i];
        r[52] = static_cast<std::uint8_t>(sum);
        r[53] = 0x16;
        for (std::size_t i = 0; i < r.size(); ++i)
            reply.push_back({r[i], atUs + 1000 + static_cast<std::int64_t>(i) * 100});
    }
}

} // namespace rk50test
