// The once-a-second poll, its display and error state, measuring on and off, and the menu
// commands that hand the line to a dialog.
#include "gui_rig.h"

#include "buslink/frame.h"
#include "buslink/serial_line.h"
#include "monitor/trend_chart.h"
#include "portsetup/port_dialog.h"
#include "text/numfmt.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace rk50test;
using rk50gui::TVexa_04;

namespace {

// A relay panel shows its state through the Window colour of its palette.
QColor PanelColour(const QLabel* panel) {
    return panel->palette().color(QPalette::Window);
}

// The captions are returned in circuit order, so they can be compared against four-item lists.
QStringList Captions(const std::array<QLabel*, 4>& labels) {
    QStringList texts;
    for (const QLabel* l : labels)
        texts << l->text();
    return texts;
}

// kLime and kSilver are the panel colours expected for a relay that is on and one that is off.
const QColor kLime(0x00, 0xFF, 0x00);
const QColor kSilver(0xC0, 0xC0, 0xC0);

// A regulator with four different circuits, and what the window shows of it.
std::shared_ptr<ScriptedMeter> FourCircuits() {
    // Each circuit entry holds the measured value, the setpoint, the output percent and the relay,
    // in the same order the lists below check them. Relay 2 counts as on.
    auto meter = std::make_shared<ScriptedMeter>();
    meter->circuits = {{{21.5f, 120.0f, 40, 1},
                        {-3.25f, 65.0f, 0, 0},
                        {0.004f, 85.5f, 100, 2},
                        {1234.567f, 12.0f, 7, 0}}};
    return meter;
}
// Worked examples: 0.004 shows as "0.00", and 1234.567 is cut to five significant digits, 1234.6,
// which is then shown with two decimals as "1234.60".
const QStringList kFourMeasured{"21.50", "-3.25", "0.00", "1234.60"};
const QStringList kFourSetpoints{"120.00", "65.00", "85.50", "12.00"};
const QStringList kFourOutputs{"40 %", "0 %", "100 %", "7 %"};
// Each bar equals its output percent, because all four outputs lie within 0..100.
const QList<int> kFourBars{40, 0, 100, 7};
const QList<QColor> kFourRelays{kLime, kSilver, kLime, kSilver};

QList<int> Bars(const std::array<QProgressBar*, 4>& bars) {
    QList<int> values;
    for (const QProgressBar* b : bars)
        values << b->value();
    return values;
}

QList<QColor> Relays(const std::array<QLabel*, 4>& panels) {
    QList<QColor> colours;
    for (const QLabel* p : panels)
        colours << PanelColour(p);
    return colours;
}

} // namespace

// Each test builds its own GuiRig, so no port, station or clock state carries over between rows or
// functions.
class PollingTest : public QObject {
    Q_OBJECT
private slots:
    void aPollShowsTheFourCircuitsOfTheStation();
    void unusualValuesShowWithoutFaults_data();
    void unusualValuesShowWithoutFaults();
    void thePollRunsOncePerClockSecond();
    void theActivitySquareIsPaintedWhileThePollTalks();
    void theOutputBarsShowEveryNewValueOnScreen();
    void sixFailedReadsFreezeTheValuesAndTheSeventhShowsError();
    void aPortThatCannotBeOpenedStopsMeasuringAndShowsTheError_data();
    void aPortThatCannotBeOpenedStopsMeasuringAndShowsTheError();
    void aLostPortIsWaitedForWhileLoggingAndMeasuringResumesByItself_data();
    void aLostPortIsWaitedForWhileLoggingAndMeasuringResumesByItself();
    void startAndStopSayThatNoFileIsOpen();
    void menuCommandsStopThePollAndPutItBackOnEveryPath_data();
    void menuCommandsStopThePollAndPutItBackOnEveryPath();
    void theRecordCommandChecksTheFirmware_data();
    void theRecordCommandChecksTheFirmware();
    void aDialogClosedLateInASecondLeavesOnePollAndOneLogLineASecond_data();
    void aDialogClosedLateInASecondLeavesOnePollAndOneLogLineASecond();
    void aPortThatNeverOpenedIsWaitedForOnlyAfterTheAutomaticStart_data();
    void aPortThatNeverOpenedIsWaitedForOnlyAfterTheAutomaticStart();
};

