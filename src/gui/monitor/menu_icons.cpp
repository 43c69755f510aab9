/*
 * Draws the main menu's small pictures with QPainter at run time. MenuIcon asks Lookup for the
 * drawing function that matches a menu item name. Render then paints it onto a transparent square
 * pixmap at 16, 24 and 32 pixels, and all three go into one QIcon. Every drawing function works on
 * a 16 by 16 grid that Render scales to the pixmap size. Page and Lines are shared pieces that
 * several pictures build on.
 */
#include "monitor/menu_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace rk50gui {

namespace {

using Draw = std::function<void(QPainter&)>;

// Every picture is drawn on a 16 x 16 grid and scaled for larger sizes.
QPixmap Render(const Draw& draw, int size) {
    // A new QPixmap's contents are undefined, so the transparent fill is needed before drawing;
    // without it the corners a picture leaves unpainted would not be see-through.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Example: size 24 gives a factor of 1.5, so grid coordinate 16 lands on pixel 24 and the
    // whole picture fills the pixmap.
    p.scale(size / 16.0, size / 16.0);
    draw(p);
    return pixmap;
}

// A sheet with its top-right corner cut from (9.5, 1.5) to (12.5, 4.5); the two extra lines draw
// the fold. The .5 coordinates centre the 1-unit pen on pixel rows at 16 pixels, which keeps the
// edges sharp.
void Page(QPainter& p) {
    QPainterPath path;
    path.moveTo(3.5, 1.5);
    path.lineTo(9.5, 1.5);
    path.lineTo(12.5, 4.5);
    path.lineTo(12.5, 14.5);
    path.lineTo(3.5, 14.5);
    path.closeSubpath();
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
    p.setBrush(Qt::white);
    p.drawPath(path);
    p.drawLine(QPointF(9.5, 1.5), QPointF(9.5, 4.5));
    p.drawLine(QPointF(9.5, 4.5), QPointF(12.5, 4.5));
}

// Horizontal lines every 2 units from `from` up to `to` inclusive; for example 7.5..11.5 draws
// three lines, at 7.5, 9.5 and 11.5. The grey pen stays set on the painter after the call.
void Lines(QPainter& p, double from, double to) {
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    for (double y = from; y <= to; y += 2)
        p.drawLine(QPointF(5, y), QPointF(11, y));
}

// A lined page with a yellow disc over its top-left corner, drawn last so it covers the page
// outline.
void New(QPainter& p) {
    Page(p);
    Lines(p, 7.5, 11.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF0, 0xB0, 0x00));
    p.drawEllipse(QPointF(4, 4), 3, 3);
}

void JournalFile(QPainter& p) {
    // A written page with the pen that keeps it.
    Page(p);
    // With 6.5..12.5 this draws four lines, which leaves the page fuller than the one in New.
    Lines(p, 6.5, 12.5);
    p.setPen(QPen(QColor(0x20, 0x40, 0xA0), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8.5, 12.5), QPointF(14.5, 6.5));
}

// A folder: the back body and its tab first, then a lighter front flap slanted to the right over
// them.
void Open(QPainter& p) {
    p.setPen(QPen(QColor(0x80, 0x60, 0x00), 1));
    p.setBrush(QColor(0xF5, 0xC8, 0x42));
    // The tab overlaps the body's top edge by one unit, so the two read as one shape.
    p.drawRect(QRectF(1.5, 4.5, 12, 9));
    p.drawRect(QRectF(1.5, 3.5, 5, 2));
    p.setBrush(QColor(0xFF, 0xE0, 0x80));
    QPolygonF front;
    front << QPointF(3.5, 7.5) << QPointF(15.5, 7.5) << QPointF(13.5, 13.5) << QPointF(1.5, 13.5);
    p.drawPolygon(front);
}

// A page with two lines and a red cross over its lower right part.
void Close(QPainter& p) {
    Page(p);
    Lines(p, 6.5, 8.5);
    p.setPen(QPen(QColor(0xD0, 0x20, 0x20), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 9), QPointF(13, 14));
    p.drawLine(QPointF(13, 9), QPointF(8, 14));
}

void Link(QPainter& p) {
    // A serial connector with its cable.
    p.setPen(QPen(QColor(0x20, 0x40, 0x80), 1));
    p.setBrush(QColor(0x60, 0x90, 0xD0));
    QPolygonF shell;
    shell << QPointF(1.5, 4.5) << QPointF(12.5, 4.5) << QPointF(11.0, 10.5) << QPointF(3.0, 10.5);
    p.drawPolygon(shell);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // Two rows of pins, four then three, with the second row shifted by half a spacing (1.1) so it
    // sits between the pins above.
    for (int i = 0; i < 4; ++i)
        p.drawEllipse(QPointF(3.8 + i * 2.2, 6.5), 0.7, 0.7);
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(4.9 + i * 2.2, 8.6), 0.7, 0.7);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.5));
    p.setBrush(Qt::NoBrush);
    QPainterPath cable;
    cable.moveTo(7, 10.5);
    // The cable leaves the middle of the shell's bottom edge and curves out to the lower right
    // corner.
    cable.cubicTo(7, 15, 14, 11, 14.5, 15);
    p.drawPath(cable);
}

