#pragma once
// The chart settings dialog "GRAF 3D": 3D view, 3D percent and the number of chart points
// kept (10..100000). The check box and the scroll bar act on the chart at once; the main
// window undoes them when the dialog ends with Cancel.
#include <QDialog>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;

namespace Ui {
class rotace3D;
}

namespace rk50gui {

class Platform;
class TrendChart;

class Trotace3D : public QDialog {
    Q_OBJECT
public:
    explicit Trotace3D(Platform& platform, QWidget* parent = nullptr);
    ~Trotace3D() override;

    // The chart the live changes act on (the main window's Chart1); may be null.
    void setChart(TrendChart* chart);
    TrendChart* chart() const { return chart_; }

    // 0 when the edit holds a decimal integer; otherwise tells the user, resets the edit to
    // "0", focuses it and returns -1.
    int IsNumber(QLineEdit* edit);
    // 0 when the edit's value lies in lo..hi; otherwise tells the user (owner-less box) and
    // returns -1.
    int InRange(QLineEdit* edit, int lo, int hi);

    void check_3DClick();
    void bar_3DChange();
    // Only Enter (character 13) does anything.
    void ed_poc_merKeyPress(QChar key);
    void tl_okClick();

    // Controls, named as in the designed form.
    QLabel* Label4;
    QCheckBox* check_3D;
    QLabel* Label1;
    QScrollBar* bar_3D;
    QLabel* Label3;
    QLineEdit* ed_poc_mer;
    QPushButton* tl_ok;
    QPushButton* tl_cancel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Platform& platform_;
    std::unique_ptr<Ui::rotace3D> ui_;
    TrendChart* chart_ = nullptr;
};

} // namespace rk50gui
