/*
 * Renders a ServiceReport into an A4 PDF held in memory. ReportPdf runs the same layout twice
 * through Pages. The first pass, without a painter, only advances the cursor and counts pages. The
 * second draws, with "Strana n z N" in each footer. Pages keeps a millimetre cursor y_ and starts
 * a new page when the next block does not fit. All geometry is in millimetres and is converted to
 * device units by mm_. The content order is title, header pairs, optional picture, tables (title
 * and header repeated on continuation pages), signatures, then the last footer.
 */
#include "pdf/report_pdf.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>

#include <algorithm>

namespace rk50 {

namespace {

// Millimetres of the A4 page.
constexpr double kLeft = 15, kRight = 15, kTop = 15, kBottom = 20;
// A4 portrait in millimetres; the writer's own margins are zero, so the k* margins above are
// applied only by the drawing code.
constexpr double kPageWidth = 210, kPageHeight = 297;
// Upper bound for the picture's height; a taller picture is scaled down whole.
constexpr double kPictureHeight = 95;
// Space reserved for the signature block, its title included.
constexpr double kSignatureHeight = 42;
// Dots per inch; mm_ becomes 600 / 25.4 ≈ 23.6 device units per millimetre.
constexpr int kResolution = 600;

// A text handed over by another program: one line a cell, control characters shown as '?'.
QString Q(const std::string& s) {
    QString q = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    // Replaces C0 controls, DEL and C1 controls (0x80–0x9F), so "a\nb" becomes "a?b" and a cell
    // stays one line.
    for (QChar& c : q)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F ||
            (c.unicode() >= 0x80 && c.unicode() < 0xA0))
            c = QLatin1Char('?');
    return q;
}

// Lays the report out page by page. Run once to count the pages, once more to draw them with
// the count in every footer: a PDF page cannot be changed once the next one began.
class Pages {
public:
    // A null painter means the counting pass: nothing is drawn and writer.newPage is not called,
    // but page_ and y_ move exactly as in the drawing pass. Both passes therefore break pages at
    // the same points.
    Pages(QPdfWriter& writer, QPainter* painter, int total)
        : writer_(writer), painter_(painter), total_(total) {
        mm_ = kResolution / 25.4;
        y_ = kTop;
    }

    void draw(const ServiceReport& r, const ReportPicture& picture) {
        drawTitle(r);
        drawHeader(r);
        if (picture.picture != nullptr && !picture.picture->isNull())
            drawPicture(picture);
        for (const ReportTable& t : r.tables)
            drawTable(t);
        drawSignatures(r);
        footer();
    }
    // After draw, page_ is the number of the last page, which is the page count.
    int pages() const { return page_; }

private:
    QFont font(double points, bool bold = false, bool italic = false) const {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setStyleHint(QFont::SansSerif);
        f.setPointSizeF(points);
        f.setBold(bold);
        f.setItalic(italic);
        return f;
    }
    // Metrics are taken on the writer as paint device, so the results are in device units and are
    // divided back to millimetres.
    double height(const QFont& f) const { return QFontMetricsF(f, &writer_).height() / mm_; }
    double width(const QFont& f, const QString& text) const {
        return QFontMetricsF(f, &writer_).horizontalAdvance(text) / mm_;
    }
    QRectF rect(double x, double y, double w, double h) const {
        return QRectF(x * mm_, y * mm_, w * mm_, h * mm_);
    }
    double room() const { return kPageHeight - kBottom - y_; }
    double contentWidth() const { return kPageWidth - kLeft - kRight; }

    // Closes the current page with its footer before counting the next one.
    void newPage() {
        footer();
        if (painter_ != nullptr)
            writer_.newPage();
        ++page_;
        y_ = kTop;
    }
    // Does not break when the cursor is already at the top, so a block taller than a page is drawn
    // from a page top instead of forcing endless new pages.
    void ensure(double mm) {
        if (mm > room() && y_ > kTop)
            newPage();
    }
    // The footer rule lies 6 mm under the content area (297 − 20 + 6 = 283 mm). The page number is
    // right-aligned and the report title left-aligned in the same box.
    void footer() {
        if (painter_ == nullptr)
            return;
        const QFont f = font(8);
        painter_->setFont(f);
        painter_->setPen(Qt::black);
        const double y = kPageHeight - kBottom + 6;
        painter_->drawLine(QPointF(kLeft * mm_, y * mm_),
                           QPointF((kPageWidth - kRight) * mm_, y * mm_));
        painter_->drawText(rect(kLeft, y + 1, contentWidth(), height(f)),
                           Qt::AlignRight | Qt::AlignVCenter,
                           QStringLiteral("Strana %1 z %2").arg(page_).arg(total_));
        painter_->drawText(rect(kLeft, y + 1, contentWidth(), height(f)),
                           Qt::AlignLeft | Qt::AlignVCenter, title_);
    }

