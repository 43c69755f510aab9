// Frame time of the trend chart with four full series (4 × 100,001 points) at the designed
// size, flat and in 3D, against the same data drawn by Qt Charts' QLineSeries; and the memory
// the chart keeps per stored point. Each frame follows one poll: a point added to every
// series and the oldest dropped, as the main window does in steady state.
// Then how the frame time grows with the number of points (10,000 to 1,000,000 a series) and
// with the shape of the signal (a steady value, a swing of ±5 around the setpoint with a
// 300 s period, the slow wave with noise above), flat and in 3D, side by side in one run.
// Run: QT_QPA_PLATFORM=offscreen ./bench_gui_chart [frames]
#include "monitor/trend_chart.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr int kPoints = 100001;
constexpr int kSeries = 4;
constexpr qint64 kT0 = 1738400000000;
const QSize kSize(710, 345);

enum class Signal { Steady, Swing, Wave };

double Value(int series, qint64 i);

double SignalValue(Signal signal, int series, qint64 i) {
    const double setpoint = 20.0 + 8.0 * series;
    switch (signal) {
    case Signal::Steady:
        return setpoint;
    case Signal::Swing: // one point a second, a period of 300 s
        return setpoint +
               5.0 * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 300.0 + series);
    case Signal::Wave:
        break;
    }
    return Value(series, i);
}

double Value(int series, qint64 i) {
    // Slow waves with noise and an occasional spike, as a regulator's values might look.
    const double t = static_cast<double>(i);
    double v = 20.0 + 8.0 * series + 5.0 * std::sin(t / 3000.0 + series) +
               0.3 * std::sin(t * 1.7 + series);
    if (i % 9973 == 0)
        v += 15.0;
    return v;
}

// Median of `frames` runs of `frame`, in milliseconds.
double MedianMs(int frames, const std::function<void()>& frame) {
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
        const auto a = std::chrono::steady_clock::now();
        frame();
        const auto b = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(b - a).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// A chart holding `points` points a series of `signal`, fed one poll a frame as above.
struct ScaledChart {
    ScaledChart(int points, Signal shape) : signal(shape) {
        chart.resize(kSize);
        chart.setChart3DPercent(35);
        for (; next < points; ++next)
            for (int s = 0; s < kSeries; ++s)
                chart.addPoint(s, kT0 + next * 1000, SignalValue(signal, s, next));
    }
    double frameMs(QImage& image, bool view3D) {
        chart.setView3D(view3D);
        for (int s = 0; s < kSeries; ++s) {
            chart.deleteOldest(s);
            chart.addPoint(s, kT0 + next * 1000, SignalValue(signal, s, next));
        }
        ++next;
        const auto a = std::chrono::steady_clock::now();
        QPainter painter(&image);
        chart.drawChart(painter, image.rect());
        painter.end();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a)
            .count();
    }
    rk50gui::TrendChart chart;
    Signal signal;
    qint64 next = 0;
};

