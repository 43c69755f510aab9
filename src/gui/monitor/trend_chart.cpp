#include "monitor/trend_chart.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace rk50gui {

TrendChart::TrendChart(QWidget* parent) : QWidget(parent) {
    static const char* const kTitles[kSeriesCount] = {"1 okruh", "2 okruh", "3 okruh", "4 okruh"};
    // The colours the main window gives with each point: red, green, yellow, blue.
    static const std::uint32_t kColours[kSeriesCount] = {0x0000FF, 0x008000, 0x00FFFF, 0xFF0000};
    for (int i = 0; i < kSeriesCount; ++i) {
        series_[i].title = QString::fromUtf8(kTitles[i]);
        series_[i].colour = colorFromBgr(kColours[i]);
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
    const bool finite = std::isfinite(y);
    for (int l = 0; l < kLevels; ++l) {
        RingBuffer<Block>& level = s.blocks[static_cast<std::size_t>(l)];
        if ((seq & (blockSize(l) - 1)) == 0 || level.empty())
            level.push_back(Block{std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()});
        if (finite) {
            Block& b = level.back();
            b.lo = std::min(b.lo, y);
            b.hi = std::max(b.hi, y);
        }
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
    for (int l = 0; l < kLevels; ++l)
        if ((s.firstSeq & (blockSize(l) - 1)) == 0)
            s.blocks[static_cast<std::size_t>(l)].pop_front();
    if (s.points.empty()) {
        for (RingBuffer<Block>& level : s.blocks)
            level.clear();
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
        for (RingBuffer<Block>& level : s.blocks)
            level.clear();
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
    for (const Series& s : series_) {
        bytes += s.points.capacity() * sizeof(Point);
        for (const RingBuffer<Block>& level : s.blocks)
            bytes += level.capacity() * sizeof(Block);
    }
    return bytes;
}

void TrendChart::setRibbonFill(RibbonFill fill) {
    if (fill == fill_)
        return;
    fill_ = fill;
    update();
}

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Fraction of the way from lo to hi, safe for ranges wider than a double can hold.
double Fraction(double v, double lo, double hi) {
    const double range = hi * 0.5 - lo * 0.5;
    return range > 0 ? (v * 0.5 - lo * 0.5) / range : 0.5;
}

double NiceStep(double rough) {
    if (!(rough > 0) || !std::isfinite(rough))
        return 1;
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    const double f = rough / magnitude;
    const double nice = f <= 1 ? 1 : f <= 2 ? 2 : f <= 2.5 ? 2.5 : f <= 5 ? 5 : 10;
    return nice * magnitude;
}

qint64 NiceTimeStep(qint64 rough) {
    static const qint64 kSteps[] = {
        1000,     2000,     5000,      10000,     15000,        30000,        60000,    120000,
        300000,   600000,   900000,    1800000,   3600000,      7200000,      10800000, 21600000,
        43200000, 86400000, 172800000, 604800000, 2592000000LL, 31536000000LL};
    for (const qint64 s : kSteps)
        if (s >= rough)
            return s;
    return kSteps[std::size(kSteps) - 1];
}

int ToPixel(double v) {
    return static_cast<int>(std::lround(std::clamp(v, -1.0e6, 1.0e6)));
}

// One pixel column of a series after the min/max reduction, in pixel rows.
struct Column {
    bool any = false;     // points fall into this column
    bool finite = false;  // at least one of them is finite
    bool firstOk = false; // the first point is finite
    bool lastOk = false;  // the last point is finite
    int first = 0;
    int last = 0;
    int top = 0; // smallest row (largest value)
    int bottom = 0;
};

} // namespace

struct TrendChart::Layout {
    QRect front;   // the plot's front face
    int depth = 0; // 3D depth in pixels (0 when flat)
    qint64 xmin = 0;
    qint64 xmax = 1000;
    bool hasData = false;
    double ylo = 0;
    double yhi = 1;
    double yStep = 0.2;
    qint64 xStep = 1000;
    QRect legend;
    QString timeFormat;

    int columnOf(qint64 x) const {
        const int w = front.width();
        const double t = static_cast<double>(x - xmin) / static_cast<double>(xmax - xmin);
        return ToPixel(t * (w - 1));
    }
    int rowOf(double y) const {
        const int h = front.height();
        return front.bottom() - ToPixel(Fraction(y, ylo, yhi) * (h - 1));
    }
    // The x value where column c ends (points at or after it belong to later columns).
    qint64 columnEnd(int c) const {
        const int w = front.width();
        const double t = (c + 0.5) / static_cast<double>(w - 1);
        return xmin + static_cast<qint64>(std::ceil(t * static_cast<double>(xmax - xmin)));
    }
    // Depth slot of a series: its front and back offset in pixels.
    int slotFront(int series) const { return depth * series / kSeriesCount; }
    int slotBack(int series) const {
        const int f = slotFront(series);
        const int b = depth * (series + 1) / kSeriesCount;
        return f + std::max(0, (b - f) * 4 / 5);
    }
};

std::size_t TrendChart::lowerBound(const Series& s, qint64 x, std::size_t from) const {
    // The first point at or after x, at `from` or later. Points usually come at a steady
    // pace, so a guess by proportion lands within a step or two; from there the search
    // gallops to a bracket and halves it.
    const std::size_t n = s.points.size();
    if (from >= n || s.points[from].x >= x)
        return from;
    const qint64 xa = s.points[from].x;
    const qint64 xb = s.points[n - 1].x;
    if (xb < x)
        return n;
    const double share = static_cast<double>(x - xa) / static_cast<double>(xb - xa);
    const std::size_t guess =
        from + static_cast<std::size_t>(share * static_cast<double>(n - 1 - from));
    std::size_t lo = 0;
    std::size_t hi = 0;
    std::size_t step = 1;
    if (s.points[guess].x < x) {
        lo = guess + 1; // points before lo lie before x
        for (;;) {
            const std::size_t probe = lo - 1 + step;
            if (probe >= n) {
                hi = n;
                break;
            }
            if (s.points[probe].x >= x) {
                hi = probe;
                break;
            }
            lo = probe + 1;
            step *= 2;
        }
    } else {
        hi = guess; // points from hi on lie at or after x
        for (;;) {
            if (hi == from)
                return from;
            const std::size_t probe = hi - std::min(step, hi - from);
            if (s.points[probe].x < x) {
                lo = probe + 1;
                break;
            }
            hi = probe;
            step *= 2;
        }
    }
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (s.points[mid].x < x)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool TrendChart::finiteRange(const Series& s, std::size_t from, std::size_t to, double& lo,
                             double& hi) const {
    double a = kInf;
    double b = -kInf;
    const auto point = [&](std::size_t i) {
        const double y = s.points[i].y;
        if (std::isfinite(y)) {
            a = std::min(a, y);
            b = std::max(b, y);
        }
    };
    const auto block = [&](int level, std::size_t i) {
        const int shift = 4 * level + 4;
        const Block& k =
            s.blocks[static_cast<std::size_t>(level)]
                    [static_cast<std::size_t>(((s.firstSeq + i) >> shift) - (s.firstSeq >> shift))];
        a = std::min(a, k.lo);
        b = std::max(b, k.hi);
    };
    const auto aligned = [&](std::size_t i, int level) {
        return ((s.firstSeq + i) & (blockSize(level) - 1)) == 0;
    };
    // Single points up to a block boundary, then ever larger blocks while they fit, then
    // smaller ones towards the end: a few dozen steps for any range.
    std::size_t i = from;
    while (i < to && !aligned(i, 0))
        point(i++);
    int l = 0;
    while (l < kLevels && to - i >= blockSize(l)) {
        if (l + 1 < kLevels && aligned(i, l + 1) && to - i >= blockSize(l + 1)) {
            ++l;
            continue;
        }
        block(l, i);
        i += static_cast<std::size_t>(blockSize(l));
    }
    for (int m = std::min(l, kLevels - 1); m >= 0; --m) {
        while (to - i >= blockSize(m)) {
            block(m, i);
            i += static_cast<std::size_t>(blockSize(m));
        }
    }
    while (i < to)
        point(i++);
    lo = a;
    hi = b;
    return a <= b;
}

void TrendChart::prefetchAround(const Series& s, std::size_t i) const {
#if defined(__GNUC__)
    const std::size_t n = s.points.size();
    if (i >= n)
        return;
    // The points and the blocks of every level on both sides of point i.
    __builtin_prefetch(&s.points[i]);
    __builtin_prefetch(&s.points[i >= 8 ? i - 8 : 0]);
    const std::uint64_t seq = s.firstSeq + i;
    for (int l = 0; l < kLevels; ++l) {
        const int shift = 4 * l + 4;
        const auto k = static_cast<std::size_t>((seq >> shift) - (s.firstSeq >> shift));
        const RingBuffer<Block>& level = s.blocks[static_cast<std::size_t>(l)];
        if (k < level.size()) {
            __builtin_prefetch(&level[k]);
            __builtin_prefetch(&level[k >= 8 ? k - 8 : 0]);
        }
    }
#else
    (void)s;
    (void)i;
#endif
}

TrendChart::Layout TrendChart::layoutFor(const QRect& target) const {
    Layout L;
    const QFontMetrics fm(font());

    // X range: all points of all series.
    bool haveX = false;
    double ylo = kInf;
    double yhi = -kInf;
    for (const Series& s : series_) {
        if (s.points.empty())
            continue;
        if (!haveX) {
            L.xmin = s.points.front().x;
            L.xmax = s.points.back().x;
            haveX = true;
        } else {
            L.xmin = std::min(L.xmin, s.points.front().x);
            L.xmax = std::max(L.xmax, s.points.back().x);
        }
        double lo = 0;
        double hi = 0;
        if (finiteRange(s, 0, s.points.size(), lo, hi)) {
            ylo = std::min(ylo, lo);
            yhi = std::max(yhi, hi);
        }
    }
    L.hasData = haveX;
    if (!haveX) {
        L.xmin = 0;
        L.xmax = 60000;
    } else if (L.xmax - L.xmin < 1000) {
        L.xmax = L.xmin + 1000;
    }
    if (!(ylo <= yhi)) {
        ylo = 0;
        yhi = 1;
    } else if (ylo == yhi) {
        const double pad = std::max(1.0, std::abs(ylo) * 0.01);
        ylo -= pad;
        yhi += pad;
        if (!std::isfinite(ylo) || !std::isfinite(yhi)) {
            ylo = std::isfinite(ylo) ? ylo : -std::numeric_limits<double>::max();
            yhi = std::isfinite(yhi) ? yhi : std::numeric_limits<double>::max();
        }
    }

    // Legend at the right, vertically centred.
    const int swatch = 18;
    int legendText = 0;
    for (const Series& s : series_)
        legendText = std::max(legendText, fm.horizontalAdvance(s.title));
    const int legendW = 8 + swatch + 6 + legendText + 8;
    const int legendH = 6 + kSeriesCount * (fm.height() + 4) + 2;
    L.legend = QRect(target.right() - 8 - legendW + 1, target.top() + 8 + fm.height() / 2, legendW,
                     legendH);

    // Plot area: room for the labels at the left and below, the legend at the right.
    const int top = target.top() + 8 + fm.height() / 2;
    const int bottom = target.bottom() - 6 - fm.height() - 6;
    const int plotH = std::max(8, bottom - top);
    L.depth = view3D_ ? std::max(1, percent3D_ * std::min(plotH, target.width() / 2) / 250) : 0;
    const int frontH = std::max(8, plotH - L.depth);

    // Y scale with nice steps about 30 pixels apart, ends rounded out to whole steps.
    const double rough = (yhi * 0.5 - ylo * 0.5) * 2 / std::max(1, frontH / 30);
    L.yStep = NiceStep(rough);
    if (std::isfinite(L.yStep) && L.yStep > 0) {
        const double a = std::floor(ylo / L.yStep) * L.yStep;
        const double b = std::ceil(yhi / L.yStep) * L.yStep;
        if (std::isfinite(a) && std::isfinite(b) && a < b) {
            ylo = a;
            yhi = b;
        }
    }
    L.ylo = ylo;
    L.yhi = yhi;

    int labelW = 0;
    for (const QString& t : {yLabel(ylo, L.yStep), yLabel(yhi, L.yStep)})
        labelW = std::max(labelW, fm.horizontalAdvance(t));
    const int left = target.left() + 6 + labelW + 6;
    const int right = L.legend.left() - 10;
    const int plotW = std::max(8, right - left);
    const int frontW = std::max(8, plotW - L.depth);
    L.front = QRect(left, top + L.depth, frontW, frontH);

    // Clock times; the date joins them once the axis spans more than a day.
    const qint64 span = L.xmax - L.xmin;
    L.timeFormat = span > 86400000 ? QStringLiteral("d.M. HH:mm") : QStringLiteral("HH:mm:ss");
    const int labelSpace = fm.horizontalAdvance(QStringLiteral("00.00. 00:00")) + 24;
    L.xStep = NiceTimeStep(span / std::max(1, frontW / labelSpace) + 1);
    return L;
}

QString TrendChart::yLabel(double value, double step) const {
    QString text;
    if (std::abs(value) >= 1e7 || (value != 0 && std::abs(value) < 1e-4)) {
        text = QString::number(value, 'g', 4);
    } else {
        // As many decimals as the step needs (2.5 needs one, 0.25 two).
        int decimals = 0;
        double scaled = step;
        while (decimals < 6 && std::abs(scaled - std::round(scaled)) > 1e-6 * scaled) {
            scaled *= 10;
            ++decimals;
        }
        text = QString::number(std::abs(value) < step * 1e-6 ? 0.0 : value, 'f', decimals);
    }
    return text.replace(QLatin1Char('.'), decimalSeparator_);
}

namespace {

// Min/max reduction of one series to the pixel columns of the plot.
template <class Series, class Layout, class LowerBound, class Range, class Prefetch>
void ReduceToColumns(const Series& s, const Layout& L, std::vector<Column>& cols,
                     LowerBound lowerBound, Range finiteRange, Prefetch prefetch) {
    const int w = L.front.width();
    cols.assign(static_cast<std::size_t>(w), Column{});
    if (s.points.empty())
        return;
    const int c0 = std::clamp(L.columnOf(s.points.front().x), 0, w - 1);
    const int c1 = std::clamp(L.columnOf(s.points.back().x), 0, w - 1);
    // With many points a column's work waits mostly on memory: ask early for what a column a
    // few places ahead will read around its end.
    const qint64 x0 = s.points.front().x;
    const double perMs = s.points.back().x > x0 ? static_cast<double>(s.points.size() - 1) /
                                                      static_cast<double>(s.points.back().x - x0)
                                                : 0.0;
    constexpr int kAhead = 4;
    std::size_t a = 0;
    for (int c = c0; c <= c1; ++c) {
        if (c + kAhead < c1) {
            // Another series may start earlier: a column before this one's first point.
            const double ahead = static_cast<double>(L.columnEnd(c + kAhead) - x0) * perMs;
            if (ahead >= 0)
                prefetch(s, static_cast<std::size_t>(ahead));
        }
        const std::size_t b = c == c1 ? s.points.size() : lowerBound(s, L.columnEnd(c), a);
        if (b <= a)
            continue;
        Column& col = cols[static_cast<std::size_t>(c)];
        col.any = true;
        const double yf = s.points[a].y;
        const double yl = s.points[b - 1].y;
        col.firstOk = std::isfinite(yf);
        col.lastOk = std::isfinite(yl);
        if (col.firstOk)
            col.first = L.rowOf(yf);
        if (col.lastOk)
            col.last = L.rowOf(yl);
        double lo = 0;
        double hi = 0;
        col.finite = finiteRange(s, a, b, lo, hi);
        if (col.finite) {
            col.top = L.rowOf(hi);
            col.bottom = L.rowOf(lo);
        }
        a = b;
    }
}

// Vertical extent of a connected stretch of the line in each pixel column, the connections
// between columns (also across empty columns) included.
struct Span {
    int run = -1; // connected stretch the column belongs to, -1 none
    int top = 0;
    int bottom = 0;
};

void ColumnsToSpans(const std::vector<Column>& cols, std::vector<Span>& spans) {
    spans.assign(cols.size(), Span{});
    int run = -1;
    bool open = false;
    int prevCol = -1;
    int prevLast = 0;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        const Column& c = cols[i];
        if (!c.any)
            continue;
        const int ci = static_cast<int>(i);
        if (!c.finite) {
            open = false;
            continue;
        }
        const bool connected = open && c.firstOk;
        if (!connected)
            ++run;
        Span& s = spans[i];
        s.run = run;
        s.top = c.top;
        s.bottom = c.bottom;
        if (connected) {
            // The segment from the previous column's last value to this column's first one,
            // spread over the columns in between.
            const int gap = ci - prevCol;
            for (int k = 1; k <= gap; ++k) {
                const int y0 = prevLast + (c.first - prevLast) * (k - 1) / gap;
                const int y1 = prevLast + (c.first - prevLast) * k / gap;
                Span& t = spans[static_cast<std::size_t>(prevCol + k)];
                if (k < gap) {
                    t.run = run;
                    t.top = std::min(y0, y1);
                    t.bottom = std::max(y0, y1);
                } else {
                    t.top = std::min({t.top, y0, y1});
                    t.bottom = std::max({t.bottom, y0, y1});
                }
            }
        }
        open = c.lastOk;
        prevCol = ci;
        prevLast = c.last;
    }
}

int CeilHalf(int sum) {
    return sum >= 0 ? (sum + 1) / 2 : -(-sum / 2);
}

// Fills the pixels the polygon through the points (x0 + k, tops[k]) and back through
// (x0 + k, bottoms[k] + 1) would cover: those whose centre lies inside it, a centre on the
// edge going to the lower pixel. Column k lies between the edges from point k to k + 1; the
// last point only closes the outline. Only rows from rowLo to rowHi (exclusive) are drawn.
// Scan conversion of the polygon itself costs many times more when the signal swings (and may
// settle a centre on a steep edge the other way: one pixel at a span's end).
// The columns are handed to the painter as runs along the rows, each as long as the rows stay
// covered, and runs alike in adjacent rows as one rectangle: a painter fills row by row, so a
// ribbon of tall columns costs about as many fills as its outline has steps, not pixels.
void FillOutline(QPainter& p, int x0, const std::vector<int>& tops, const std::vector<int>& bottoms,
                 int rowLo, int rowHi, std::vector<int>& start, std::vector<QRect>& rects) {
    rects.clear();
    start.assign(static_cast<std::size_t>(std::max(0, rowHi - rowLo)), 0);
    const int m = static_cast<int>(tops.size());
    // Rows [from, to) of column k, clipped; empty as [rowHi, rowHi).
    const auto rowsOf = [&](int k, int& from, int& to) {
        from = rowHi;
        to = rowHi;
        if (k + 1 >= m)
            return;
        const auto ku = static_cast<std::size_t>(k);
        const int f = std::max(rowLo, CeilHalf(tops[ku] + tops[ku + 1]));
        const int t = std::min(rowHi, CeilHalf(bottoms[ku] + bottoms[ku + 1] + 2));
        if (f < t) {
            from = f;
            to = t;
        }
    };
    const auto close = [&](int r0, int r1, int k) {
        for (int y = r0; y < r1; ++y) {
            const int s = start[static_cast<std::size_t>(y - rowLo)];
            const int x = x0 + s;
            const int w = k - s;
            if (!rects.empty()) {
                QRect& last = rects.back();
                if (last.left() == x && last.width() == w && last.bottom() == y - 1) {
                    last.setBottom(y);
                    continue;
                }
            }
            rects.emplace_back(x, y, w, 1);
        }
    };
    int prevFrom = rowHi;
    int prevTo = rowHi;
    for (int k = 0; k < m; ++k) {
        int from = 0;
        int to = 0;
        rowsOf(k, from, to);
        const int cutFrom = from < to ? from : std::numeric_limits<int>::max();
        const int cutTo = from < to ? to : std::numeric_limits<int>::max();
        // Runs of the rows this column leaves end here ...
        close(prevFrom, std::min(prevTo, cutFrom), k);
        close(std::max(prevFrom, cutTo), prevTo, k);
        // ... and the rows it enters start one.
        const int keepFrom = prevFrom < prevTo ? prevFrom : std::numeric_limits<int>::max();
        const int keepTo = prevFrom < prevTo ? prevTo : std::numeric_limits<int>::max();
        for (int y = from; y < std::min(to, keepFrom); ++y)
            start[static_cast<std::size_t>(y - rowLo)] = k;
        for (int y = std::max(from, keepTo); y < to; ++y)
            start[static_cast<std::size_t>(y - rowLo)] = k;
        prevFrom = from;
        prevTo = to;
    }
    p.drawRects(rects.data(), static_cast<int>(rects.size()));
}

// The ribbon of a series in 3D: each connected stretch of the line swept from depth zf to zb
// (a shift of one pixel right and one up per pixel of depth).
void DrawRibbon(QPainter& p, const std::vector<Span>& spans, int left, int zf, int zb,
                TrendChart::RibbonFill fill, int rowLo, int rowHi, std::vector<QPoint>& poly,
                std::vector<int>& start, std::vector<QRect>& rects) {
    const int n = static_cast<int>(spans.size());
    int i = 0;
    while (i < n) {
        const int run = spans[static_cast<std::size_t>(i)].run;
        if (run < 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < n && spans[static_cast<std::size_t>(j)].run == run)
            ++j;
        // Columns i..j-1 form the stretch; swept, it covers screen columns i+zf .. j-1+zb.
        const int m = (j - 1 + zb) - (i + zf) + 1;
        std::vector<int> tops(static_cast<std::size_t>(m), std::numeric_limits<int>::max());
        std::vector<int> bottoms(static_cast<std::size_t>(m), std::numeric_limits<int>::min());
        for (int c = i; c < j; ++c) {
            const Span& s = spans[static_cast<std::size_t>(c)];
            for (int z = zf; z <= zb; ++z) {
                const auto k = static_cast<std::size_t>(c + z - (i + zf));
                tops[k] = std::min(tops[k], s.top - z);
                bottoms[k] = std::max(bottoms[k], s.bottom - z);
            }
        }
        if (fill == TrendChart::RibbonFill::Columns) {
            FillOutline(p, left + i + zf, tops, bottoms, rowLo, rowHi, start, rects);
        } else {
            poly.clear();
            for (int k = 0; k < m; ++k)
                poly.emplace_back(left + i + zf + k, tops[static_cast<std::size_t>(k)]);
            for (int k = m - 1; k >= 0; --k)
                poly.emplace_back(left + i + zf + k, bottoms[static_cast<std::size_t>(k)] + 1);
            p.drawPolygon(poly.data(), static_cast<int>(poly.size()));
        }
        i = j;
    }
}

} // namespace

void TrendChart::drawChart(QPainter& painter, const QRect& target) const {
    const Layout L = layoutFor(target);
    const QFontMetrics fm(font());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(font());
    painter.fillRect(target, palette().color(QPalette::Window));

    const QRect& F = L.front;
    const int D = L.depth;
    const QPoint back(D, -D);
    const QColor axisColour(Qt::black);
    const QColor gridColour(192, 192, 192);
    // The grey left wall and floor need a darker grid than the white back wall, or their lines
    // vanish and a ribbon's value cannot be read at its own depth.
    const QColor sideGridColour(120, 120, 120);

    // Walls: in 3D an oblique box (left wall and floor grey, back wall white); flat, the white
    // back wall alone.
    const QRect backWall = F.translated(back);
    if (D > 0) {
        const QPoint leftWall[] = {F.bottomLeft(), F.topLeft(), F.topLeft() + back,
                                   F.bottomLeft() + back};
        const QPoint floor[] = {F.bottomLeft(), F.bottomRight(), F.bottomRight() + back,
                                F.bottomLeft() + back};
        painter.setPen(QPen(Qt::gray, 0));
        painter.setBrush(QColor(224, 224, 224));
        painter.drawPolygon(leftWall, 4);
        painter.setBrush(QColor(200, 200, 200));
        painter.drawPolygon(floor, 4);
    }
    painter.setPen(QPen(Qt::gray, 0));
    painter.setBrush(Qt::white);
    painter.drawRect(backWall.adjusted(0, 0, -1, -1));
    painter.setBrush(Qt::NoBrush);

    // Grid on the back wall and labels at the front edges.
    painter.setPen(QPen(gridColour, 0, Qt::DotLine));
    const int yTicks =
        static_cast<int>(std::min(200.0, std::floor((L.yhi - L.ylo) / L.yStep + 1e-9)));
    std::vector<std::pair<int, QString>> yLabels;
    if (std::isfinite(L.yStep) && L.yStep > 0) {
        for (int k = 0; k <= yTicks; ++k) {
            const double v = L.ylo + k * L.yStep;
            const int row = L.rowOf(v);
            if (row < F.top() - 1 || row > F.bottom() + 1)
                continue;
            painter.drawLine(backWall.left(), row - D, backWall.right(), row - D);
            if (D > 0) {
                painter.setPen(QPen(sideGridColour, 0, Qt::DotLine));
                painter.drawLine(F.left(), row, F.left() + D, row - D);
                painter.setPen(QPen(gridColour, 0, Qt::DotLine));
            }
            yLabels.emplace_back(row, yLabel(v, L.yStep));
        }
    }
    std::vector<std::pair<int, qint64>> xTicks;
    if (L.hasData) {
        const qint64 offset =
            static_cast<qint64>(QDateTime::fromMSecsSinceEpoch(L.xmin).offsetFromUtc()) * 1000;
        qint64 t = ((L.xmin + offset + L.xStep - 1) / L.xStep) * L.xStep - offset;
        if (t < L.xmin)
            t += L.xStep;
        for (int guard = 0; t <= L.xmax && guard < 200; t += L.xStep, ++guard) {
            const int col = F.left() + L.columnOf(t);
            painter.drawLine(col + D, backWall.top(), col + D, backWall.bottom());
            if (D > 0) {
                painter.setPen(QPen(sideGridColour, 0, Qt::DotLine));
                painter.drawLine(col, F.bottom(), col + D, F.bottom() - D);
                painter.setPen(QPen(gridColour, 0, Qt::DotLine));
            }
            xTicks.emplace_back(col, t);
        }
    }

    // Axes along the front edges.
    painter.setPen(QPen(axisColour, 0));
    painter.drawLine(F.bottomLeft(), F.topLeft());
    painter.drawLine(F.bottomLeft(), F.bottomRight());
    for (const auto& [row, text] : yLabels) {
        painter.drawLine(F.left() - 4, row, F.left(), row);
        const int w = fm.horizontalAdvance(text);
        painter.drawText(F.left() - 6 - w, row - fm.height() / 2 + fm.ascent(), text);
    }
    int lastRight = std::numeric_limits<int>::min();
    for (const auto& [col, t] : xTicks) {
        painter.drawLine(col, F.bottom(), col, F.bottom() + 4);
        const QString text = QDateTime::fromMSecsSinceEpoch(t).toString(L.timeFormat);
        const int w = fm.horizontalAdvance(text);
        const int x = col - w / 2;
        if (x <= lastRight + 4 || x + w > target.right())
            continue;
        painter.drawText(x, F.bottom() + 6 + fm.ascent(), text);
        lastRight = x + w;
    }

    // The series, deepest first so the front ones cover them.
    std::vector<Column> cols;
    std::vector<QPoint> buffer;
    std::vector<QRect> rects;
    std::vector<Span> spans;
    const QRect plotClip(F.left(), F.top() - D, F.width() + D, F.height() + D);
    painter.setClipRect(plotClip);
    const int rowLo = plotClip.top();
    const int rowHi = plotClip.bottom() + 1;
    std::vector<int> runStarts;
    for (int si = kSeriesCount - 1; si >= 0; --si) {
        const Series& s = series_[si];
        if (s.points.empty())
            continue;
        ReduceToColumns(
            s, L, cols,
            [this](const Series& ss, qint64 x, std::size_t from) {
                return lowerBound(ss, x, from);
            },
            [this](const Series& ss, std::size_t a, std::size_t b, double& lo, double& hi) {
                return finiteRange(ss, a, b, lo, hi);
            },
            [this](const Series& ss, std::size_t i) { prefetchAround(ss, i); });
        if (D == 0) {
            // The line as a band one pixel thicker than the line itself, never thinner than 2
            // pixels.
            ColumnsToSpans(cols, spans);
            painter.setPen(Qt::NoPen);
            painter.setBrush(s.colour);
            DrawRibbon(painter, spans, F.left(), 0, 1, fill_, rowLo, rowHi, buffer, runStarts,
                       rects);
            painter.setBrush(Qt::NoBrush);
        } else {
            const int zf = L.slotFront(si);
            const int zb = L.slotBack(si);
            ColumnsToSpans(cols, spans);
            painter.setPen(Qt::NoPen);
            painter.setBrush(s.colour);
            DrawRibbon(painter, spans, F.left(), zf, zb, fill_, rowLo, rowHi, buffer, runStarts,
                       rects);
            // The front edge in a darker shade gives the ribbon its shape.
            painter.setBrush(s.colour.darker(160));
            DrawRibbon(painter, spans, F.left(), zf, zf, fill_, rowLo, rowHi, buffer, runStarts,
                       rects);
            painter.setBrush(Qt::NoBrush);
        }
    }
    painter.setClipping(false);

    // Legend.
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(Qt::white);
    painter.drawRect(L.legend.adjusted(0, 0, -1, -1));
    for (int i = 0; i < kSeriesCount; ++i) {
        const int y = L.legend.top() + 4 + i * (fm.height() + 4);
        const int mid = y + fm.height() / 2;
        painter.fillRect(QRect(L.legend.left() + 8, mid - 2, 18, 5), series_[i].colour);
        painter.drawText(L.legend.left() + 8 + 18 + 6, y + fm.ascent(), series_[i].title);
    }
    painter.restore();
}

QPoint TrendChart::pixelFor(const QRect& target, int series, qint64 x, double y) const {
    const Layout L = layoutFor(target);
    const int z = L.depth > 0 ? L.slotFront(std::clamp(series, 0, kSeriesCount - 1)) : 0;
    return {L.front.left() + L.columnOf(x) + z, L.rowOf(y) - z};
}

void TrendChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawChart(painter, rect());
}

} // namespace rk50gui