void PollingTest::aPollShowsTheFourCircuitsOfTheStation() {
    GuiRig rig;
    vexa04::Vexa04Station& station = rig.addStation(0);
    TVexa_04& w = rig.start().Vexa_04();
    w.StartMeasuring();
    // pollOnce returns whether the poll it drove completed. A false result fails the test at once.
    QVERIFY(rig.pollOnce());
    QVERIFY(w.lb_error->isHidden());
    QVERIFY(w.pa_kom->isHidden());
    // The port is opened only for the exchange and closed again afterwards, so it is closed
    // between polls.
    QVERIFY(!rig.ports->isOpen(rig.device)); // closed between polls
    for (int k = 0; k < 4; ++k) {
        const vexa04::CircuitReading r = station.reading(k);
        const auto i = static_cast<std::size_t>(k);
        // The expected text is built with the same FormatMeasured formatter and a '.' separator,
        // so these checks test the wiring of the values, not the formatting.
        QCOMPARE(w.pa_meas[i]->text(),
                 QString::fromStdString(rk50::FormatMeasured(r.measuredValue, '.')));
        QCOMPARE(w.pa_sp[i]->text(), QString::fromStdString(rk50::FormatMeasured(r.setpoint, '.')));
        QCOMPARE(w.lb_yout[i]->text(), QString::number(r.outputPercent) + " %");
        // A bar is capped at 100 even when the output percent is larger.
        QCOMPARE(w.ProgressBar[i]->value(), std::min<int>(r.outputPercent, 100));
        QCOMPARE(PanelColour(w.pa_re[i]), r.relayOn ? kLime : kSilver);
    }
    // This guards against the loop passing only because the station reads zero and the label still
    // holds "0".
    QVERIFY(w.pa_meas[0]->text() != QStringLiteral("0"));
    QVERIFY(rig.platform.boxes.empty());
}

// Each row places value in both the measured value and the setpoint of circuit 2, and also sets
// the output, relay and decimal separator. It then gives the texts, bar and colour expected.
void PollingTest::unusualValuesShowWithoutFaults_data() {
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("output");
    QTest::addColumn<int>("relay");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("outputText");
    QTest::addColumn<int>("bar");
    QTest::addColumn<bool>("lime");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    QTest::newRow("5 with a point") << 5.0f << 0 << 0 << QChar('.') << "5.00"
                                    << "0 %" << 0 << false;
    QTest::newRow("5 with a comma") << 5.0f << 0 << 0 << QChar(',') << "5,00"
                                    << "0 %" << 0 << false;
    QTest::newRow("rounded to two decimals") << 23.456f << 0 << 0 << QChar(',') << "23,46"
                                             << "0 %" << 0 << false;
    QTest::newRow("rounded to five significant digits")
        << 12345.678f << 0 << 0 << QChar('.') << "12346.00"
        << "0 %" << 0 << false;
    QTest::newRow("rounded to five digits") << 1234.567f << 50 << 1 << QChar('.') << "1234.60"
                                            << "50 %" << 50 << true;
    // Output 150 is shown as "150 %" but fills the bar only to 100. Relay value 2 lights the
    // panel.
    QTest::newRow("relay 2 is on, output above 100 fills the bar")
        << 0.004f << 150 << 2 << QChar('.') << "0.00"
        << "150 %" << 100 << true;
    // NaN and -infinity must show as text and must not stop the poll. Output 255 is shown as it
    // is, and the bar is capped at 100.
    QTest::newRow("not a number") << nan << 255 << 0 << QChar(',') << "NaN"
                                  << "255 %" << 100 << false;
    QTest::newRow("infinite") << -inf << 0 << 0 << QChar('.') << "-INF"
                              << "0 %" << 0 << false;
}

void PollingTest::unusualValuesShowWithoutFaults() {
    QFETCH(float, value);
    QFETCH(int, output);
    QFETCH(int, relay);
    QFETCH(QChar, separator);
    QFETCH(QString, shown);
    QFETCH(QString, outputText);
    QFETCH(int, bar);
    QFETCH(bool, lime);
    GuiRig rig;
    auto meter = std::make_shared<ScriptedMeter>();
    // Only circuit 2 is scripted. The other circuits of the meter keep their zero defaults, which
    // the check of circuit 0 below relies on.
    meter->circuits[2] = {value, value, static_cast<std::uint8_t>(output),
                          static_cast<std::uint8_t>(relay)};
    rig.attachPeer(rig.device, meter);
    // The decimal separator comes from the platform, so the same value shows as "5.00" or "5,00".
    rig.platform.separator = separator;
    TVexa_04& w = rig.start().Vexa_04();
    w.StartMeasuring();
    for (int i = 0; i < 3; ++i)
        QVERIFY(rig.pollOnce());
    QCOMPARE(w.pa_meas[2]->text(), shown);
    QCOMPARE(w.pa_sp[2]->text(), shown);
    QCOMPARE(w.lb_yout[2]->text(), outputText);
    QCOMPARE(w.ProgressBar[2]->value(), bar);
    QCOMPARE(PanelColour(w.pa_re[2]), lime ? kLime : kSilver);
    // The other circuits carry zeros.
    QCOMPARE(w.pa_meas[0]->text(), QString("0") + separator + "00");
    QVERIFY(w.lb_error->isHidden());
    // The unusual values must not trip the error path, so the poll timer is still running.
    QVERIFY(w.Timer1->isActive());
    QVERIFY(rig.platform.boxes.empty());
}

