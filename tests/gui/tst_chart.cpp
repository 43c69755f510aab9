// The trend chart: point store, min/max reduction (no peak lost), values that are not
// finite, flat and 3D drawing.
#include "monitor/trend_chart.h"

#include <QFrame>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>
#include <limits>

using rk50gui::TrendChart;

namespace {

constexpr qint64 kT0 = 1738400000000; // a fixed clock time, ms since the epoch
const QRect kArea(0, 0, 710, 345);    // the designed size of the chart

QImage Render(const TrendChart& chart) {
    QImage image(kArea.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    chart.drawChart(painter, kArea);
    return image;
}

bool IsReddish(QRgb c) {
    return qRed(c) > 100 && qGreen(c) < 80 && qBlue(c) < 80;
}

// Rows of a column whose pixel is reddish.
QList<int> RedRows(const QImage& image, int column) {
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (IsReddish(image.pixel(column, y)))
            rows << y;
    return rows;
}

} // namespace

class TestChart : public QObject {
    Q_OBJECT
private slots:
    void fourSeriesWithTheirTitlesAndColours();
    void addingAndDeletingTheOldestKeepsTheNewestPointsInOrder();
    void deletingFromAnEmptySeriesOrAnUnknownSeriesDoesNothing();
    void aDroppedPeakNoLongerWidensTheValueScale();
    void aSingleSpikeAmongHundredThousandPointsIsDrawnInItsColumn_data();
    void aSingleSpikeAmongHundredThousandPointsIsDrawnInItsColumn();
    void valuesThatAreNotFiniteBreakTheLineAndStayOutOfTheScale();
    void onlyValuesThatAreNotFiniteDrawAnEmptyChart();
    void theThreeDViewShiftsEachSeriesToItsOwnDepth();
    void threeDPercentIsKeptWithinOneToHundred();
    void theLeftWallCarriesTheValueGridToEachDepth();
    void aChildPanelIsDrawnOverTheChart();
    void columnFillDrawsThePixelsOfTheOutlinePolygon_data();
    void columnFillDrawsThePixelsOfTheOutlinePolygon();
};

void TestChart::fourSeriesWithTheirTitlesAndColours() {
    TrendChart chart;
    const char* titles[] = {"1 okruh", "2 okruh", "3 okruh", "4 okruh"};
    const QColor colours[] = {QColor(255, 0, 0), QColor(0, 128, 0), QColor(255, 255, 0),
                              QColor(0, 0, 255)};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(chart.seriesTitle(i), QString::fromUtf8(titles[i]));
        QCOMPARE(chart.seriesColor(i), colours[i]);
        QCOMPARE(chart.count(i), 0);
    }
    // The main window's colour values are 0x00BBGGRR.
    QCOMPARE(TrendChart::colorFromBgr(0x008000), QColor(0, 128, 0));
    QCOMPARE(TrendChart::colorFromBgr(0xFF0000), QColor(0, 0, 255));
    QVERIFY(chart.view3D());
    QCOMPARE(chart.chart3DPercent(), 35);
}

void TestChart::addingAndDeletingTheOldestKeepsTheNewestPointsInOrder() {
    // Many times round the ring with growth in between: the series must always hold exactly
    // the last points added, oldest first.
    TrendChart chart;
    int added = 0;
    int deleted = 0;
    for (int round = 0; round < 5000; ++round) {
        chart.addPoint(0, kT0 + added * 1000, added);
        ++added;
        if (round % 3 != 0 || round > 4000) { // grows by a third until round 4000, then steady
            chart.deleteOldest(0);
            ++deleted;
        }
    }
    QCOMPARE(chart.count(0), added - deleted);
    for (int i = 0; i < chart.count(0); ++i) {
        QCOMPARE(chart.xAt(0, i), kT0 + (deleted + i) * 1000);
        QCOMPARE(chart.yAt(0, i), double(deleted + i));
    }
    // With a steady state of pointCount + 1 points (10 + 1 after 30 polls).
    TrendChart steady;
    for (int poll = 0; poll < 30; ++poll) {
        if (steady.count(0) > 10)
            for (int s = 0; s < 4; ++s)
                steady.deleteOldest(s);
        for (int s = 0; s < 4; ++s)
            steady.addPoint(s, QDateTime::fromMSecsSinceEpoch(kT0 + poll * 1000), poll);
    }
    for (int s = 0; s < 4; ++s) {
        QCOMPARE(steady.count(s), 11);
        QCOMPARE(steady.yAt(s, 0), 19.0);
    }
}

