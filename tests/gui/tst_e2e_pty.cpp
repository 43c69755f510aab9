// End to end through a pseudo-terminal: the program's main window polls the simulator
// program in real time and shows its values, and the port dialog's scan finds it.
#include "pty_simulator.h"
#include "test_platform.h"

#include "app/application.h"
#include "buslink/posix_backend.h"
#include "buslink/system_backend.h"
#include "portsetup/port_dialog.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <algorithm>

using namespace rk50test;

class PtyEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void theMainWindowShowsTheSimulatorsValues();
    void theScanFindsTheSimulatedStation();
    void theMainWindowPollsThroughADeviceServer_data();
    void theMainWindowPollsThroughADeviceServer();
    void aPortThatCannotBeOpenedIsNamedWithItsDeviceAndReason();
    void aLostLinkIsWaitedForWhileLoggingAndTheLogGoesOnWhenItIsBack();

private:
    PtySimulator sim_;
};

void PtyEndToEndTest::init() {
    // A fixed process value, so that the window has one known value to show.
    QVERIFY(sim_.start({"--station", "3:pv=21.5", "--seconds", "60"}, 3));
}

void PtyEndToEndTest::cleanup() {
    sim_.stop();
}

void PtyEndToEndTest::theMainWindowShowsTheSimulatorsValues() {
    TestPlatform platform;
    platform.realTime = true;
    rk50gui::Application app(platform, std::make_unique<rk50::PosixSerialBackend>());
    rk50gui::TVexa_04& w = app.Vexa_04();
    w.show();
    w.StartMeasuring();
    // The first poll comes within a second; the bound is only there for a hang.
    QTRY_COMPARE_WITH_TIMEOUT(w.pa_meas[0]->text(), QStringLiteral("21.50"), 10000);
    QVERIFY2(platform.boxes.empty(), qPrintable(platform.boxTexts().join('|')));
    QVERIFY(w.Timer1->isActive());
    QVERIFY(w.lb_error->isHidden());
    QCOMPARE(w.errorCount, 0);
    // The station's process value on every circuit, and its default setpoints.
    const QStringList setpoints{"120.00", "65.00", "85.00", "12.00"};
    for (std::size_t k = 0; k < 4; ++k) {
        QCOMPARE(w.pa_meas[k]->text(), QStringLiteral("21.50"));
        QCOMPARE(w.pa_sp[k]->text(), setpoints[static_cast<int>(k)]);
    }
    // Far below its setpoint, circuit 1 heats at full output.
    QCOMPARE(w.lb_yout[0]->text(), QStringLiteral("100 %"));
    w.close();
}

void PtyEndToEndTest::theMainWindowPollsThroughADeviceServer_data() {
    QTest::addColumn<QString>("scheme");
    QTest::newRow("RFC 2217") << "rfc2217";
    QTest::newRow("raw TCP") << "tcp";
}

void PtyEndToEndTest::theMainWindowPollsThroughADeviceServer() {
    QFETCH(QString, scheme);
    QVERIFY(sim_.serveThroughSer2net(scheme.toStdString()));
    TestPlatform platform;
    platform.realTime = true;
    rk50gui::Application app(platform, rk50::MakeSystemSerialBackend());
    rk50gui::TVexa_04& w = app.Vexa_04();
    w.show();
    w.StartMeasuring();
    QTRY_COMPARE_WITH_TIMEOUT(w.pa_meas[0]->text(), QStringLiteral("21.50"), 10000);
    // The next poll, on a connection of its own.
    const std::uint32_t opens = app.line().openCount();
    QTRY_VERIFY_WITH_TIMEOUT(app.line().openCount() > opens, 10000);
    QVERIFY2(platform.boxes.empty(), qPrintable(platform.boxTexts().join('|')));
    QVERIFY(w.lb_error->isHidden());
    QCOMPARE(w.errorCount, 0);
    QCOMPARE(w.pa_meas[3]->text(), QStringLiteral("21.50"));
    w.close();
}

void PtyEndToEndTest::theScanFindsTheSimulatedStation() {
    TestPlatform platform;
    platform.realTime = true;
    rk50gui::Application app(platform, std::make_unique<rk50::PosixSerialBackend>());
    rk50gui::Tport& port = app.port();
    platform.onDialog("port", [&](QDialog&) {
        port.tl_najit->click();
        // Addresses 0..3: the silent ones cost their read time-out each.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(port.scanAddress >= 4, 10000); }();
        port.tl_prerusit->click();
        return int(QDialog::Accepted);
    });
    app.Vexa_04().mn_komunikace->trigger();
    QCOMPARE(port.cell(4, 1), QStringLiteral("3"));
    QCOMPARE(port.cell(3, 1), QStringLiteral(" "));
    QVERIFY(platform.boxes.empty());
}

