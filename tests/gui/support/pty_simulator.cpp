#include "pty_simulator.h"

#include "ser2net_server.h"

#include <QFile>
#include <QFileInfo>

namespace rk50test {

PtySimulator::PtySimulator() = default;

PtySimulator::~PtySimulator() {
    stop();
}

bool PtySimulator::start(const QStringList& args, int da) {
    if (!dir_.isValid())
        return false;
    const QString link = dir_.filePath("ttyVEXA");
    sim_.setProgram(QStringLiteral(VEXA04_SIM_PATH));
    sim_.setArguments(QStringList{"--link", link} + args);
    sim_.start();
    // The simulator prints its terminal's path once it serves it.
    if (!sim_.waitForStarted(5000) || !sim_.waitForReadyRead(5000) || !QFileInfo::exists(link))
        return false;
    da_ = da;
    return writeStore(link.toUtf8());
}

bool PtySimulator::writeStore(const QByteArray& device) {
    qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
    QFile ini(dir_.filePath("OrbelLX_T40.ini"));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    ini.write("[PORTMAP]\nCOM1=" + device +
              "\n[PORT]\nCOM=1\n[ADRESA]\nDA=" + QByteArray::number(da_) + "\n");
    return true;
}

bool PtySimulator::serveThroughSer2net(const std::string& scheme) {
    server_ = std::make_unique<Ser2net>(dir_.filePath("ttyVEXA").toStdString());
    return server_->ready() && writeStore(QByteArray::fromStdString(server_->url(scheme)));
}

void PtySimulator::stop() {
    server_.reset();
    if (sim_.state() == QProcess::NotRunning)
        return;
    sim_.terminate();
    if (!sim_.waitForFinished(3000))
        sim_.kill();
    sim_.waitForFinished(3000);
}

} // namespace rk50test