void TestChart::deletingFromAnEmptySeriesOrAnUnknownSeriesDoesNothing() {
    TrendChart chart;
    chart.deleteOldest(0);
    chart.deleteOldest(-1);
    chart.deleteOldest(4);
    chart.addPoint(4, kT0, 1.0);
    chart.addPoint(-1, kT0, 1.0);
    for (int s = 0; s < 4; ++s)
        QCOMPARE(chart.count(s), 0);
    QCOMPARE(chart.count(7), 0);
    chart.addPoint(1, kT0, 2.5);
    chart.deleteOldest(1);
    chart.deleteOldest(1);
    QCOMPARE(chart.count(1), 0);
    chart.addPoint(1, kT0 + 5, 3.5); // usable again after running empty
    QCOMPARE(chart.count(1), 1);
    QCOMPARE(chart.yAt(1, 0), 3.5);
    Render(chart); // and drawable
}

void TestChart::aDroppedPeakNoLongerWidensTheValueScale() {
    // The per-block minimum and maximum must follow the points that are dropped: after any
    // number of drops the chart scales exactly like one built from the remaining points.
    TrendChart rolled;
    rolled.setView3D(false);
    rolled.addPoint(0, kT0, 1000.0);
    const auto value = [](int i) { return double((i * 7919) % 501) - 250.0; };
    for (int i = 1; i < 400; ++i)
        rolled.addPoint(0, kT0 + i * 1000, value(i) * (i < 200 ? 2 : 1));
    for (int dropped = 1; dropped <= 330; ++dropped) {
        rolled.deleteOldest(0);
        if (dropped % 47 != 0 && dropped != 1 && dropped != 64 && dropped != 200)
            continue;
        TrendChart fresh;
        fresh.setView3D(false);
        for (int i = 0; i < rolled.count(0); ++i)
            fresh.addPoint(0, rolled.xAt(0, i), rolled.yAt(0, i));
        for (double y : {-500.0, -250.0, 0.0, 250.0, 500.0})
            QCOMPARE(rolled.pixelFor(kArea, 0, kT0 + 399000, y),
                     fresh.pixelFor(kArea, 0, kT0 + 399000, y));
    }
}

void TestChart::aSingleSpikeAmongHundredThousandPointsIsDrawnInItsColumn_data() {
    QTest::addColumn<bool>("view3D");
    QTest::addColumn<int>("spikeIndex");
    QTest::addColumn<double>("spike");
    QTest::newRow("flat, upwards") << false << 50000 << 100.0;
    QTest::newRow("flat, downwards near the end") << false << 99990 << -100.0;
    QTest::newRow("3D, upwards") << true << 31337 << 100.0;
}

void TestChart::aSingleSpikeAmongHundredThousandPointsIsDrawnInItsColumn() {
    QFETCH(bool, view3D);
    QFETCH(int, spikeIndex);
    QFETCH(double, spike);
    TrendChart chart;
    chart.setView3D(view3D);
    for (int i = 0; i <= 100000; ++i)
        chart.addPoint(0, kT0 + qint64(i) * 1000, i == spikeIndex ? spike : 0.0);
    const QImage image = Render(chart);
    const QPoint tip = chart.pixelFor(kArea, 0, kT0 + qint64(spikeIndex) * 1000, spike);
    const QPoint base = chart.pixelFor(kArea, 0, kT0 + qint64(spikeIndex) * 1000, 0.0);
    const QList<int> rows = RedRows(image, tip.x());
    QVERIFY2(!rows.isEmpty(), "no red in the spike's column");
    // The column reaches from the base line to the tip.
    QVERIFY(rows.first() <= std::min(tip.y(), base.y()) + 1);
    QVERIFY(rows.last() >= std::max(tip.y(), base.y()) - 1);
    // A column well away from the spike shows only the base line.
    const QList<int> far = RedRows(image, tip.x() > 300 ? tip.x() - 100 : tip.x() + 100);
    QVERIFY(!far.isEmpty());
    QVERIFY(std::abs(far.first() - base.y()) < 30);
}