void PtyEndToEndTest::aPortThatCannotBeOpenedIsNamedWithItsDeviceAndReason() {
    // The store the simulator's set-up wrote, now naming a device that is not there.
    const QDir config(qEnvironmentVariable("XDG_CONFIG_HOME"));
    const QString missing = config.filePath("ttyUSB9");
    QFile ini(config.filePath("OrbelLX_T40.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[PORTMAP]\nCOM2=" + missing.toUtf8() + "\n[PORT]\nCOM=2\n");
    ini.close();
    TestPlatform platform;
    platform.realTime = true;
    rk50gui::Application app(platform, std::make_unique<rk50::PosixSerialBackend>());
    app.Vexa_04().StartMeasuring();
    QTRY_VERIFY_WITH_TIMEOUT(!platform.boxes.empty(), 5000);
    QCOMPARE(platform.boxes[0].text,
             "Sériový port COM2 nelze otevřít (" + missing + ": zařízení neexistuje)");
}

void PtyEndToEndTest::aLostLinkIsWaitedForWhileLoggingAndTheLogGoesOnWhenItIsBack() {
    // COM 1 is the simulator's link: removing it is a USB adapter pulled out.
    const QDir config(qEnvironmentVariable("XDG_CONFIG_HOME"));
    const QString link = config.filePath("ttyVEXA");
    const QString terminal = QFileInfo(link).symLinkTarget();
    QVERIFY(!terminal.isEmpty());
    QFile ini(config.filePath("OrbelLX_T40.ini"));
    QVERIFY(ini.open(QIODevice::Append));
    ini.write("[ZAZNAM]\nJ_SOUB=0\nSOUBOR=1\n"); // a log line every poll
    ini.close();
    TestPlatform platform;
    platform.realTime = true;
    rk50gui::Application app(platform, std::make_unique<rk50::PosixSerialBackend>());
    rk50gui::TVexa_04& w = app.Vexa_04();
    w.show();
    platform.saveAnswers.push_back(config.filePath("log.txt"));
    w.mn_new->trigger();
    QVERIFY(w.logging);
    w.StartMeasuring();
    QTRY_COMPARE_WITH_TIMEOUT(w.pa_meas[0]->text(), QStringLiteral("21.50"), 10000);

    QVERIFY(QFile::remove(link));
    QTRY_VERIFY_WITH_TIMEOUT(!w.portLostLabel->isHidden(), 5000);
    QVERIFY(w.portLostLabel->text().startsWith(QStringLiteral("Port COM1 nedostupný od ")));
    // The seventh second without the port shows the error, as a silent regulator would.
    QTRY_VERIFY_WITH_TIMEOUT(!w.lb_error->isHidden(), 15000);
    QVERIFY(w.Timer1->isActive());
    QVERIFY(QFile::link(terminal, link));
    QTRY_VERIFY_WITH_TIMEOUT(w.portLostLabel->isHidden(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(w.pa_meas[0]->text(), QStringLiteral("21.50"), 5000);
    QVERIFY(w.lb_error->isHidden());
    QVERIFY2(platform.boxes.empty(), qPrintable(platform.boxTexts().join('|')));

    // A line a second throughout, the outage's with zeros, none twice.
    const QStringList lines = w.logBuffer.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(lines.size() >= 9);
    QVERIFY2(QSet<QString>(lines.begin(), lines.end()).size() == lines.size(),
             qPrintable(lines.join(QLatin1Char('|'))));
    QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
        return l.startsWith(QStringLiteral("0; 0; 0; 0; "));
    }));
    QVERIFY(lines.back().startsWith(QStringLiteral("21.50; ")));
    // The port choice, in the dialog and in the store, is still COM 1.
    QCOMPARE(app.port().selectedPort(), 1);
    w.close();
    QSettings stored(config.filePath("OrbelLX_T40.ini"), QSettings::IniFormat);
    QCOMPARE(stored.value("PORT/COM").toString(), QStringLiteral("1"));
}

QTEST_MAIN(PtyEndToEndTest)
#include "tst_e2e_pty.moc"