// Counts the paints of a widget.
class PaintWatch : public QObject {
public:
    int paints = 0;
    // Returning false lets the paint go on to the widget, so the filter only counts.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The activity square pa_kom must be painted exactly once during a poll and hidden again when the
// poll ends.
void PollingTest::theActivitySquareIsPaintedWhileThePollTalks() {
    GuiRig rig;
    rig.addStation(0);
    TVexa_04& w = rig.start().Vexa_04();
    w.show();
    // Paint events only arrive once the window is exposed, so the count below would stay 0 without
    // this.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.StartMeasuring();
    PaintWatch watch;
    w.pa_kom->installEventFilter(&watch);
    QVERIFY(rig.pollOnce());
    QCOMPARE(watch.paints, 1);
    QVERIFY(w.pa_kom->isHidden());
    QVERIFY(w.lb_error->isHidden());
}

namespace {

// What the window shows on screen (its surface once the pending paints are done) of a bar,
// against what the bar draws for its value: the middle row inside its frame.
bool BarOnScreenShowsItsValue(TVexa_04& w, QProgressBar* bar) {
    // Pending update requests are flushed first, so the grabbed surface already shows the latest
    // value.
    QCoreApplication::sendPostedEvents();
    // grabWindow takes what is actually on screen, while bar->grab renders the bar anew at its
    // current value. The two differ if a change never reached the screen.
    const QImage screen = w.screen()->grabWindow(w.winId()).toImage();
    const QImage drawn = bar->grab().toImage();
    const QPoint at = bar->mapTo(&w, QPoint(0, 0));
    // Only the middle row is compared, and x runs from 2 to width - 2 so the frame is left out.
    const int y = bar->height() / 2;
    for (int x = 2; x < bar->width() - 2; ++x) {
        if (screen.pixel(at.x() + x, at.y() + y) != drawn.pixel(x, y))
            return false;
    }
    return true;
}

} // namespace

// A bar repaints itself only for a step of a chunk or more (under some styles not at all): a
// small change must reach the screen too.
void PollingTest::theOutputBarsShowEveryNewValueOnScreen() {
    GuiRig rig;
    auto meter = std::make_shared<ScriptedMeter>();
    rig.attachPeer(rig.device, meter);
    TVexa_04& w = rig.start().Vexa_04();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.StartMeasuring();
    // The sequence mixes small steps (3 to 7, 60 to 64, 100 to 97) with full swings (64 to 100, 97
    // to 0). A bar that only repaints for a chunk-sized step would fail on the small ones.
    for (const int percent : {3, 7, 60, 64, 100, 97, 0}) {
        meter->circuits[1].outputPercent = static_cast<std::uint8_t>(percent);
        QVERIFY(rig.pollOnce());
        QCOMPARE(w.ProgressBar[1]->value(), percent);
        QVERIFY2(BarOnScreenShowsItsValue(w, w.ProgressBar[1]),
                 qPrintable(QString::number(percent)));
    }
}

void PollingTest::thePollRunsOncePerClockSecond() {
    GuiRig rig;
    rig.addStation(0);
    TVexa_04& w = rig.start().Vexa_04();
    w.StartMeasuring();
    QVERIFY(rig.pollOnce());
    // openCount counts port opens, one per poll, and so counts the polls.
    QCOMPARE(rig.ports->openCount(rig.device), 1);
    // More ticks within the same second do nothing.
    const int second = rig.platform.now().time().second();
    while (rig.platform.now().time().second() == second) {
        QVERIFY(Fire(w.Timer1));
        rig.platform.advanceMs(200);
    }
    QCOMPARE(rig.ports->openCount(rig.device), 1);
    // The first tick in the next clock second polls again.
    QVERIFY(Fire(w.Timer1));
    QCOMPARE(rig.ports->openCount(rig.device), 2);
}

void PollingTest::sixFailedReadsFreezeTheValuesAndTheSeventhShowsError() {
    GuiRig rig;
    auto meter = FourCircuits();
    rig.attachPeer(rig.device, meter);
    TVexa_04& w = rig.start().Vexa_04();
    w.StartMeasuring();
    QVERIFY(rig.pollOnce());
    QCOMPARE(Captions(w.pa_meas), kFourMeasured);
    QCOMPARE(Captions(w.pa_sp), kFourSetpoints);
    QCOMPARE(Captions(w.lb_yout), kFourOutputs);
    QCOMPARE(Bars(w.ProgressBar), kFourBars);
    QCOMPARE(Relays(w.pa_re), kFourRelays);

    // Moving the meter to address 1 makes every read at the window's address 0 fail without an
    // answer.
    meter->address = 1; // no answer at the window's address any more
    // Failures 1 to 6 only count in errorCount. All texts and relay colours keep the last good
    // values.
    for (int failure = 1; failure <= 6; ++failure) {
        QVERIFY(rig.pollOnce());
        QCOMPARE(w.errorCount, failure);
        QVERIFY2(w.lb_error->isHidden(), qPrintable(QString::number(failure)));
        QCOMPARE(Captions(w.pa_meas), kFourMeasured);
        QCOMPARE(Captions(w.pa_sp), kFourSetpoints);
        QCOMPARE(Captions(w.lb_yout), kFourOutputs);
        QCOMPARE(Relays(w.pa_re), kFourRelays);
    }
    // The seventh failure shows lb_error and resets the texts to "0" and "0 %" and the relays to
    // the Button colour. errorCount stays capped at 6.
    QVERIFY(rig.pollOnce()); // the seventh
    QVERIFY(!w.lb_error->isHidden());
    QCOMPARE(w.errorCount, 6);
    QCOMPARE(Captions(w.pa_meas), QStringList(4, "0"));
    QCOMPARE(Captions(w.pa_sp), QStringList(4, "0"));
    QCOMPARE(Captions(w.lb_yout), QStringList(4, "0 %"));
    QCOMPARE(Relays(w.pa_re), QList<QColor>(4, w.palette().color(QPalette::Button)));
    QCOMPARE(Bars(w.ProgressBar), kFourBars); // the bars keep their positions
    // An eighth failure leaves the count at 6.
    QVERIFY(rig.pollOnce());
    QCOMPARE(w.errorCount, 6);
    // Measuring goes on, silently.
    QVERIFY(w.Timer1->isActive());
    QVERIFY(rig.platform.boxes.empty());

    // Once the meter answers again, a single good poll resets errorCount to 0, hides the error and
    // restores every value.
    meter->address = 0;
    QVERIFY(rig.pollOnce());
    QVERIFY(w.lb_error->isHidden());
    QCOMPARE(w.errorCount, 0);
    QCOMPARE(Captions(w.pa_meas), kFourMeasured);
    QCOMPARE(Captions(w.pa_sp), kFourSetpoints);
    QCOMPARE(Captions(w.lb_yout), kFourOutputs);
    QCOMPARE(Relays(w.pa_re), kFourRelays);
}

// Each row names a port fault, either pulling the device or a failing setup step. It also gives
// the exact message the poll must show for it.
void PollingTest::aPortThatCannotBeOpenedStopsMeasuringAndShowsTheError_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("unplugged") << "unplug"
                               << "Sériový port COM1 nelze otevřít";
    QTest::newRow("queues refused") << "setupQueues"
                                    << "Na COM1 nelze otevřít vyrovnávací buffer";
    QTest::newRow("time-outs refused") << "setTimeouts"
                                       << "Na COM1 nelze nastavit Timeout";
    QTest::newRow("settings refused") << "setLineSettings"
                                      << "Nepodařila se reinicializace portu COM1";
}