void TestChart::valuesThatAreNotFiniteBreakTheLineAndStayOutOfTheScale() {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    TrendChart chart;
    chart.setView3D(false);
    // Ten points a minute apart: 0, NaN, 0, +inf, 0, -inf, 10, 0, 0, 0.
    const double ys[] = {0, nan, 0, inf, 0, -inf, 10, 0, 0, 0};
    for (int i = 0; i < 10; ++i)
        chart.addPoint(0, kT0 + i * 60000, ys[i]);
    const QImage image = Render(chart);
    // The finite values span the scale: 10 near the top, 0 near the bottom of the plot.
    const QPoint top = chart.pixelFor(kArea, 0, kT0 + 6 * 60000, 10.0);
    const QPoint bottom = chart.pixelFor(kArea, 0, kT0, 0.0);
    QVERIFY(top.y() > 0 && top.y() < 60);
    QVERIFY(bottom.y() > 250 && bottom.y() < 345);
    // No line between point 0 and point 2 (the NaN lies between), while 7..9 are joined.
    const int gapColumn =
        (chart.pixelFor(kArea, 0, kT0, 0).x() + chart.pixelFor(kArea, 0, kT0 + 60000, 0).x()) / 2;
    QVERIFY(RedRows(image, gapColumn).isEmpty());
    const int joinedColumn = (chart.pixelFor(kArea, 0, kT0 + 7 * 60000, 0).x() +
                              chart.pixelFor(kArea, 0, kT0 + 8 * 60000, 0).x()) /
                             2;
    QVERIFY(!RedRows(image, joinedColumn).isEmpty());
    chart.setView3D(true);
    Render(chart);
}

void TestChart::onlyValuesThatAreNotFiniteDrawAnEmptyChart() {
    TrendChart chart;
    for (int i = 0; i < 500; ++i)
        for (int s = 0; s < 4; ++s)
            chart.addPoint(s, kT0 + i * 1000,
                           i % 2 ? std::numeric_limits<double>::quiet_NaN()
                                 : -std::numeric_limits<double>::infinity());
    for (bool view3D : {false, true}) {
        chart.setView3D(view3D);
        const QImage image = Render(chart);
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < 600; ++x) // left of the legend
                red += IsReddish(image.pixel(x, y));
        QCOMPARE(red, 0);
    }
}

void TestChart::theThreeDViewShiftsEachSeriesToItsOwnDepth() {
    TrendChart chart;
    for (int i = 0; i < 200; ++i)
        for (int s = 0; s < 4; ++s)
            chart.addPoint(s, kT0 + i * 1000, 20.0 + s);
    chart.setView3D(false);
    const QImage flat = Render(chart);
    const QPoint flat1 = chart.pixelFor(kArea, 0, kT0 + 100000, 20.0);
    QVERIFY(IsReddish(flat.pixel(flat1)));

    chart.setView3D(true);
    chart.setChart3DPercent(100);
    const QImage deep = Render(chart);
    QVERIFY(deep != flat);
    // Series 4 sits deeper than series 1: further right and higher up for the same value.
    const QPoint front = chart.pixelFor(kArea, 0, kT0 + 100000, 25.0);
    const QPoint back = chart.pixelFor(kArea, 3, kT0 + 100000, 25.0);
    QVERIFY(back.x() > front.x() + 10);
    QVERIFY(back.y() < front.y() - 10);
    // The front series' ribbon is drawn in its colour at its front edge.
    const QPoint p1 = chart.pixelFor(kArea, 0, kT0 + 100000, 20.0);
    QVERIFY(IsReddish(deep.pixel(p1 + QPoint(0, -1))) || IsReddish(deep.pixel(p1)));

    // A smaller 3D percent gives a shallower depth.
    chart.setChart3DPercent(10);
    const QPoint shallow = chart.pixelFor(kArea, 3, kT0 + 100000, 25.0);
    QVERIFY(shallow.x() - chart.pixelFor(kArea, 0, kT0 + 100000, 25.0).x() < back.x() - front.x());
}

void TestChart::theLeftWallCarriesTheValueGridToEachDepth() {
    TrendChart chart;
    chart.setView3D(true);
    chart.setChart3DPercent(35);
    for (int i = 0; i <= 100; ++i)
        for (int k = 0; k < TrendChart::kSeriesCount; ++k)
            chart.addPoint(k, QDateTime::fromMSecsSinceEpoch(kT0 + i * 1000), i, Qt::red, {});
    const QImage image = Render(chart);
    // The grid line of a value runs up the left wall from the front axis; the deepest ribbon
    // starts 3/4 of the depth in. Along that stretch the dotted line must stand out from the
    // wall's grey.
    for (const double value : {20.0, 40.0, 60.0, 80.0}) {
        const QPoint front = chart.pixelFor(kArea, 0, kT0, value);
        const int deepest = chart.pixelFor(kArea, 3, kT0, value).x() - front.x();
        QVERIFY(deepest > 8);
        int dark = 0;
        for (int d = 1; d < deepest; ++d)
            dark += qGray(image.pixel(front.x() + d, front.y() - d)) < 170;
        QVERIFY2(dark >= deepest / 4,
                 qPrintable(
                     QString("value %1: %2 of %3 grid pixels").arg(value).arg(dark).arg(deepest)));
    }
}