void Parameters(QPainter& p) {
    // Three sliders.
    const double knobs[3] = {5, 10, 7};
    for (int i = 0; i < 3; ++i) {
        const double y = 3.5 + i * 4.5;
        p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
        p.drawLine(QPointF(1.5, y), QPointF(14.5, y));
        p.setPen(QPen(QColor(0x20, 0x50, 0x20), 1));
        p.setBrush(QColor(0x50, 0xB0, 0x50));
        // Each knob is 3 by 4 units, centred on its x position and on the track.
        p.drawRect(QRectF(knobs[i] - 1.5, y - 2, 3, 4));
    }
}

void Chart(QPainter& p) {
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 1.5, 13, 13));
    p.setPen(QPen(QColor(0xD0, 0x20, 0x20), 1.5));
    QPolygonF red;
    red << QPointF(3, 11) << QPointF(6, 7) << QPointF(9, 9) << QPointF(13, 4);
    p.drawPolyline(red);
    p.setPen(QPen(QColor(0x00, 0x80, 0x00), 1.5));
    QPolygonF green;
    green << QPointF(3, 13) << QPointF(7, 11) << QPointF(10, 12) << QPointF(13, 9);
    p.drawPolyline(green);
}

// A round face with two hands from the centre: one pointing straight up, one to the lower right.
void Clock(QPainter& p) {
    p.setPen(QPen(QColor(0x30, 0x30, 0x60), 1.2));
    p.setBrush(QColor(0xF0, 0xF4, 0xFF));
    p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 8), QPointF(8, 3.5));
    p.drawLine(QPointF(8, 8), QPointF(11, 10));
}

void Record(QPainter& p) {
    // A list with an arrow coming down into it.
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
    p.setBrush(Qt::white);
    // The list box takes the lower half; Lines(9, 13) gives three entries, at 9, 11 and 13.
    p.drawRect(QRectF(1.5, 6.5, 13, 8));
    Lines(p, 9, 13);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x70, 0xD0));
    QPolygonF arrow;
    // The shaft is 3 units wide down to y 4, and the head widens to 4..12. Its tip at (8, 8)
    // reaches past the box's top edge at 6.5, so the arrow enters the list.
    arrow << QPointF(6.5, 0.5) << QPointF(9.5, 0.5) << QPointF(9.5, 4) << QPointF(12, 4)
          << QPointF(8, 8) << QPointF(4, 4) << QPointF(6.5, 4);
    p.drawPolygon(arrow);
}

void Start(QPainter& p) {
    p.setPen(QPen(QColor(0x10, 0x60, 0x10), 1));
    p.setBrush(QColor(0x30, 0xC0, 0x30));
    QPolygonF play;
    // A triangle pointing right.
    play << QPointF(4, 2) << QPointF(14, 8) << QPointF(4, 14);
    p.drawPolygon(play);
}

// A blue disc with a white dot and a white bar that together read as a letter i.
void About(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x60, 0xC0));
    p.drawEllipse(QPointF(8, 8), 7, 7);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8, 4.5), 1.2, 1.2);
    p.drawRect(QRectF(7, 7, 2, 6));
}

void Ident(QPainter& p) {
    // A regulator front with a question mark.
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
    p.setBrush(QColor(0xD8, 0xD8, 0xD8));
    p.drawRect(QRectF(1.5, 2.5, 13, 11));
    p.setBrush(QColor(0x20, 0x20, 0x20));
    p.drawRect(QRectF(3.5, 4.5, 5, 3));
    p.setPen(QPen(QColor(0xD0, 0x20, 0x20), 1.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath q;
    // The hook of the question mark is two cubic curves. The dot below is a single point that the
    // 1.5-unit round-capped pen draws as a small disc.
    q.moveTo(9.5, 6);
    q.cubicTo(9.5, 3.5, 13.5, 3.5, 13.5, 6);
    q.cubicTo(13.5, 7.5, 11.5, 7.5, 11.5, 9.5);
    p.drawPath(q);
    p.drawPoint(QPointF(11.5, 11.8));
}

void Traffic(QPainter& p) {
    // Telegrams both ways on the line: a request to the right, a reply back.
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x60, 0xC0));
    QPolygonF out;
    // The request arrow lies above the centre line and points right. The reply arrow below it
    // mirrors its shape and points left.
    out << QPointF(2, 3) << QPointF(11, 3) << QPointF(11, 1) << QPointF(15, 4.5) << QPointF(11, 7)
        << QPointF(11, 6) << QPointF(2, 6);
    p.drawPolygon(out);
    p.setBrush(QColor(0x20, 0x90, 0x30));
    QPolygonF back;
    back << QPointF(14, 10) << QPointF(5, 10) << QPointF(5, 9) << QPointF(1, 11.5) << QPointF(5, 14)
         << QPointF(5, 13) << QPointF(14, 13);
    p.drawPolygon(back);
}

