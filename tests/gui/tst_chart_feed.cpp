// The poll feeding the trend chart: one point per circuit every chart interval, the oldest
// dropped one at a time, and the chart settings dialog with its live changes and Cancel.
#include "gui_rig.h"

#include "monitor/chart_settings_dialog.h"
#include "monitor/sampling_dialog.h"
#include "monitor/trend_chart.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace rk50test;
using rk50gui::TrendChart;
using rk50gui::TVexa_04;

namespace {

// The sampling dialog as the user fills it: chart interval `graph` seconds, OK.
void SetChartInterval(GuiRig& rig, const QString& graph) {
    // The handler only runs once the menu action below opens the dialog, so it must be registered
    // first. It writes `graph` into the chart-interval field and clicks OK, which is what applies
    // the value.
    rig.platform.onDialog("form_zaznam", [&rig, graph](QDialog&) {
        rig.app().form_zaznam().ed_graf->setText(graph);
        QTest::mouseClick(rig.app().form_zaznam().tl_ok, Qt::LeftButton);
        return int(QDialog::Rejected); // the click has ended it
    });
    // Triggering the action shows the sampling dialog, and that runs the handler just registered.
    rig.main().mn_vzorkovani->trigger();
}

// The chart dialog as the user fills it: number of points, OK.
void SetPointCount(GuiRig& rig, int count) {
    // Same pattern for the chart dialog: the count is typed as decimal text into the points field,
    // and the OK click applies it.
    rig.platform.onDialog("rotace3D", [&rig, count](QDialog&) {
        rig.app().rotace3D().ed_poc_mer->setText(QString::number(count));
        QTest::mouseClick(rig.app().rotace3D().tl_ok, Qt::LeftButton);
        return int(QDialog::Rejected);
    });
    rig.main().mn_graf->trigger();
}

// Each call is one poll on the next second. A failing QVERIFY returns only from this helper, so
// the calling test goes on after the recorded failure.
void Polls(GuiRig& rig, int n) {
    for (int i = 0; i < n; ++i)
        QVERIFY(rig.pollOnSecond());
}

} // namespace

class ChartFeedTest : public QObject {
    Q_OBJECT
private slots:
    void eachSeriesKeepsOnePointMoreThanTheCountSet_data();
    void eachSeriesKeepsOnePointMoreThanTheCountSet();
    void theChartIntervalCountsPolls();
    void aChangedChartIntervalCountsOnFromWhereTheTicksStand_data();
    void aChangedChartIntervalCountsOnFromWhereTheTicksStand();
    void theChartDialogChangesTheChartLiveAndCancelPutsItBack_data();
    void theChartDialogChangesTheChartLiveAndCancelPutsItBack();
    void pointsCarryTheShownValuesAndAValueThatIsNoNumberBreaksTheCurve_data();
    void pointsCarryTheShownValuesAndAValueThatIsNoNumberBreaksTheCurve();
};

// Traced rows: count 10 gives 11 points after 30 polls. With 201 points shown, lowering to 10
// keeps 201, since each poll drops one and adds one. Raising 10 to 20 grows the chart by one point
// a poll from 11, reaching 21 after 10 polls and staying there; after 4 polls it holds 15.
void ChartFeedTest::eachSeriesKeepsOnePointMoreThanTheCountSet_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("polls");
    QTest::addColumn<int>("newCount"); // set through the dialog after `polls`; 0 keeps it
    QTest::addColumn<int>("morePolls");
    QTest::addColumn<int>("expected");
    QTest::newRow("count 10, after 30 polls 11 points") << 10 << 30 << 0 << 0 << 11;
    QTest::newRow("count 200 lowered to 10 with 201 shown: 201 stay")
        << 200 << 201 << 10 << 5 << 201;
    QTest::newRow("count 10 raised to 20: the curves grow again") << 10 << 30 << 20 << 15 << 21;
    QTest::newRow("count 10 raised to 20, part way") << 10 << 30 << 20 << 4 << 15;
}