// Every combination drawn in turn, a run of frames at a time as the program would draw its one
// chart, and round after round, so that all of them see the same load of the machine; the
// median of each.
void ScalingTable(int frames) {
    const int counts[] = {10000, 100000, 400000, 1000000};
    const Signal shapes[] = {Signal::Steady, Signal::Swing, Signal::Wave};
    const char* const names[] = {"steady", "swing +-5, 300 s", "slow wave + noise"};
    std::vector<std::unique_ptr<ScaledChart>> charts;
    for (const Signal g : shapes)
        for (const int c : counts)
            charts.push_back(std::make_unique<ScaledChart>(c, g));
    std::vector<std::vector<double>> samples(charts.size() * 2);
    QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
    constexpr int kRounds = 5;
    const int perRound = std::max(1, frames / kRounds);
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t k = 0; k < charts.size(); ++k) {
            for (int v = 0; v < 2; ++v) {
                charts[k]->frameMs(image, v == 1); // the first of a run warms up
                for (int f = 0; f < perRound; ++f)
                    samples[k * 2 + static_cast<std::size_t>(v)].push_back(
                        charts[k]->frameMs(image, v == 1));
            }
        }
    }
    double ms[2][3][4] = {};
    for (int g = 0; g < 3; ++g)
        for (int c = 0; c < 4; ++c)
            for (int v = 0; v < 2; ++v) {
                std::vector<double>& x = samples[static_cast<std::size_t>((g * 4 + c) * 2 + v)];
                std::sort(x.begin(), x.end());
                ms[v][g][c] = x[x.size() / 2];
            }
    std::printf("\nframe time by points a series (4 series, %dx%d, median of %d frames, all "
                "combinations in turn, %d rounds), ms\n",
                kSize.width(), kSize.height(), perRound * kRounds, kRounds);
    std::printf("  %-18s %-4s %9s %9s %9s %9s   1M/10k\n", "signal", "view", "10k", "100k", "400k",
                "1M");
    for (int v = 0; v < 2; ++v)
        for (int g = 0; g < 3; ++g)
            std::printf("  %-18s %-4s %9.3f %9.3f %9.3f %9.3f   %6.2f x\n", names[g],
                        v == 1 ? "3D" : "flat", ms[v][g][0], ms[v][g][1], ms[v][g][2], ms[v][g][3],
                        ms[v][g][3] / ms[v][g][0]);
    std::printf("  swing / steady:\n");
    for (int v = 0; v < 2; ++v)
        std::printf("  %-18s %-4s %9.2f %9.2f %9.2f %9.2f   x\n", "", v == 1 ? "3D" : "flat",
                    ms[v][1][0] / ms[v][0][0], ms[v][1][1] / ms[v][0][1], ms[v][1][2] / ms[v][0][2],
                    ms[v][1][3] / ms[v][0][3]);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(3, std::atoi(argv[1])) : 60;

    rk50gui::TrendChart chart;
    chart.resize(kSize);
    qint64 next = 0;
    for (; next < kPoints; ++next)
        for (int s = 0; s < kSeries; ++s)
            chart.addPoint(s, kT0 + next * 1000, Value(s, next));

    QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
    auto pollAndDraw = [&] {
        for (int s = 0; s < kSeries; ++s) {
            chart.deleteOldest(s);
            chart.addPoint(s, kT0 + next * 1000, Value(s, next));
        }
        ++next;
        QPainter painter(&image);
        chart.drawChart(painter, image.rect());
    };
    chart.setView3D(false);
    pollAndDraw(); // warm-up
    const double flatMs = MedianMs(frames, pollAndDraw);
    chart.setView3D(true);
    chart.setChart3DPercent(35);
    pollAndDraw();
    const double deepMs = MedianMs(frames, pollAndDraw);
    chart.setChart3DPercent(100);
    pollAndDraw();
    const double deep100Ms = MedianMs(frames, pollAndDraw);

    const double stored = static_cast<double>(kSeries) * kPoints;
    const double bytesPerPoint = static_cast<double>(chart.storageBytes()) / stored;

    // The reference: Qt Charts with the same data, one QLineSeries per circuit.
    auto* qchart = new QChart;
    std::vector<QLineSeries*> lines;
    qint64 refNext = 0;
    for (int s = 0; s < kSeries; ++s) {
        auto* line = new QLineSeries;
        line->setName(chart.seriesTitle(s));
        line->setColor(chart.seriesColor(s));
        QList<QPointF> pts;
        pts.reserve(kPoints);
        for (qint64 i = 0; i < kPoints; ++i)
            pts.append(QPointF(static_cast<double>(kT0 + i * 1000), Value(s, i)));
        line->replace(pts);
        qchart->addSeries(line);
        lines.push_back(line);
    }
    refNext = kPoints;
    auto* axisX = new QDateTimeAxis;
    axisX->setFormat(QStringLiteral("HH:mm:ss"));
    auto* axisY = new QValueAxis;
    qchart->addAxis(axisX, Qt::AlignBottom);
    qchart->addAxis(axisY, Qt::AlignLeft);
    for (QLineSeries* line : lines) {
        line->attachAxis(axisX);
        line->attachAxis(axisY);
    }
    QChartView view(qchart);
    view.resize(kSize);
    auto refPollAndDraw = [&] {
        for (int s = 0; s < kSeries; ++s) {
            lines[s]->remove(0);
            lines[s]->append(static_cast<double>(kT0 + refNext * 1000), Value(s, refNext));
        }
        axisX->setRange(QDateTime::fromMSecsSinceEpoch(kT0 + (refNext - kPoints + 1) * 1000),
                        QDateTime::fromMSecsSinceEpoch(kT0 + refNext * 1000));
        axisY->setRange(10, 60);
        ++refNext;
        QPainter painter(&image);
        view.render(&painter);
    };
    refPollAndDraw();
    const double refMs = MedianMs(std::max(3, frames / 10), refPollAndDraw);

    std::printf("trend chart, %d series x %d points, %dx%d, median of %d frames\n", kSeries,
                kPoints, kSize.width(), kSize.height(), frames);
    std::printf("  flat frame           %8.3f ms\n", flatMs);
    std::printf("  3D frame (35 %%)      %8.3f ms\n", deepMs);
    std::printf("  3D frame (100 %%)     %8.3f ms\n", deep100Ms);
    std::printf("  Qt Charts QLineSeries %8.3f ms (reference)\n", refMs);
    std::printf("  reference / flat     %8.1f x\n", refMs / flatMs);
    std::printf("  reference / 3D       %8.1f x\n", refMs / deepMs);
    std::printf("  memory per point     %8.2f bytes (capacity included)\n", bytesPerPoint);
    ScalingTable(frames);
    return 0;
}
