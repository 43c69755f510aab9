#pragma once
// A status bar panel for a text that may be longer than the room it gets (the log file's
// path): it takes the room that is left, cuts the text in the middle with an ellipsis, never
// mid-letter, and shows the whole text as its tooltip.
#include <QLabel>

namespace rk50gui {

class ElidedPanel final : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }

    // Only the designed width is asked for; the status bar gives the panel the rest.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString full_;
};

// A status text that never widens its window: it asks for the width of its whole text, makes
// do with less when the window has no more, and then cuts the text at its end with an
// ellipsis. text() stays the whole text.
class ElidedLabel final : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace rk50gui