void Overview(QPainter& p) {
    // A table of stations: rows of green squares, one of them red.
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 1.5, 13, 13));
    p.setPen(Qt::NoPen);
    for (int row = 0; row < 3; ++row) {
        // Only the middle row's square is red. The grey bar beside each square stands for that
        // row's text.
        p.setBrush(row == 1 ? QColor(0xD0, 0x20, 0x20) : QColor(0x20, 0xA0, 0x30));
        p.drawRect(QRectF(3.5, 3.5 + row * 3.5, 2.5, 2.5));
        p.setBrush(QColor(0x60, 0x60, 0x60));
        p.drawRect(QRectF(7, 4.5 + row * 3.5, 6, 1));
    }
}

void StepResponse(QPainter& p) {
    // A setpoint step and the response rising to it with a small overshoot.
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
    p.drawLine(QPointF(1.5, 14.5), QPointF(14.5, 14.5));
    p.drawLine(QPointF(1.5, 1.5), QPointF(1.5, 14.5));
    p.setPen(QPen(QColor(0xD0, 0x20, 0x20), 1));
    QPolygonF step;
    // The setpoint sits at y 12 and steps up to y 5 at x 4.5 (y grows downward).
    step << QPointF(2, 12) << QPointF(4.5, 12) << QPointF(4.5, 5) << QPointF(15, 5);
    p.drawPolyline(step);
    p.setPen(QPen(QColor(0x20, 0x60, 0xC0), 1.5));
    p.setBrush(Qt::NoBrush);
    QPainterPath response;
    response.moveTo(2, 12.5);
    response.lineTo(5.5, 12.5);
    // The response starts from 12.5 and rises after x 5.5 past the setpoint to about y 4. It then
    // settles back onto y 5.
    response.cubicTo(7, 5, 8, 3, 10, 4);
    response.cubicTo(11.5, 5, 12.5, 5.2, 15, 5);
    p.drawPath(response);
}

void Journal(QPainter& p) {
    // A bound book with lines of entries and a tick beside the last.
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
    p.setBrush(QColor(0xF4, 0xEE, 0xD8));
    // The page is drawn first, then the dark spine over its left edge.
    p.drawRect(QRectF(3.5, 1.5, 10, 13));
    p.setBrush(QColor(0x80, 0x30, 0x20));
    p.drawRect(QRectF(2.5, 1.5, 2, 13));
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1));
    for (int row = 0; row < 3; ++row)
        p.drawLine(QPointF(6.5, 4.5 + row * 2.5), QPointF(11.5, 4.5 + row * 2.5));
    p.setPen(QPen(QColor(0x20, 0xA0, 0x30), 1.5));
    p.drawLine(QPointF(6.5, 11.5), QPointF(8, 13));
    p.drawLine(QPointF(8, 13), QPointF(12, 9.5));
}

// Exact, case-sensitive comparison with each menu item name, where the first match wins. Each
// function converts to a Draw, and an unlisted name returns an empty Draw that MenuIcon tests for.
Draw Lookup(const QString& item) {
    if (item == QLatin1String("mn_new"))
        return New;
    if (item == QLatin1String("mn_open"))
        return Open;
    if (item == QLatin1String("mn_close"))
        return Close;
    if (item == QLatin1String("mn_komunikace"))
        return Link;
    if (item == QLatin1String("mn_parametry"))
        return Parameters;
    if (item == QLatin1String("mn_graf"))
        return Chart;
    if (item == QLatin1String("mn_vzorkovani"))
        return Clock;
    if (item == QLatin1String("mn_zaznam"))
        return Record;
    if (item == QLatin1String("mn_start"))
        return Start;
    if (item == QLatin1String("mn_about"))
        return About;
    if (item == QLatin1String("mn_ident"))
        return Ident;
    if (item == QLatin1String("mn_provoz"))
        return Traffic;
    if (item == QLatin1String("mn_prehled"))
        return Overview;
    if (item == QLatin1String("mn_odezva"))
        return StepResponse;
    if (item == QLatin1String("mn_denik"))
        return Journal;
    if (item == QLatin1String("mn_denik_soubor"))
        return JournalFile;
    return {};
}

} // namespace

QIcon MenuIcon(const QString& item) {
    const Draw draw = Lookup(item);
    if (!draw)
        return {};
    QIcon icon;
    // Three real renderings let menus that show larger icons, or run at higher pixel density, pick
    // a sharp pixmap instead of an enlarged 16-pixel one.
    for (int size : {16, 24, 32})
        icon.addPixmap(Render(draw, size));
    return icon;
}

} // namespace rk50gui