void ChartFeedTest::eachSeriesKeepsOnePointMoreThanTheCountSet() {
    QFETCH(int, count);
    QFETCH(int, polls);
    QFETCH(int, newCount);
    QFETCH(int, morePolls);
    QFETCH(int, expected);
    GuiRig rig;
    rig.addStation(0);
    TVexa_04& w = rig.start().Vexa_04();
    SetPointCount(rig, count);
    QCOMPARE(w.pointCount, count);
    w.StartMeasuring();
    // Holds the newest point's time after every poll, so the oldest point kept can be checked
    // against `times[size - expected]`.
    std::vector<qint64> times;
    for (int i = 0; i < polls; ++i) {
        QVERIFY(rig.pollOnSecond());
        times.push_back(w.Chart1->xAt(0, w.Chart1->count(0) - 1));
    }
    // min(polls, count + 1): for the lowered row this is min(201, 201) = 201; for the raised rows
    // it is min(30, 11) = 11.
    if (newCount != 0) {
        SetPointCount(rig, newCount);
        QCOMPARE(w.pointCount, newCount);
        // Nothing is thinned when the count is lowered.
        QCOMPARE(w.Chart1->count(0), std::min(polls, count + 1));
    }
    for (int i = 0; i < morePolls; ++i) {
        QVERIFY(rig.pollOnSecond());
        times.push_back(w.Chart1->xAt(0, w.Chart1->count(0) - 1));
    }
    for (int k = 0; k < 4; ++k)
        QCOMPARE(w.Chart1->count(k), expected);
    // The oldest points went, one per poll: the chart holds the last `expected` polls.
    QCOMPARE(w.Chart1->xAt(0, 0), times[times.size() - static_cast<std::size_t>(expected)]);
    // All four series get their points at the same poll, so the last point of series 3 carries the
    // last poll's time.
    QCOMPARE(w.Chart1->xAt(3, expected - 1), times.back());
    QVERIFY(rig.platform.boxes.empty());
}

void ChartFeedTest::theChartIntervalCountsPolls() {
    GuiRig rig;
    rig.addStation(0);
    TVexa_04& w = rig.start().Vexa_04();
    SetChartInterval(rig, "5");
    QCOMPARE(w.graphIntervalSeconds, 5);
    // The status panel at index 5 shows the confirmed interval as plain text.
    QCOMPARE(w.statusPanelText(5), QStringLiteral("5"));
    w.StartMeasuring();
    QList<int> counts;
    QList<qint64> pollTimes;
    for (int poll = 1; poll <= 15; ++poll) {
        QVERIFY(rig.pollOnSecond());
        counts << w.Chart1->count(0);
        pollTimes << rig.platform.now().toMSecsSinceEpoch();
    }
    // With interval 5, the 5th, 10th and 15th polls each add a point.
    QCOMPARE(counts, (QList<int>{0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3}));
    // Each point bears the time of the poll that made it: 5 seconds apart.
    for (int i = 0; i < 3; ++i) {
        // The point made at poll 5i+5 sits at list index 5i+4. Its time may lie up to 100 ms
        // before the poll time, but never after it.
        const qint64 x = w.Chart1->xAt(0, i);
        const qint64 poll = pollTimes[5 * i + 4];
        QVERIFY2(x <= poll && x > poll - 100, qPrintable(QString::number(poll - x)));
    }
    for (int i = 1; i < 3; ++i) {
        // Consecutive points are 5000 ms apart, within 50 ms.
        const qint64 apart = w.Chart1->xAt(0, i) - w.Chart1->xAt(0, i - 1);
        QVERIFY2(std::abs(apart - 5000) < 50, qPrintable(QString::number(apart)));
    }
}

void ChartFeedTest::aChangedChartIntervalCountsOnFromWhereTheTicksStand_data() {
    QTest::addColumn<QString>("interval");
    QTest::addColumn<int>("pollsToPoint");
    // At 30 ticks, an interval of 1 or 5 is already used up, so the next poll adds a point. With
    // 45, the remaining 15 ticks take 15 polls.
    QTest::newRow("60 to 1 at 30 ticks: a point at the next poll") << "1" << 1;
    QTest::newRow("60 to 5 at 30 ticks: a point at the next poll") << "5" << 1;
    QTest::newRow("60 to 45 at 30 ticks: the 15th poll makes it") << "45" << 15;
}