    // Text in a box, in a smaller type when it does not fit, and cut as a last resort.
    void text(double x, double y, double w, double h, const QString& s, QFont f,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
        if (painter_ == nullptr)
            return;
        const double pad = 1.0;
        const double inner = std::max(1.0, w - 2 * pad);
        // Shrinks in half points while the text is too wide, stopping at 5.5 pt. A size of 8
        // therefore takes at most five steps before elision cuts the rest.
        while (width(f, s) > inner && f.pointSizeF() > 5.5)
            f.setPointSizeF(f.pointSizeF() - 0.5);
        const QString shown = QFontMetricsF(f, &writer_).elidedText(s, Qt::ElideRight, inner * mm_);
        painter_->setFont(f);
        painter_->drawText(rect(x + pad, y, inner, h), align, shown);
    }

    void drawTitle(const ServiceReport& r) {
        // Kept for the footers. It is set in both passes, though only the drawing pass uses it.
        title_ = Q(r.title);
        const QFont f = font(16, true);
        if (painter_ != nullptr) {
            painter_->setPen(Qt::black);
            text(kLeft, y_, contentWidth(), height(f) * 1.2, title_, f);
        }
        y_ += height(f) * 1.2 + 3;
    }

    void drawHeader(const ServiceReport& r) {
        const QFont label = font(9, true), value = font(9);
        // Header rows are 1.3 lines high, with a 45 mm label column and the value in the rest of
        // the width.
        const double h = height(value) * 1.3;
        for (const auto& [l, v] : r.header) {
            ensure(h);
            text(kLeft, y_, 45, h, Q(l), label);
            text(kLeft + 45, y_, contentWidth() - 45, h, Q(v), value);
            y_ += h;
        }
        y_ += 4;
    }

    void drawPicture(const ReportPicture& p) {
        const QFont f = font(11, true);
        const QRectF bounds = p.picture->boundingRect();
        double w = contentWidth();
        // Keeps the aspect ratio at full width, then caps the height. Bounds of 800×600 give
        // 180×135 mm, reduced to about 126.7×95 mm. With zero width the height is 95 mm and
        // nothing is drawn, but the space is still used.
        double h = bounds.width() > 0 ? w * bounds.height() / bounds.width() : kPictureHeight;
        if (h > kPictureHeight) {
            w *= kPictureHeight / h;
            h = kPictureHeight;
        }
        // The picture's title and the picture are kept together on one page.
        ensure(height(f) * 1.4 + h);
        text(kLeft, y_, contentWidth(), height(f) * 1.4, p.title, f);
        y_ += height(f) * 1.4;
        if (painter_ != nullptr && bounds.width() > 0 && bounds.height() > 0) {
            // Playing a picture scales it from its own resolution to the device's: undone here,
            // so that the picture fills the box it is given.
            const double kx = double(p.picture->logicalDpiX()) / writer_.logicalDpiX();
            const double ky = double(p.picture->logicalDpiY()) / writer_.logicalDpiY();
            painter_->save();
            // Together with the scale below, this maps the picture's bounds onto the w×h box at
            // the cursor.
            painter_->translate(kLeft * mm_, y_ * mm_);
            painter_->scale(w * mm_ / bounds.width() * kx, h * mm_ / bounds.height() * ky);
            painter_->translate(-bounds.left() / kx, -bounds.top() / ky);
            painter_->drawPicture(QPointF(0, 0), *p.picture);
            painter_->restore();
        }
        y_ += h + 5;
    }

    std::vector<double> columnWidths(const ReportTable& t) const {
        double sum = 0;
        // Column widths are shares of the content width: weights 1, 2, 1 give 45, 90 and 45 mm.
        for (const int w : t.widths)
            sum += w;
        std::vector<double> out;
        for (const int w : t.widths)
            out.push_back(contentWidth() * w / sum);
        return out;
    }

    void drawRow(const std::vector<ReportCell>& cells, const std::vector<double>& widths, double h,
                 bool header, const std::vector<std::string>& columns) {
        double x = kLeft;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            const QRectF box = rect(x, y_, widths[i], h);
            // The header row is drawn with empty cells and its text comes from columns, so it
            // never reads cells.
            const CellMark mark = header ? CellMark::None : cells[i].mark;
            if (painter_ != nullptr) {
                if (header)
                    painter_->fillRect(box, QColor(225, 225, 225));
                else if (mark == CellMark::Differs)
                    painter_->fillRect(box, QColor(250, 205, 205));
                painter_->setPen(QPen(QColor(120, 120, 120), 0.15 * mm_));
                painter_->drawRect(box);
                // The text colour is grey for NotRead, blue for Reference, and black otherwise.
                // Differs also gets a pink fill and bold type.
                painter_->setPen(mark == CellMark::NotRead     ? QColor(110, 110, 110)
                                 : mark == CellMark::Reference ? QColor(20, 40, 150)
                                                               : QColor(Qt::black));
            }
            const QString s = header ? Q(columns[i]) : Q(cells[i].text);
            const bool bold = header || mark == CellMark::Differs;
            const bool italic = mark == CellMark::NotRead || mark == CellMark::Reference;
            text(x, y_, widths[i], h, s, font(header ? 7.5 : 8, bold, italic));
            x += widths[i];
        }
        y_ += h;
    }