void PollingTest::aPortThatCannotBeOpenedStopsMeasuringAndShowsTheError() {
    QFETCH(QString, fault);
    QFETCH(QString, message);
    GuiRig rig;
    rig.addStation(0);
    // Without a log file nobody needs the rhythm kept: the first failure stops measuring.
    TVexa_04& w = rig.start().Vexa_04();
    w.StartMeasuring();
    QVERIFY(rig.pollOnce());
    QVERIFY(rig.pollOnce());
    const QStringList before = Captions(w.pa_meas);
    // Two polls have put two points on the chart, which are counted again after the failure.
    QCOMPARE(w.Chart1->count(0), 2);
    if (fault == "unplug")
        rig.ports->unplug(rig.device);
    else if (fault == "setupQueues")
        rig.ports->faults(rig.device).setupQueues = true;
    else if (fault == "setTimeouts")
        rig.ports->faults(rig.device).setTimeouts = true;
    else
        rig.ports->faults(rig.device).setLineSettings = true;

    bool stoppedBeforeTheBox = false;
    // onBox runs while the box is being shown. So it records whether measuring had already stopped
    // and the error was visible before the message appeared.
    rig.platform.onBox = [&](const TestPlatform::Box&) {
        stoppedBeforeTheBox = !w.Timer1->isActive() && !w.lb_error->isHidden();
    };
    QVERIFY(rig.pollOnce());
    QCOMPARE(rig.platform.boxTexts(), QStringList{message});
    QCOMPARE(rig.platform.boxes[0].caption, QStringLiteral("RK-50"));
    QCOMPARE(rig.platform.boxes[0].icon, MsgIcon::Error);
    QVERIFY(stoppedBeforeTheBox);
    QVERIFY(!w.Timer1->isActive());
    // The Start command returns to its unchecked "&Start měření" state, and the start label and
    // button come back.
    QVERIFY(!w.mn_start->isChecked());
    QCOMPARE(w.mn_start->text(), QStringLiteral("&Start měření"));
    QVERIFY(!w.lb_stop->isHidden());
    QVERIFY(!w.tl_start->isHidden());
    QVERIFY(!w.lb_error->isHidden());
    QVERIFY(!w.pa_kom->isHidden());
    // Nothing was read or drawn for that poll, and the port choice stays.
    QCOMPARE(Captions(w.pa_meas), before);
    for (int k = 0; k < 4; ++k)
        QCOMPARE(w.Chart1->count(k), 2);
    // The failed open leaves the port closed, and Timer1 no longer fires.
    QVERIFY(!rig.ports->isOpen(rig.device));
    QVERIFY(!Fire(w.Timer1));
    // The selected port, 1, stays as it was, so the next Start tries COM1 again.
    QCOMPARE(rig.port().selectedPort(), 1);
}

// The faults cover an unplugged device, a refused setup step, and a device that opens but fails
// during the read.
void PollingTest::aLostPortIsWaitedForWhileLoggingAndMeasuringResumesByItself_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("unplugged") << "unplug";
    QTest::newRow("queues refused") << "setupQueues";
    QTest::newRow("gone during the read") << "read";
}