void ChartFeedTest::aChangedChartIntervalCountsOnFromWhereTheTicksStand() {
    QFETCH(QString, interval);
    QFETCH(int, pollsToPoint);
    GuiRig rig;
    rig.addStation(0);
    TVexa_04& w = rig.start().Vexa_04();
    SetChartInterval(rig, "60");
    w.StartMeasuring();
    Polls(rig, 30);
    // Thirty ticks counted toward a 60 s interval, and no point yet.
    QCOMPARE(w.graphTicks, 30);
    QCOMPARE(w.Chart1->count(0), 0);
    // The dialog runs with the poll going on behind it.
    rig.platform.onDialog("form_zaznam", [&](QDialog&) {
        rig.app().form_zaznam().ed_graf->setText(interval);
        return int(QDialog::Rejected);
    });
    w.mn_vzorkovani->trigger();
    QCOMPARE(w.graphIntervalSeconds, 60); // Storno changes nothing
    bool pollRan = false;
    rig.platform.onDialog("form_zaznam", [&](QDialog&) {
        // Records whether the poll timer is still running while the dialog is open.
        pollRan = w.Timer1->isActive();
        rig.app().form_zaznam().ed_graf->setText(interval);
        QTest::mouseClick(rig.app().form_zaznam().tl_ok, Qt::LeftButton);
        return int(QDialog::Rejected);
    });
    w.mn_vzorkovani->trigger();
    QVERIFY(pollRan);
    QCOMPARE(w.graphIntervalSeconds, interval.toInt());
    QCOMPARE(w.graphTicks, 30); // not reset
    // One poll short of the threshold leaves the chart empty.
    Polls(rig, pollsToPoint - 1);
    QCOMPARE(w.Chart1->count(0), 0);
    Polls(rig, 1);
    QCOMPARE(w.Chart1->count(0), 1);
    // Making a point resets the tick count to zero.
    QCOMPARE(w.graphTicks, 0);
}

void ChartFeedTest::theChartDialogChangesTheChartLiveAndCancelPutsItBack_data() {
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("kept");
    // Each row ends the dialog a different way; only OK keeps the live changes and the new count.
    QTest::newRow("Storno puts the confirmed 3D view back") << "tl_cancel" << false;
    QTest::newRow("the close box puts it back as well") << "close" << false;
    QTest::newRow("OK takes the shown state and the count") << "tl_ok" << true;
}

void ChartFeedTest::theChartDialogChangesTheChartLiveAndCancelPutsItBack() {
    QFETCH(QString, end);
    QFETCH(bool, kept);
    GuiRig rig;
    rig.addStation(0);
    TVexa_04& w = rig.start().Vexa_04();
    rk50gui::Trotace3D& dlg = rig.app().rotace3D();
    w.StartMeasuring();
    QVERIFY(rig.pollOnSecond());
    int pointsInDialog = 0;
    rig.platform.onDialog("rotace3D", [&](QDialog& shown) {
        // Filled from the confirmed values.
        [&] {
            // These checks sit in immediately called void lambdas because QVERIFY and QCOMPARE
            // expand to a bare return, which would not compile in a handler that returns int.
            QVERIFY(dlg.check_3D->isChecked());
            QCOMPARE(dlg.bar_3D->value(), 35);
            QCOMPARE(dlg.ed_poc_mer->text(), QStringLiteral("200"));
        }();
        // The click turns 3D off, since it starts checked. The chart takes both changes at once,
        // before any confirmation.
        dlg.check_3D->click();
        dlg.bar_3D->setValue(80);
        [&] {
            QVERIFY(!w.Chart1->view3D());
            QCOMPARE(w.Chart1->chart3DPercent(), 80);
            // The poll goes on behind the dialog.
            QVERIFY(rig.pollOnSecond());
        }();
        // Expected to be 2: one point from the poll before the dialog, one from the poll inside
        // it.
        pointsInDialog = w.Chart1->count(0);
        dlg.ed_poc_mer->setText(QStringLiteral("500"));
        // The close box counts as cancelling, just like Storno.
        if (end == QLatin1String("close"))
            shown.close();
        else
            QTest::mouseClick(end == QLatin1String("tl_ok") ? dlg.tl_ok : dlg.tl_cancel,
                              Qt::LeftButton);
        return int(QDialog::Rejected);
    });
    w.mn_graf->trigger();
    QCOMPARE(pointsInDialog, 2);
    // Cancel or close restores 3D on at 35 % and the count 200. OK keeps 3D off at 80 % and the
    // count 500.
    QCOMPARE(w.Chart1->view3D(), !kept);
    QCOMPARE(w.Chart1->chart3DPercent(), kept ? 80 : 35);
    QCOMPARE(w.chart3D, !kept);
    QCOMPARE(w.chart3DPercent, kept ? 80 : 35);
    QCOMPARE(w.pointCount, kept ? 500 : 200);
    // The poll timer still runs after the dialog ends, whichever way it was ended.
    QVERIFY(w.Timer1->isActive());
    QVERIFY(rig.platform.boxes.empty());

    // A second showing starts from what is now confirmed.
    rig.platform.onDialog("rotace3D", [&](QDialog&) {
        [&] {
            // The second showing is filled from the values now confirmed, not from the ones last
            // shown.
            QCOMPARE(dlg.check_3D->isChecked(), !kept);
            QCOMPARE(dlg.bar_3D->value(), kept ? 80 : 35);
        }();
        // Closing without OK must undo this live change back to the confirmed percent.
        dlg.bar_3D->setValue(10);
        return int(QDialog::Rejected);
    });
    w.mn_graf->trigger();
    QCOMPARE(w.Chart1->chart3DPercent(), kept ? 80 : 35);
    QCOMPARE(w.Chart1->view3D(), !kept);
}

