/*
 * ElidedPanel keeps its full text apart from the text it shows, and shortens it in the middle
 * again on every set and every resize. ElidedLabel leaves text() whole and shortens it at its
 * right end only while painting.
 */
#include "monitor/elided_panel.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

namespace rk50gui {

void ElidedPanel::setFullText(const QString& text) {
    full_ = text;
    setToolTip(text);
    elide();
}

QSize ElidedPanel::sizeHint() const {
    return {minimumWidth(), QLabel::sizeHint().height()};
}

QSize ElidedPanel::minimumSizeHint() const {
    return {minimumWidth(), QLabel::minimumSizeHint().height()};
}

void ElidedPanel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedPanel::elide() {
    // The room is the contents width less a margin on each side and any positive indent. A
    // negative room is clamped to zero before the text is shortened.
    const int room = contentsRect().width() - 2 * margin() - std::max(indent(), 0);
    setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(room, 0)));
}

QSize ElidedLabel::minimumSizeHint() const {
    return {minimumWidth(), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    // The margin is taken off all four sides, so the text is cut to the width that is actually
    // drawn.
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    painter.drawText(room, int(alignment()),
                     fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
}

} // namespace rk50gui