void PollingTest::aLostPortIsWaitedForWhileLoggingAndMeasuringResumesByItself() {
    QFETCH(QString, fault);
    GuiRig rig;
    QTemporaryDir dir;
    rig.addStation(0);
    rig.writeIni("[ZAZNAM]\nJ_SOUB=0\nSOUBOR=1\n"); // a log line every poll
    TVexa_04& w = rig.start().Vexa_04();
    // The queued path answers the file dialog that mn_new shows, so a log file is open before
    // measuring starts.
    rig.platform.saveAnswers.push_back(dir.filePath("log.txt"));
    w.mn_new->trigger();
    QVERIFY(w.logging);
    w.StartMeasuring();
    QVERIFY(rig.pollOnce());
    const QStringList values = Captions(w.pa_meas);
    auto lose = [&] {
        if (fault == "unplug")
            rig.ports->unplug(rig.device);
        else if (fault == "setupQueues")
            rig.ports->faults(rig.device).setupQueues = true;
        else
            rig.ports->faults(rig.device).read = true;
    };
    // The restore plugs the device back and clears all faults, which undoes any of the three ways
    // of losing the port.
    auto restore = [&] {
        rig.ports->plugBack(rig.device);
        rig.ports->faults(rig.device) = {};
    };

    lose();
    // The first failing poll falls in the next second, so the label must name the current time
    // plus one second.
    const QString since = rig.platform.longTime(rig.platform.now().addSecs(1).time());
    // Each of eight outage seconds must keep measuring, show no box, and show the port-lost label
    // with the time the outage began.
    for (int second = 1; second <= 8; ++second) {
        QVERIFY(rig.pollOnce());
        QVERIFY2(rig.platform.boxes.empty(), qPrintable(rig.platform.boxTexts().join('|')));
        QVERIFY(w.Timer1->isActive());
        QVERIFY(!w.portLostLabel->isHidden());
        QCOMPARE(w.portLostLabel->text(), "Port COM1 nedostupný od " + since);
        // Each second is a failed read: six keep the values, the seventh shows the error.
        QCOMPARE(w.errorCount, std::min(second, 6));
        QCOMPARE(w.lb_error->isHidden(), second < 7);
        QCOMPARE(Captions(w.pa_meas), second < 7 ? values : QStringList(4, "0"));
    }
    restore();
    QVERIFY(rig.pollOnce());
    QVERIFY(rig.platform.boxes.empty());
    QVERIFY(w.portLostLabel->isHidden());
    QVERIFY(w.lb_error->isHidden());
    // After the port returns, one poll hides the label and the error and brings back the station's
    // live values.
    QVERIFY(Captions(w.pa_meas) != QStringList(4, "0")); // the station's live values again

    // One log line a second, the outage included, none twice.
    const QStringList lines = w.logBuffer.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 10);
    // Putting the lines into a set proves that no second was written twice.
    QCOMPARE(QSet<QString>(lines.begin(), lines.end()).size(), 10);
    QVERIFY2(lines[7].startsWith(QStringLiteral("0; 0; 0; 0; ")), qPrintable(lines[7]));
    QVERIFY2(!lines[6].startsWith(QStringLiteral("0; ")), qPrintable(lines[6]));
    // The chart also gets a point for every one of the ten seconds.
    QCOMPARE(w.Chart1->count(0), 10);
    QCOMPARE(rig.port().selectedPort(), 1);

    // Ten minutes without the port: measuring stops, with one message.
    lose();
    QVERIFY(rig.pollOnce());
    rig.platform.advanceMs(600'000 - 2000);
    QVERIFY(rig.pollOnce());
    QVERIFY(w.Timer1->isActive());
    QVERIFY(rig.pollOnce());
    QCOMPARE(rig.platform.boxes.size(), std::size_t{1});
    QVERIFY(!w.Timer1->isActive());
    QVERIFY(!w.lb_error->isHidden());
    // Once measuring has stopped, the port-lost label gives way to the error label, and COM1 stays
    // selected.
    QVERIFY(w.portLostLabel->isHidden());
    QCOMPARE(rig.port().selectedPort(), 1);
}