    // A row counts as a reference row when any one of its cells carries the Reference mark.
    static bool IsReferenceRow(const std::vector<ReportCell>& row) {
        return std::any_of(row.begin(), row.end(),
                           [](const ReportCell& c) { return c.mark == CellMark::Reference; });
    }

    void drawTableTop(const ReportTable& t, bool continued, const std::vector<double>& widths,
                      double rowHeight) {
        const QFont titleFont = font(11, true), noteFont = font(8, false, true);
        QString title = Q(t.title);
        // On continuation pages the title gets " (pokračování)" and the note is left out, but the
        // column header is always repeated.
        if (continued)
            title += QStringLiteral(" (pokračování)");
        text(kLeft, y_, contentWidth(), height(titleFont) * 1.4, title, titleFont);
        y_ += height(titleFont) * 1.4;
        if (!continued && !t.note.empty()) {
            text(kLeft, y_, contentWidth(), height(noteFont) * 1.3, Q(t.note), noteFont);
            y_ += height(noteFont) * 1.3;
        }
        drawRow({}, widths, rowHeight, true, t.columns);
    }

    void drawTable(const ReportTable& t) {
        const std::vector<double> widths = columnWidths(t);
        const double rowHeight = height(font(8)) * 1.45;
        // Reserves the title, a note line and the header row, whether or not a note exists. The
        // ensure below then adds room for two body rows.
        const double top = height(font(11, true)) * 1.4 + height(font(8)) * 1.3 + rowHeight;
        y_ += 2;
        // A title never stands alone at the foot of a page.
        ensure(top + rowHeight * 2);
        drawTableTop(t, false, widths, rowHeight);
        for (std::size_t i = 0; i < t.rows.size(); ++i) {
            // A value and the reference's value under it stay on one page.
            const bool pair = i + 1 < t.rows.size() && IsReferenceRow(t.rows[i + 1]);
            const double need = rowHeight * (pair ? 2 : 1);
            if (need > room()) {
                newPage();
                drawTableTop(t, true, widths, rowHeight);
            }
            drawRow(t.rows[i], widths, rowHeight, false, t.columns);
        }
        y_ += 4;
    }

    void drawSignatures(const ServiceReport& r) {
        // Without signatures the block and its reserved height are skipped.
        if (r.signatures.empty())
            return;
        ensure(kSignatureHeight);
        const QFont title = font(11, true), small = font(8);
        text(kLeft, y_, contentWidth(), height(title) * 1.4, QStringLiteral("Podpisy"), title);
        y_ += height(title) * 1.4;
        const double gap = 10;
        const auto n = static_cast<double>(r.signatures.size());
        // n boxes with 10 mm gaps: two signatures give (180 − 10) / 2 = 85 mm each.
        const double w = (contentWidth() - gap * (n - 1)) / n;
        double x = kLeft;
        for (const std::string& who : r.signatures) {
            if (painter_ != nullptr) {
                painter_->setPen(QPen(Qt::black, 0.2 * mm_));
                // The signing line lies 22 mm below the cursor, with the name label 1 mm under it
                // and the "Datum:" line beneath that.
                const double line = y_ + 22;
                painter_->drawLine(QPointF(x * mm_, line * mm_),
                                   QPointF((x + w) * mm_, line * mm_));
            }
            text(x, y_ + 23, w, height(small) * 1.3, Q(who) + QStringLiteral(": jméno, podpis"),
                 small);
            text(x, y_ + 23 + height(small) * 1.3, w, height(small) * 1.3, QStringLiteral("Datum:"),
                 small);
            x += w + gap;
        }
        // The title's height was already added, so the whole block takes exactly kSignatureHeight.
        y_ += kSignatureHeight - height(title) * 1.4;
    }

    QPdfWriter& writer_;
    QPainter* painter_;
    int total_;
    int page_ = 1;
    double mm_ = 1;
    double y_ = 0;
    QString title_;
};

void Prepare(QPdfWriter& writer, const ServiceReport& r) {
    // The resolution is set before any metrics are taken, since mm_ and every font height depend
    // on it.
    writer.setResolution(kResolution);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    writer.setTitle(Q(r.title));
    writer.setCreator(QStringLiteral("RK-50"));
}

} // namespace

// Returns an empty array when the painter cannot begin or end; callers treat empty as failure.
QByteArray ReportPdf(const ServiceReport& report, const ReportPicture& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    Prepare(writer, report);
    // The total of 0 is never printed, because footer returns early without a painter.
    Pages count(writer, nullptr, 0);
    count.draw(report, picture);
    QPainter painter;
    if (!painter.begin(&writer))
        return {};
    // The count from the first pass lets every footer show the final page total.
    Pages pages(writer, &painter, count.pages());
    pages.draw(report, picture);
    if (!painter.end())
        return {};
    buffer.close();
    return bytes;
}

} // namespace rk50
