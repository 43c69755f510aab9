/*
 * Draws two series of step-response samples on one plot: the capture as solid lines, and the
 * reference dashed and paler underneath it. The setters replace or extend a series and only
 * schedule a repaint. All scaling is worked out afresh in paintEvent from both series together, so
 * capture and reference always share the same axes. Measured value and setpoint use the left
 * scale, output uses a fixed 0–100 % scale on the right, and time runs along the bottom from zero
 * or earlier.
 */
#include "tuning/response_chart.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace rk50gui {

namespace {

// Tracks the minimum and maximum of the finite values passed to take(); NaN and infinities are
// skipped. Until the first finite value, lo is +infinity and hi is -infinity.
struct Range {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    void take(double v) {
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    // True until at least one finite value has been taken.
    bool empty() const { return !(lo <= hi); }
};

// A step of 1, 2 or 5 times a power of ten that gives about `lines` grid lines.
double GridStep(double span, int lines) {
    // Worked example: span 37 with 8 lines gives raw 4.625 and power 1, so the step is 5. Span 1
    // gives raw 0.125 and power 0.1; 1×0.1 falls short, so the step is 0.2. The span must be
    // positive, and paintEvent makes it at least 1.
    const double raw = span / lines;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= raw)
            return m * power;
    // Reached when raw lies above 5×power. For example, raw 6 gives power 1 and a step of 10.
    return 10 * power;
}

QString Tick(double v) {
    // Six significant digits keep tick labels like 0.2 steps free of long binary rounding tails.
    return QString::number(v, 'g', 6);
}

} // namespace

ResponseChart::ResponseChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Chart"));
    setMinimumSize(320, 200);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

void ResponseChart::setCapture(std::vector<rk50::ResponseSample> samples) {
    capture_ = std::move(samples);
    update();
}

void ResponseChart::addSample(const rk50::ResponseSample& sample) {
    capture_.push_back(sample);
    update();
}

void ResponseChart::setReference(std::vector<rk50::ResponseSample> samples) {
    reference_ = std::move(samples);
    update();
}

void ResponseChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm(font());
    // Left room fits a value label as wide as the sample text, and right room fits "100 %". One
    // text line above holds the legend, and one below holds the time ticks.
    const int left = fm.horizontalAdvance(QStringLiteral("-0000.00")) + 8;
    const int right = fm.horizontalAdvance(QStringLiteral("100 %")) + 8;
    const int top = fm.height() + 8;
    const int bottom = fm.height() + 8;
    // Each side is at least 10 px, so a very small widget still gets a plot.
    const QRect plot(left, top, std::max(10, width() - left - right),
                     std::max(10, height() - top - bottom));

    Range t;
    Range y;
    // Both series feed one pair of ranges so they share axes. Output is left out because it has
    // its own fixed percent scale.
    for (const auto* series : {&capture_, &reference_})
        for (const rk50::ResponseSample& s : *series) {
            t.take(s.t);
            y.take(s.measured);
            y.take(s.setpoint);
        }
    painter.setPen(QColor(160, 160, 160));
    painter.drawRect(plot);
    if (t.empty() || y.empty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(plot, Qt::AlignCenter, QStringLiteral("Žádný záznam"));
        return;
    }
    // The time axis always includes 0. A span under 1 s is widened to 1 s, so GridStep and px
    // never divide by zero.
    t.lo = std::min(t.lo, 0.0);
    if (t.hi - t.lo < 1)
        t.hi = t.lo + 1;
    // Example: values from 20 to 30 get a margin of 0.8, giving 19.2 to 30.8. A flat 50 gets the
    // 0.5 minimum, giving 49.5 to 50.5.
    const double margin = std::max((y.hi - y.lo) * 0.08, 0.5);
    y.lo -= margin;
    y.hi += margin;

    auto px = [&](double v) { return plot.left() + (v - t.lo) / (t.hi - t.lo) * plot.width(); };
    auto py = [&](double v) { return plot.bottom() - (v - y.lo) / (y.hi - y.lo) * plot.height(); };
    // Output maps 0 to 100 % onto the full plot height, whatever the left range is.
    auto pu = [&](double v) { return plot.bottom() - v / 100.0 * plot.height(); };

    // The grid with the scales: time below, the measured value left, the output right.
    painter.setPen(QColor(225, 225, 225));
    const double ts = GridStep(t.hi - t.lo, 8);
    // Lines start at the first multiple of the step at or above the range's low end.
    for (double v = std::ceil(t.lo / ts) * ts; v <= t.hi; v += ts) {
        painter.setPen(QColor(225, 225, 225));
        painter.drawLine(QPointF(px(v), plot.top()), QPointF(px(v), plot.bottom()));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRectF(px(v) - 40, plot.bottom() + 2, 80, fm.height()), Qt::AlignHCenter,
                         Tick(v));
    }
    const double ys = GridStep(y.hi - y.lo, 6);
    for (double v = std::ceil(y.lo / ys) * ys; v <= y.hi; v += ys) {
        painter.setPen(QColor(225, 225, 225));
        painter.drawLine(QPointF(plot.left(), py(v)), QPointF(plot.right(), py(v)));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRectF(0, py(v) - fm.height() / 2.0, left - 4, fm.height()),
                         Qt::AlignRight | Qt::AlignVCenter, Tick(v));
    }
    for (int u = 0; u <= 100; u += 25)
        painter.drawText(QRectF(plot.right() + 4, pu(u) - fm.height() / 2.0, right, fm.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("%1 %").arg(u));
    painter.drawText(QRectF(plot.right() + 4, plot.bottom() + 2, right, fm.height()), Qt::AlignLeft,
                     QStringLiteral("s"));

    const QColor measured(0, 80, 200);
    const QColor setpoint(200, 30, 30);
    const QColor output(20, 140, 40);
    // Clipping one pixel inside the frame keeps lines beyond a scale off the margins and labels.
    painter.setClipRect(plot.adjusted(1, 1, -1, -1));
    auto draw = [&](const std::vector<rk50::ResponseSample>& s, double rk50::ResponseSample::*field,
                    const QColor& colour, Qt::PenStyle style, bool percent) {
        QPolygonF line;
        line.reserve(static_cast<qsizetype>(s.size()));
        for (const rk50::ResponseSample& sample : s) {
            const double v = sample.*field;
            // Output is clamped to 0–100 so it stays on its scale. Measured and setpoint points
            // may lie outside and are clipped.
            line << QPointF(px(sample.t), percent ? pu(std::clamp(v, 0.0, 100.0)) : py(v));
        }
        // A one-pixel pen: drawn without stroking, so a frame of a long capture stays cheap.
        QPen pen(colour, 1, style);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.drawPolyline(line);
    };
    // The reference under the capture, dashed and paler.
    for (const bool ref : {true, false}) {
        const auto& s = ref ? reference_ : capture_;
        const Qt::PenStyle style = ref ? Qt::DashLine : Qt::SolidLine;
        auto pale = [&](QColor c) { return ref ? c.lighter(140) : c; };
        // The reference is drawn first, so the capture lies on top. Within each series, measured
        // is drawn last and lies above the other two lines.
        draw(s, &rk50::ResponseSample::output, pale(output), style, true);
        draw(s, &rk50::ResponseSample::setpoint, pale(setpoint), style, false);
        draw(s, &rk50::ResponseSample::measured, pale(measured), style, false);
    }
    painter.setClipping(false);

    // The legend above the plot.
    int x = plot.left();
    auto legend = [&](const QString& text, const QColor& colour, Qt::PenStyle style) {
        painter.setPen(QPen(colour, 2, style));
        painter.drawLine(x, top / 2, x + 18, top / 2);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QPoint(x + 22, top / 2 + fm.ascent() / 2 - 1), text);
        // Each legend entry takes an 18 px line, a 4 px gap, its text, and 8 px before the next
        // entry.
        x += 30 + fm.horizontalAdvance(text);
    };
    legend(QStringLiteral("měřená hodnota"), measured, Qt::SolidLine);
    legend(QStringLiteral("žádaná hodnota"), setpoint, Qt::SolidLine);
    legend(QStringLiteral("výstup %"), output, Qt::SolidLine);
    // The comparison entry appears only while there is a reference to compare with.
    if (!reference_.empty())
        legend(QStringLiteral("srovnání"), Qt::gray, Qt::DashLine);
}

} // namespace rk50gui
