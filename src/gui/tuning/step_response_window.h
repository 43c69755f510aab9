#pragma once
// Room tuning: the window "Odezva okruhu". Uses platform and the regulator room's step test;
// the program's entry opens it from "Nástroje" with the line lent to it, as the editor is.
//
// A setpoint step on one circuit of the main window's station: the new setpoint written, the
// response captured and drawn as it comes, its figures, the process model and a suggested PID
// shown; the capture saved to or read from a CSV file, and a second one (the previous capture or
// a file) overlaid with its figures beside. The suggestion is never written to the regulator.
#include "analysis/capture_file.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace rk50 {
struct Link;
}

namespace rk50gui {

class Platform;
class ResponseChart;

class StepResponseWindow : public QDialog {
    Q_OBJECT
public:
    // The rows of the figures table, in order.
    enum Figure {
        Step,
        RiseTime,
        Overshoot,
        SettlingTime,
        SteadyStateError,
        Iae,
        Period,
        DecayRatio,
        ModelGain,
        ModelTimeConstant,
        ModelDeadTime,
        ModelFit,
        PidGain,
        PidIntegralTime,
        PidDerivativeTime,
        FigureCount
    };
    // The columns: this capture and the one it is compared with.
    enum Column { Current = 1, Compared = 2 };

    StepResponseWindow(Platform& platform, rk50::Link& link, QWidget* parent = nullptr);
    ~StepResponseWindow() override;

    void tl_startClick();
    void tl_prerusitClick();
    void tl_ulozitClick();
    void tl_nacistClick();
    void tl_porovnatClick();

    bool capturing() const { return capturing_; }
    const rk50::Capture& capture() const { return capture_; }
    const rk50::Capture& compared() const { return compared_; }
    // The figure's text as the table shows it ("-" where the capture does not give it).
    QString figureText(Figure row, Column column) const;

    // Controls.
    QComboBox* cb_okruh;
    QLineEdit* ed_zadana;
    QLineEdit* ed_cas;
    QLineEdit* ed_interval;
    QCheckBox* ch_ponechat;
    QPushButton* tl_start;
    QPushButton* tl_prerusit;
    QPushButton* tl_ulozit;
    QPushButton* tl_nacist;
    QPushButton* tl_porovnat;
    ResponseChart* Chart;
    QTableWidget* tb_hodnoty;
    QLabel* lb_navrh;
    QLabel* lb_stav;

public slots:
    // Closing asks a running capture to stop (the old setpoint put back) instead.
    void reject() override;

private:
    void showCapture();
    void showFigures(const rk50::Capture& capture, Column column);
    void setCapturing(bool on);
    std::optional<rk50::Capture> readCaptureFile(const QString& title);
    std::optional<double> number(QLineEdit* field, double lo, double hi, const QString& what);

    Platform& platform_;
    rk50::Link& link_;
    rk50::Capture capture_;
    rk50::Capture compared_;
    bool capturing_ = false;
};

} // namespace rk50gui
