#pragma once
// The trend chart of the main window: four line series of measured values over clock time,
// drawn flat or as 3D ribbons. Points live in ring buffers (O(1) append and drop-oldest) with
// the minimum and maximum of blocks of 16, 256, 4096 and 65536 points beside them; every frame
// reduces each series to one span per pixel column (minimum, maximum, first and last value)
// and fills those spans column by column, so the cost of a frame follows the pixels, not the
// number of points nor the shape of the signal, and no peak is ever lost.
#include <QColor>
#include <QDateTime>
#include <QString>
#include <QWidget>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rk50gui {

// A growable ring buffer: push_back and pop_front in O(1), indexed from the oldest element.
template <class T> class RingBuffer {
public:
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::size_t capacity() const { return items_.size(); }
    const T& operator[](std::size_t i) const { return items_[(head_ + i) & mask_]; }
    T& operator[](std::size_t i) { return items_[(head_ + i) & mask_]; }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[count_ - 1]; }
    T& back() { return (*this)[count_ - 1]; }
    void push_back(const T& item) {
        if (count_ == items_.size())
            grow();
        items_[(head_ + count_) & mask_] = item;
        ++count_;
    }
    void pop_front() {
        if (count_ == 0)
            return;
        head_ = (head_ + 1) & mask_;
        --count_;
    }
    void clear() {
        head_ = 0;
        count_ = 0;
    }

private:
    void grow() {
        std::vector<T> bigger(items_.empty() ? 16 : items_.size() * 2);
        for (std::size_t i = 0; i < count_; ++i)
            bigger[i] = (*this)[i];
        items_.swap(bigger);
        head_ = 0;
        mask_ = items_.size() - 1;
    }
    std::vector<T> items_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::size_t mask_ = 0;
};

class TrendChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSeriesCount = 4;

    explicit TrendChart(QWidget* parent = nullptr);

    // Appends a point to a series (0..3). X values are expected in ascending order (clock
    // time); a point older than the series' last one is moved up to that time so the order
    // holds. A valid colour becomes the series' colour; the label is accepted and not shown.
    void addPoint(int series, qint64 xMsSinceEpoch, double y, const QColor& colour = {},
                  const QString& label = {});
    void addPoint(int series, const QDateTime& x, double y, const QColor& colour = {},
                  const QString& label = {});
    // Drops the oldest point of a series; nothing happens when it is empty.
    void deleteOldest(int series);
    int count(int series) const;
    void clear();

    // The stored point `index` (0 = oldest) of a series.
    qint64 xAt(int series, int index) const;
    double yAt(int series, int index) const;

    bool view3D() const { return view3D_; }
    void setView3D(bool on);
    int chart3DPercent() const { return percent3D_; }
    void setChart3DPercent(int percent); // clamped to 1..100

    QString seriesTitle(int series) const;
    QColor seriesColor(int series) const;
    // 0x00BBGGRR, as the main window keeps its series colours.
    static QColor colorFromBgr(std::uint32_t bgr);

    // Separator of the Y axis labels (the regional decimal separator).
    void setDecimalSeparator(QChar separator);

    // Draws the whole chart into `target` (the widget's paint event uses its own rect).
    void drawChart(QPainter& painter, const QRect& target) const;
    // Where a value of a series lands when the chart is drawn into `target` (front edge of the
    // series' ribbon in 3D). Meant for tests and hit checks.
    QPoint pixelFor(const QRect& target, int series, qint64 x, double y) const;

    // Bytes held by the point stores (capacity, not just the used part).
    std::size_t storageBytes() const;

    // How the ribbons are filled: column by column (the chart's way), or as the outline of
    // each stretch in one polygon, the former way, which costs far more with a swinging signal.
    // The second stays as the reference the first is checked against; both give the same
    // pixels.
    enum class RibbonFill { Columns, OutlinePolygon };
    void setRibbonFill(RibbonFill fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Point {
        qint64 x;
        double y;
    };
    // Min and max of the finite values of one block of consecutive points.
    struct Block {
        double lo;
        double hi;
    };
    // Blocks of 16, 256, 4096 and 65536 points, one level each: the range of a million points
    // then costs a few dozen steps.
    static constexpr int kLevels = 4;
    static constexpr std::uint64_t blockSize(int level) {
        return std::uint64_t{1} << (4 * level + 4);
    }

    struct Series {
        QString title;
        QColor colour;
        RingBuffer<Point> points;
        // Level l, block k covers sequence numbers [k*blockSize(l), (k+1)*blockSize(l)).
        std::array<RingBuffer<Block>, kLevels> blocks;
        std::uint64_t firstSeq = 0; // sequence number of points[0]
    };

    struct Layout;
    Layout layoutFor(const QRect& target) const;
    bool finiteRange(const Series& s, std::size_t from, std::size_t to, double& lo,
                     double& hi) const;
    std::size_t lowerBound(const Series& s, qint64 x, std::size_t from) const;
    void prefetchAround(const Series& s, std::size_t index) const;
    QString yLabel(double value, double step) const;

    std::array<Series, kSeriesCount> series_;
    bool view3D_ = true;
    int percent3D_ = 35;
    QChar decimalSeparator_;
    RibbonFill fill_ = RibbonFill::Columns;
};

} // namespace rk50gui