// With no log file open, both starting and stopping measuring show the same information box. The
// state is switched before the box appears.
void PollingTest::startAndStopSayThatNoFileIsOpen() {
    GuiRig rig;
    TVexa_04& w = rig.start().Vexa_04();
    bool measuringAtTheBox = false;
    rig.platform.onBox = [&](const TestPlatform::Box&) {
        measuringAtTheBox = w.Timer1->isActive();
    };
    w.tl_start->click();
    QVERIFY(w.Timer1->isActive());
    // onBox saw the timer already running, which proves the start happened before the message.
    QVERIFY(measuringAtTheBox); // the message comes after the start
    QVERIFY(w.mn_start->isChecked());
    QCOMPARE(w.mn_start->text(), QStringLiteral("&Stop měření"));
    QVERIFY(w.lb_stop->isHidden());
    QVERIFY(w.tl_start->isHidden());
    QCOMPARE(rig.platform.boxes.size(), std::size_t(1));
    const TestPlatform::Box box = rig.platform.boxes[0];
    QCOMPARE(box.text, QStringLiteral("Není otevřen žádný soubor."));
    QCOMPARE(box.caption, QStringLiteral("SOUBOR"));
    QCOMPARE(box.icon, MsgIcon::Information);
    QCOMPARE(box.buttons, MsgButtons::Ok);

    w.mn_start->trigger();
    QVERIFY(!w.Timer1->isActive());
    QVERIFY(!w.mn_start->isChecked());
    QCOMPARE(w.mn_start->text(), QStringLiteral("&Start měření"));
    QVERIFY(!w.lb_stop->isHidden());
    QVERIFY(!w.tl_start->isHidden());
    QCOMPARE(rig.platform.boxes.size(), std::size_t(2));
    QCOMPARE(rig.platform.boxes[1].text, QStringLiteral("Není otevřen žádný soubor."));

    // With a log file open, no message.
    w.logging = true;
    w.mn_start->trigger();
    QVERIFY(w.Timer1->isActive());
    QCOMPARE(rig.platform.boxes.size(), std::size_t(2));
}

// Every command is tried both while measuring and while stopped. Three of them are also tried with
// the port unplugged, where no dialog opens and the open error is shown instead. About is tried
// only while measuring.
void PollingTest::menuCommandsStopThePollAndPutItBackOnEveryPath_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("measuring");
    QTest::addColumn<bool>("unplugged");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("message");
    for (bool measuring : {true, false}) {
        const QString m = measuring ? " while measuring" : " while stopped";
        QTest::newRow(qPrintable("komunikace" + m))
            << "mn_komunikace" << measuring << false << "port"
            << "";
        QTest::newRow(qPrintable("parametry" + m))
            << "mn_parametry" << measuring << false << "menu_mod"
            << "";
        QTest::newRow(qPrintable("identifikace" + m))
            << "mn_ident" << measuring << false << "about_ident"
            << "";
        QTest::newRow(qPrintable("parametry, port unplugged" + m))
            << "mn_parametry" << measuring << true << ""
            << "Sériový port COM1 nelze otevřít";
        QTest::newRow(qPrintable("identifikace, port unplugged" + m))
            << "mn_ident" << measuring << true << ""
            << "Sériový port COM1 nelze otevřít";
        QTest::newRow(qPrintable("zaznam, port unplugged" + m))
            << "mn_zaznam" << measuring << true << ""
            << "Sériový port COM1 nelze otevřít";
    }
    QTest::newRow("about leaves the poll running") << "mn_about" << true << false << "AboutBox"
                                                   << "";
}

void PollingTest::menuCommandsStopThePollAndPutItBackOnEveryPath() {
    QFETCH(QString, item);
    QFETCH(bool, measuring);
    QFETCH(bool, unplugged);
    QFETCH(QString, dialog);
    QFETCH(QString, message);
    GuiRig rig;
    rig.addStation(0);
    TVexa_04& w = rig.start().Vexa_04();
    if (measuring)
        w.StartMeasuring();
    if (unplugged)
        rig.ports->unplug(rig.device);

    bool timerDuringDialog = true;
    bool portOpenDuringDialog = false;
    // The same script answers every dialog name. It records whether the poll timer ran and whether
    // the port was open while the dialog was up.
    auto script = [&](QDialog&) {
        timerDuringDialog = w.Timer1->isActive();
        portOpenDuringDialog = rig.ports->isOpen(rig.device);
        return int(QDialog::Accepted);
    };
    for (const char* name : {"port", "menu_mod", "about_ident", "AboutBox", "FormZaznam"})
        rig.platform.onDialog(name, script);
    bool timerAtTheBox = false;
    rig.platform.onBox = [&](const TestPlatform::Box&) { timerAtTheBox = w.Timer1->isActive(); };

    Control<QAction>(&w, item)->trigger();

    // A row with an empty dialog or message expects no dialog or no box at all.
    QCOMPARE(rig.platform.dialogsShown, dialog.isEmpty() ? QStringList{} : QStringList{dialog});
    QCOMPARE(rig.platform.boxTexts(), message.isEmpty() ? QStringList{} : QStringList{message});
    if (!dialog.isEmpty()) {
        // Only About keeps the poll running during its dialog. Every other command stops it first.
        QCOMPARE(timerDuringDialog, item == "mn_about" && measuring);
        // The dialogs that talk to the regulator have the line open.
        QCOMPARE(portOpenDuringDialog, item != "mn_about");
    }
    if (!message.isEmpty()) {
        QCOMPARE(rig.platform.boxes[0].caption, QStringLiteral("RK-50"));
        // The poll is back to its state before the error is shown.
        QCOMPARE(timerAtTheBox, measuring);
    }
    // On every path the timer ends as it started and the port is closed.
    QCOMPARE(w.Timer1->isActive(), measuring);
    QVERIFY(!rig.ports->isOpen(rig.device));
}

