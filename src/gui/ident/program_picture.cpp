/*
 * Paints the program picture into a transparent pixmap of the given size: a rounded gradient panel
 * inset by one pixel, four sine curves across its lower part and the product name in bold across
 * its top. Every measure is a fraction of the frame, so the drawing fits any size.
 */
#include "ident/program_picture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>

namespace rk50gui {

QPixmap ProgramPicture(const QSize& size) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(pixmap.rect()).adjusted(1, 1, -1, -1);
    QLinearGradient background(frame.topLeft(), frame.bottomLeft());
    background.setColorAt(0, QColor(0x24, 0x3B, 0x55));
    background.setColorAt(1, QColor(0x10, 0x1C, 0x2A));
    p.setPen(QPen(QColor(0x8A, 0x9B, 0xAE), 1));
    p.setBrush(background);
    p.drawRoundedRect(frame, 6, 6);

    // The four circuits' curves in the chart's colours.
    const std::array<QColor, 4> colours = {Qt::red, Qt::green, Qt::yellow, Qt::cyan};
    const QRectF plot = frame.adjusted(6, frame.height() * 0.38, -6, -6);
    for (std::size_t c = 0; c < colours.size(); ++c) {
        QPainterPath path;
        // Curve c sits at 20, 40, 60 or 80 % of the plot height, swings 12 % of it either way and
        // is phase-shifted by 1.3·c; 41 points span the width.
        const double base = plot.top() + plot.height() * (0.2 + 0.2 * static_cast<double>(c));
        for (int i = 0; i <= 40; ++i) {
            const double x = plot.left() + plot.width() * i / 40.0;
            const double y =
                base + plot.height() * 0.12 * std::sin(i / 6.0 + static_cast<double>(c) * 1.3);
            if (i == 0)
                path.moveTo(x, y);
            else
                path.lineTo(x, y);
        }
        p.setPen(QPen(colours[c], 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }

    QFont font = p.font();
    font.setBold(true);
    // For a 64-pixel-high pixmap the frame is 62 high and the font 14 pixels; up to 34 pixels of
    // frame it stays at 8.
    font.setPixelSize(std::max(8, static_cast<int>(frame.height() * 0.24)));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(frame.left(), frame.top() + 2, frame.width(), frame.height() * 0.36),
               Qt::AlignCenter, QStringLiteral("RK-50"));
    return pixmap;
}

} // namespace rk50gui