void TestChart::threeDPercentIsKeptWithinOneToHundred() {
    TrendChart chart;
    const int cases[][2] = {{0, 1}, {-5, 1}, {1, 1}, {55, 55}, {100, 100}, {101, 100}};
    for (const auto& c : cases) {
        chart.setChart3DPercent(c[0]);
        QCOMPARE(chart.chart3DPercent(), c[1]);
    }
}

void TestChart::aChildPanelIsDrawnOverTheChart() {
    TrendChart chart;
    chart.resize(kArea.size());
    auto* panel = new QFrame(&chart);
    panel->setGeometry(chart.width() - 20, chart.height() - 20, 17, 17);
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::black);
    panel->setPalette(pal);
    chart.addPoint(0, kT0, 1.0);
    chart.addPoint(0, kT0 + 1000, 2.0);
    const QImage shot = chart.grab().toImage();
    QCOMPARE(QColor(shot.pixel(chart.width() - 12, chart.height() - 12)), QColor(Qt::black));
    QVERIFY(QColor(shot.pixel(chart.width() - 40, chart.height() - 12)) != QColor(Qt::black));
}

void TestChart::columnFillDrawsThePixelsOfTheOutlinePolygon_data() {
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("percent3D"); // 0: flat
    const char* const signalNames[] = {"swing", "wave with noise and spikes", "gaps and steps"};
    for (int points : {10000, 100000})
        for (int signal = 0; signal < 3; ++signal)
            for (int percent : {0, 35, 100})
                QTest::addRow("%d points, %s, %s", points, signalNames[signal],
                              percent == 0    ? "flat"
                              : percent == 35 ? "3D 35 %"
                                              : "3D 100 %")
                    << points << signal << percent;
}

void TestChart::columnFillDrawsThePixelsOfTheOutlinePolygon() {
    // The polygon was the chart's way of filling a ribbon before the columns; the picture must
    // stay what it was.
    QFETCH(int, points);
    QFETCH(int, signal);
    QFETCH(int, percent3D);
    TrendChart chart;
    chart.setView3D(percent3D > 0);
    if (percent3D > 0)
        chart.setChart3DPercent(percent3D);
    for (int i = 0; i < points; ++i) {
        for (int s = 0; s < 4; ++s) {
            const double setpoint = 20.0 + 8.0 * s;
            double y = setpoint + 5.0 * std::sin(2 * M_PI * i / 300.0 + s);
            if (signal == 1)
                y = setpoint + 5.0 * std::sin(i / 3000.0 + s) + 0.3 * std::sin(i * 1.7 + s) +
                    (i % 9973 == 0 ? 15.0 : 0.0);
            else if (signal == 2)
                y = (i / 997) % 7 == 3 ? std::numeric_limits<double>::quiet_NaN()
                                       : setpoint + ((i / 1511) % 4) * 3.0 - s;
            chart.addPoint(s, kT0 + qint64(i) * 1000, y);
        }
    }
    const QImage columns = Render(chart);
    chart.setRibbonFill(TrendChart::RibbonFill::OutlinePolygon);
    const QImage polygon = Render(chart);
    // The two may settle a pixel centre lying on a steep edge differently: a pixel more or
    // less at the end of a span. So where they differ, one shows a ribbon's colour that the
    // other has right next to it, and few differ.
    const auto nearby = [](const QImage& image, int x, int y, QRgb colour) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (image.valid(x + dx, y + dy) && image.pixel(x + dx, y + dy) == colour)
                    return true;
        return false;
    };
    int differing = 0;
    for (int y = 0; y < kArea.height(); ++y) {
        for (int x = 0; x < kArea.width(); ++x) {
            const QRgb a = columns.pixel(x, y);
            const QRgb b = polygon.pixel(x, y);
            if (a == b)
                continue;
            ++differing;
            QVERIFY2(
                nearby(polygon, x, y, a) || nearby(columns, x, y, b),
                qPrintable(QStringLiteral("pixel %1,%2 is off by more than one").arg(x).arg(y)));
        }
    }
    QVERIFY2(differing <= kArea.width() * kArea.height() / 100,
             qPrintable(QString::number(differing) + " pixels differ"));
}

QTEST_MAIN(TestChart)
#include "tst_chart.moc"