// Firmware variant 03 opens the record window. Variants 01 and 02 get a STOP information box. A
// station that stays silent gets an ERROR warning box, even though its firmware is 03.
void PollingTest::theRecordCommandChecksTheFirmware_data() {
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("window");
    QTest::newRow("third variant") << "LX-T-40-03" << false << ""
                                   << "" << true;
    QTest::newRow("first variant")
        << "LX-T-40-01" << false << "Pro tento typ regulátoru není tato funkce přístupná."
        << "STOP" << false;
    QTest::newRow("second variant")
        << "LX-T-40-02" << false << "Pro tento typ regulátoru není tato funkce přístupná."
        << "STOP" << false;
    QTest::newRow("no answer") << "LX-T-40-03" << true << "Nebylo identifikováno zařízení"
                               << "ERROR" << false;
}

void PollingTest::theRecordCommandChecksTheFirmware() {
    QFETCH(QString, firmware);
    QFETCH(bool, silent);
    QFETCH(QString, message);
    QFETCH(QString, caption);
    QFETCH(bool, window);
    GuiRig rig;
    // The silent fault makes the station give no answers, so identification fails before the
    // firmware can be checked.
    rig.addStation(0, firmware.toStdString()).faults().silent = silent;
    TVexa_04& w = rig.start().Vexa_04();
    w.StartMeasuring();
    bool timerDuringDialog = true;
    rig.platform.onDialog("FormZaznam", [&](QDialog&) {
        timerDuringDialog = w.Timer1->isActive();
        return int(QDialog::Accepted);
    });
    w.mn_zaznam->trigger();
    QCOMPARE(rig.platform.dialogsShown.contains("FormZaznam"), window);
    if (window)
        QVERIFY(!timerDuringDialog);
    if (message.isEmpty()) {
        QVERIFY(rig.platform.boxes.empty());
    } else {
        QCOMPARE(rig.platform.boxes.size(), std::size_t(1));
        QCOMPARE(rig.platform.boxes[0].text, message);
        QCOMPARE(rig.platform.boxes[0].caption, caption);
        QCOMPARE(rig.platform.boxes[0].icon, silent ? MsgIcon::Warning : MsgIcon::Information);
        // The box is shown without an owner window.
        QVERIFY(!rig.platform.boxes[0].hasOwner);
    }
    // The poll runs again afterwards and the port is closed, whichever branch was taken.
    QVERIFY(w.Timer1->isActive());
    QVERIFY(!rig.ports->isOpen(rig.device));
}

void PollingTest::aDialogClosedLateInASecondLeavesOnePollAndOneLogLineASecond_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("identifikace") << "mn_ident"
                                  << "about_ident";
    QTest::newRow("parametry") << "mn_parametry"
                               << "menu_mod";
    QTest::newRow("komunikace") << "mn_komunikace"
                                << "port";
    // The rows either open a dialog that closes late in the following second, or use one tick late
    // in its second. In both cases the next poll must not repeat a second or write a second log
    // line.
    QTest::newRow("zaznam") << "mn_zaznam"
                            << "FormZaznam";
    // No dialog: a tick late in its second, whose exchange runs into the next one.
    QTest::newRow("a late tick") << ""
                                 << "";
}

void PollingTest::aDialogClosedLateInASecondLeavesOnePollAndOneLogLineASecond() {
    QFETCH(QString, item);
    QFETCH(QString, dialog);
    GuiRig rig;
    QTemporaryDir dir;
    rig.addStation(0);
    rig.writeIni("[ZAZNAM]\nJ_SOUB=0\nSOUBOR=1\n"); // a log line every poll
    TVexa_04& w = rig.start().Vexa_04();
    rig.platform.saveAnswers.push_back(dir.filePath("log.txt"));
    w.mn_new->trigger();
    QVERIFY(w.logging);
    w.StartMeasuring();
    // Counts the frames written to the device that are 10 bytes long and have the two bytes at
    // positions 6 and 7 that the measurement request carries. That gives the number of measurement
    // reads.
    auto measurementReads = [&] {
        int n = 0;
        for (const auto& t : rig.ports->written(rig.device))
            n += t.size() == 10 && t[6] == 0x6C && t[7] == 0x03 ? 1 : 0;
        return n;
    };
    // pollOnSecond(50) makes a poll 50 ms into a second.
    QVERIFY(rig.pollOnSecond(50));
    QCOMPARE(measurementReads(), 1);
    // The dialog stays open until late in the next second.
    auto lateInTheNextSecond = [&](QDialog&) {
        const int ms = rig.platform.now().time().msec();
        // The clock moves to 950 ms into the next second. For example, at 300 ms it advances 1000
        // - 300 + 950 = 1650 ms.
        rig.platform.advanceMs(1000 - ms + 950);
        return int(QDialog::Accepted);
    };
    if (item.isEmpty()) {
        QVERIFY(rig.pollOnSecond(950));
    } else {
        rig.platform.onDialog(dialog, lateInTheNextSecond);
        Control<QAction>(&w, item)->trigger();
        QCOMPARE(rig.platform.dialogsShown, QStringList{dialog});
        // The tick left in the second the dialog closed in.
        QVERIFY(Fire(w.Timer1));
    }
    // The next tick early in a second: in the one a poll's exchange ran into, if it did.
    const int ms = rig.platform.now().time().msec();
    // The clock moves to 150 ms into the current second if that is still ahead, or into the next
    // one. For example, 950 ms advances 200 ms, and 80 ms advances 70 ms.
    rig.platform.advanceMs(ms < 150 ? 150 - ms : 1000 - ms + 150);
    QVERIFY(Fire(w.Timer1));
    QVERIFY(rig.pollOnSecond(150));
    QVERIFY2(rig.platform.boxes.empty(), qPrintable(rig.platform.boxTexts().join('|')));
    // The late-tick path makes four reads and the dialog paths make three. Either way the log must
    // hold exactly one line per read.
    QCOMPARE(measurementReads(), item.isEmpty() ? 4 : 3);
    const QStringList lines = w.logBuffer.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), measurementReads());
    QSet<QString> times;
    for (const QString& line : lines)
        times.insert(line.section(QLatin1Char(';'), 4, 4));
    QVERIFY2(times.size() == lines.size(), qPrintable(lines.join(QLatin1Char('|'))));
}

