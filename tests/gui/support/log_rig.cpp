#include "log_rig.h"

#include "monitor/main_window.h"

#include <QAction>
#include <QFile>
#include <QtTest>

namespace rk50test {

using rk50gui::TVexa_04;

const QByteArray kHeader = "Okruh 1; Okruh 2; Okruh 3; Okruh 4; \xC8"
                           "as; Datum\r\n";

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(no file)";
    return file.readAll();
}

// A regulator whose values show as "21,50", "-3,25", "0,00", "1234,60" with a comma.
std::shared_ptr<ScriptedMeter> FixedMeter() {
    auto meter = std::make_shared<ScriptedMeter>();
    const float values[4] = {21.5f, -3.25f, 0.0f, 1234.567f};
    for (std::size_t k = 0; k < 4; ++k)
        meter->circuits[k].measuredValue = values[k];
    return meter;
}

// The test's regional formats: comma, day.month.year without leading zeros, 24-hour time.
void CzechFormats(TestPlatform& platform) {
    platform.separator = QLatin1Char(',');
    platform.dateFormat = QStringLiteral("d.M.yyyy");
    platform.timeFormat = QStringLiteral("H:mm:ss");
}

// The data line of FixedMeter at a time of day (the test platform's day is 2 March 2026).
QByteArray FixedLine(const QTime& time) {
    return "21,50; -3,25; 0,00; 1234,60; " + time.toString("H:mm:ss").toLatin1() +
           ";   2.3.2026\r\n";
}

// The lines the next `n` polls of FixedMeter make (polls on the second, see pollOnSecond).
QByteArray FixedLines(GuiRig& rig, int n) {
    QByteArray lines;
    QTime t = rig.platform.now().time();
    for (int i = 0; i < n; ++i) {
        t = t.addSecs(1);
        lines += FixedLine(QTime(t.hour(), t.minute(), t.second()));
    }
    return lines;
}

void Polls(GuiRig& rig, int n) {
    for (int i = 0; i < n; ++i)
        QVERIFY(rig.pollOnSecond());
}

// A new log file chosen through "Nový..".
void NewFile(GuiRig& rig, const QString& path) {
    rig.platform.saveAnswers.push_back(path);
    rig.main().mn_new->trigger();
}

// File interval 1 second in the store, before the program starts.
void OneSecondInStore(GuiRig& rig) {
    rig.writeIni("[ZAZNAM]\nJ_SOUB=0\nSOUBOR=1\n");
}

// The program started with Czech formats and a file interval of one second.
TVexa_04& StartCzechAtOneSecond(GuiRig& rig) {
    CzechFormats(rig.platform);
    OneSecondInStore(rig);
    return rig.start().Vexa_04();
}

} // namespace rk50test
