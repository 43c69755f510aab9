#include "pty_simulator.h"

#include <QFile>
#include <QFileInfo>

namespace rk50test {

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
    qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
    QFile ini(dir_.filePath("OrbelLX_T40.ini"));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    ini.write("[PORTMAP]\nCOM1=" + link.toUtf8() +
              "\n[PORT]\nCOM=1\n[ADRESA]\nDA=" + QByteArray::number(da) + "\n");
    return true;
}

void PtySimulator::stop() {
    if (sim_.state() == QProcess::NotRunning)
        return;
    sim_.terminate();
    if (!sim_.waitForFinished(3000))
        sim_.kill();
    sim_.waitForFinished(3000);
}

} // namespace rk50test