// Every way the port can fail to open is tried once after the automatic start and once after a
// manual Start.
void PollingTest::aPortThatNeverOpenedIsWaitedForOnlyAfterTheAutomaticStart_data() {
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QString>("fault");
    for (bool automatic : {false, true}) {
        const QString how = automatic ? "automatic start, " : "Start pressed, ";
        QTest::newRow(qPrintable(how + "missing")) << automatic << "unplug";
        QTest::newRow(qPrintable(how + "busy")) << automatic << "busy";
        QTest::newRow(qPrintable(how + "refused")) << automatic << "setupQueues";
    }
}

void PollingTest::aPortThatNeverOpenedIsWaitedForOnlyAfterTheAutomaticStart() {
    QFETCH(bool, automatic);
    QFETCH(QString, fault);
    GuiRig rig;
    QTemporaryDir dir;
    rig.addStation(0);
    const QString path = dir.filePath("log.txt");
    // The log file is created beforehand, so the NAME given in the ini points to an existing file.
    QVERIFY(QFile(path).open(QIODevice::WriteOnly));
    // The last run ended logging into that file with the automatic start on.
    rig.writeIni("[ZAZNAM]\nJ_SOUB=0\nSOUBOR=1\nSTART=1\nNAME=" + path.toUtf8() + "\n");
    TVexa_04& w = rig.start().Vexa_04();
    // Logging is already on right after start, reopened from the ini.
    QVERIFY(w.logging);
    std::unique_ptr<rk50::SerialLine> holder;
    if (fault == "unplug") {
        rig.ports->unplug(rig.device);
    } else if (fault == "busy") {
        // Another program holds the port.
        holder =
            std::make_unique<rk50::SerialLine>(std::make_unique<rk50::InProcessBackend>(rig.ports));
        holder->portMap.setDevice(1, rig.device);
        QCOMPARE(holder->OpenPort(1), 0);
    } else {
        rig.ports->faults(rig.device).setupQueues = true;
    }
    // The automatic-start dialog is accepted, so firing Timer2 begins measuring without a click.
    rig.platform.onDialog("dlg_aut_start", [](QDialog&) { return int(QDialog::Accepted); });
    w.show();
    QVERIFY(Fire(w.Timer2));
    if (!automatic) {
        // On the manual path, measuring is stopped and Start is clicked, which turns the first
        // failed open into a box as it does without a log file.
        w.StopMeasuring();
        QTest::mouseClick(w.tl_start, Qt::LeftButton);
    }
    QVERIFY(w.Timer1->isActive());
    QVERIFY(rig.pollOnce());
    if (automatic) {
        // Nobody is there to answer a box; an adapter plugged in later is found.
        QVERIFY2(rig.platform.boxes.empty(), qPrintable(rig.platform.boxTexts().join('|')));
        QVERIFY(w.Timer1->isActive());
        QVERIFY(!w.portLostLabel->isHidden());
        // Releasing the holder, plugging the device back and clearing faults lets the next poll
        // open the port, with no box and no error count.
        holder.reset();
        rig.ports->plugBack(rig.device);
        rig.ports->faults(rig.device) = {};
        QVERIFY(rig.pollOnce());
        QVERIFY(w.portLostLabel->isHidden());
        QVERIFY(rig.platform.boxes.empty());
        QCOMPARE(w.errorCount, 0);
    } else {
        // The open error at the first poll, as without a log file.
        QCOMPARE(rig.platform.boxes.size(), std::size_t{1});
        // The refused-setup fault shows a message with a different beginning from the one for a
        // missing or busy port.
        QVERIFY2(rig.platform.boxes[0].text.startsWith(
                     fault == "setupQueues" ? QStringLiteral("Na COM1 nelze otevřít")
                                            : QStringLiteral("Sériový port COM1 nelze otevřít")),
                 qPrintable(rig.platform.boxes[0].text));
        QVERIFY(!w.Timer1->isActive());
        QVERIFY(!w.lb_error->isHidden());
        QVERIFY(w.portLostLabel->isHidden());
    }
}

QTEST_MAIN(PollingTest)
#include "tst_polling.moc"