void ChartFeedTest::pointsCarryTheShownValuesAndAValueThatIsNoNumberBreaksTheCurve_data() {
    QTest::addColumn<float>("value");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<double>("y"); // NaN: a break in the curve
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The separator is the platform's decimal mark. Points take the value as displayed: 1234.567
    // shows as 1234.6, and that is the y stored.
    QTest::newRow("a value with a point") << 21.5f << QChar('.') << 21.5;
    QTest::newRow("a value with a comma") << -3.25f << QChar(',') << -3.25;
    QTest::newRow("rounded as shown") << 1234.567f << QChar(',') << 1234.6;
    QTest::newRow("not a number") << nan << QChar(',') << std::nan("");
    QTest::newRow("infinite") << inf << QChar('.') << std::nan("");
}

void ChartFeedTest::pointsCarryTheShownValuesAndAValueThatIsNoNumberBreaksTheCurve() {
    QFETCH(float, value);
    QFETCH(QChar, separator);
    QFETCH(double, y);
    GuiRig rig;
    // Only circuits 0 and 2 get scripted values; circuit 1 reads as 0.
    auto meter = std::make_shared<ScriptedMeter>();
    meter->circuits[0].measuredValue = 7.0f;
    meter->circuits[2].measuredValue = value;
    rig.attachPeer(rig.device, meter);
    rig.platform.separator = separator;
    TVexa_04& w = rig.start().Vexa_04();
    w.StartMeasuring();
    // With the default settings each poll adds a point, so three polls give three points per
    // series.
    Polls(rig, 3);
    for (int k = 0; k < 4; ++k) {
        QCOMPARE(w.Chart1->count(k), 3);
        // Series colours come from the window's 0x00BBGGRR colour values.
        QCOMPARE(w.Chart1->seriesColor(k),
                 TrendChart::colorFromBgr(w.seriesColour[static_cast<std::size_t>(k)]));
    }
    QCOMPARE(w.Chart1->yAt(0, 2), 7.0);
    QCOMPARE(w.Chart1->yAt(1, 2), 0.0);
    const double got = w.Chart1->yAt(2, 2);
    // Any value that is not finite counts as a break, since NaN never compares equal and cannot go
    // through QCOMPARE.
    if (std::isnan(y))
        QVERIFY2(!std::isfinite(got), qPrintable(QString::number(got)));
    else
        QCOMPARE(got, y);
    QVERIFY(w.Timer1->isActive());
    QVERIFY(rig.platform.boxes.empty());
}

QTEST_MAIN(ChartFeedTest)
#include "tst_chart_feed.moc"
