// Where the windows open and how wide the main window stays: status texts never widen it, the
// station it reads is named in its status bar, and the overview and the traffic window open
// within the screen.
#include "gui_rig.h"

#include "buslink/frame.h"
#include "monitor/main_window.h"
#include "overview/line_overview_window.h"
#include "traffic/traffic_window.h"

#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace rk50test;
using rk50gui::TVexa_04;

namespace {

// The layouts settle as the event loop would let them.
void Settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// With RK50_SHOTS naming a folder, a picture of the window for the documentation.
void Picture(QWidget& window, const char* name) {
    const QString folder = qEnvironmentVariable("RK50_SHOTS");
    if (!folder.isEmpty())
        window.grab().save(QDir(folder).filePath(QString::fromLatin1(name)));
}

} // namespace

class WindowBoundsTest : public QObject {
    Q_OBJECT
private slots:
    void aLongStatusTextNeverWidensTheMainWindowNorItsStoredWidth();
    void theStatusBarNamesTheStationThePollReads();
    void theOverviewAndTheTrafficWindowOpenWithinTheirScreen_data();
    void theOverviewAndTheTrafficWindowOpenWithinTheirScreen();
};

void WindowBoundsTest::aLongStatusTextNeverWidensTheMainWindowNorItsStoredWidth() {
    GuiRig rig;
    QTemporaryDir dir;
    rig.addStation(0);
    TVexa_04& w = rig.start().Vexa_04();
    w.show();
    Settle();
    QCOMPARE(w.width(), TVexa_04::kDesignedWidth);
    // A long path in the file panel, then the port lost while logging.
    rig.platform.saveAnswers.push_back(dir.filePath(QStringLiteral("a-rather-long-folder-name/") +
                                                    QString(40, QLatin1Char('x')) +
                                                    QStringLiteral("/log.txt")));
    QDir().mkpath(QFileInfo(rig.platform.saveAnswers.front().value()).path());
    w.mn_new->trigger();
    QVERIFY(w.logging);
    w.StartMeasuring();
    QVERIFY(rig.pollOnce());
    rig.ports->unplug(rig.device);
    QVERIFY(rig.pollOnce());
    QVERIFY(!w.portLostLabel->isHidden());
    QVERIFY(w.portLostLabel->text().startsWith(QStringLiteral("Port COM1 nedostupný od ")));
    QCOMPARE(w.portLostLabel->toolTip(), w.portLostLabel->text());
    Settle();
    QCOMPARE(w.width(), TVexa_04::kDesignedWidth);
    Picture(w, "main-window-outage.png");
    QVERIFY(w.StatusBar1->geometry().right() < w.width());
    QVERIFY(w.portLostLabel->geometry().right() <= w.StatusBar1->width());
    rig.ports->plugBack(rig.device);
    QVERIFY(rig.pollOnce());
    QVERIFY(w.portLostLabel->isHidden());
    rig.close();
    QSettings ini(rig.iniPath(), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("DESKTOP/Width")).toInt(), TVexa_04::kDesignedWidth);
}

void WindowBoundsTest::theStatusBarNamesTheStationThePollReads() {
    GuiRig rig;
    rig.addStation(0);
    rig.addStation(5);
    rig.writeIni("[PREHLED]\nSTANICE=0,5\n");
    TVexa_04& w = rig.start().Vexa_04();
    w.StartMeasuring();
    QVERIFY(rig.pollOnce());
    QCOMPARE(w.statusPanelText(3), QStringLiteral("Stanice 0"));
    // Its tooltip names the device the chosen COM number stands for.
    QCOMPARE(w.StatusPanels[3]->toolTip(),
             QStringLiteral("COM1: ") + QString::fromStdString(rig.device));
    // A double-click in the overview hands the main window another station.
    rk50gui::LineOverviewWindow& overview = rig.app().lineOverview();
    overview.Open();
    overview.str_staniceDblClick(4);
    QCOMPARE(w.statusPanelText(3), QStringLiteral("Stanice 5"));
    rig.ports->clearWritten(rig.device);
    QVERIFY(rig.pollOnce());
    const auto& sent = rig.ports->written(rig.device);
    QCOMPARE(sent.size(), std::size_t{1});
    QCOMPARE(int(sent.front().at(4)), 5);
    QCOMPARE(w.statusPanelText(3), QStringLiteral("Stanice 5"));
}

void WindowBoundsTest::theOverviewAndTheTrafficWindowOpenWithinTheirScreen_data() {
    QTest::addColumn<QString>("window");
    QTest::newRow("Přehled linky") << QStringLiteral("prehled");
    QTest::newRow("Provoz na lince") << QStringLiteral("provoz");
}

void WindowBoundsTest::theOverviewAndTheTrafficWindowOpenWithinTheirScreen() {
    QFETCH(QString, window);
    GuiRig rig;
    rig.start();
    QWidget* opened = nullptr;
    if (window == QStringLiteral("prehled")) {
        rig.app().lineOverview().Open();
        opened = &rig.app().lineOverview();
    } else {
        rig.app().trafficWindow().Open();
        opened = &rig.app().trafficWindow();
    }
    QVERIFY(opened->isVisible());
    const QRect room = opened->screen()->availableGeometry();
    QVERIFY2(room.contains(opened->frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                            .arg(opened->frameGeometry().x())
                            .arg(opened->frameGeometry().y())
                            .arg(opened->frameGeometry().width())
                            .arg(opened->frameGeometry().height())
                            .arg(room.width())
                            .arg(room.height())));
}

QTEST_MAIN(WindowBoundsTest)
#include "tst_window_bounds.moc"
