#include "monitor/trendchart.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace rk50gui {

TrendChart::TrendChart(QWidget* parent) : QWidget(parent) {
    static const char* const kTitles[kSeriesCount] = {"1 okruh", "2 okruh", "3 okruh", "4 okruh"};
    static const Qt::GlobalColor kColours[kSeriesCount] = {Qt::red, Qt::green, Qt::yellow,
                                                           Qt::blue};
    for (int i = 0; i < kSeriesCount; ++i) {
        series_[i].title = QString::fromUtf8(kTitles[i]);
        series_[i].colour = QColor(kColours[i]);
    }
    decimalSeparator_ = QLocale().decimalPoint().at(0);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TrendChart::addPoint(int series, qint64 x, double y, const QColor& colour,
                          const QString& label) {
    Q_UNUSED(label);
    if (series < 0 || series >= kSeriesCount)
        return;
    Series& s = series_[series];
    if (colour.isValid())
        s.colour = colour;
    if (!s.points.empty() && x < s.points.back().x)
        x = s.points.back().x;
    const std::uint64_t seq = s.firstSeq + s.points.size();
    if (seq % kBlock == 0 || s.blocks.empty())
        s.blocks.push_back(Block{std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity()});
    if (std::isfinite(y)) {
        Block& b = s.blocks.back();
        b.lo = std::min(b.lo, y);
        b.hi = std::max(b.hi, y);
    }
    s.points.push_back(Point{x, y});
    update();
}

void TrendChart::addPoint(int series, const QDateTime& x, double y, const QColor& colour,
                          const QString& label) {
    addPoint(series, x.toMSecsSinceEpoch(), y, colour, label);
}

void TrendChart::deleteOldest(int series) {
    if (series < 0 || series >= kSeriesCount)
        return;
    Series& s = series_[series];
    if (s.points.empty())
        return;
    s.points.pop_front();
    ++s.firstSeq;
    if (s.firstSeq % kBlock == 0 || s.points.empty())
        s.blocks.pop_front();
    if (s.points.empty()) {
        s.blocks.clear();
        s.firstSeq = 0;
    }
    update();
}

int TrendChart::count(int series) const {
    if (series < 0 || series >= kSeriesCount)
        return 0;
    return static_cast<int>(series_[series].points.size());
}

void TrendChart::clear() {
    for (Series& s : series_) {
        s.points.clear();
        s.blocks.clear();
        s.firstSeq = 0;
    }
    update();
}

qint64 TrendChart::xAt(int series, int index) const {
    if (index < 0 || index >= count(series))
        return 0;
    return series_[series].points[static_cast<std::size_t>(index)].x;
}

double TrendChart::yAt(int series, int index) const {
    if (index < 0 || index >= count(series))
        return std::numeric_limits<double>::quiet_NaN();
    return series_[series].points[static_cast<std::size_t>(index)].y;
}

void TrendChart::setView3D(bool on) {
    if (on == view3D_)
        return;
    view3D_ = on;
    update();
}

void TrendChart::setChart3DPercent(int percent) {
    percent = std::clamp(percent, 1, 100);
    if (percent == percent3D_)
        return;
    percent3D_ = percent;
    update();
}

QString TrendChart::seriesTitle(int series) const {
    return series >= 0 && series < kSeriesCount ? series_[series].title : QString();
}

QColor TrendChart::seriesColor(int series) const {
    return series >= 0 && series < kSeriesCount ? series_[series].colour : QColor();
}

QColor TrendChart::colorFromBgr(std::uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

void TrendChart::setDecimalSeparator(QChar separator) {
    decimalSeparator_ = separator;
    update();
}

std::size_t TrendChart::storageBytes() const {
    std::size_t bytes = 0;
    for (const Series& s : series_)
        bytes += s.points.capacity() * sizeof(Point) + s.blocks.capacity() * sizeof(Block);
    return bytes;
}

void TrendChart::drawChart(QPainter& painter, const QRect& target) const {
    painter.fillRect(target, Qt::white);
}

QPoint TrendChart::pixelFor(const QRect& target, int, qint64, double) const {
    return target.center();
}

void TrendChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawChart(painter, rect());
}

} // namespace rk50gui
