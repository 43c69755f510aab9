#pragma once
// Room tuning: the window "Odezva okruhu", a setpoint step captured on one circuit and measured.
// Uses platform and the regulator room's step test; the analysis room gives the figures.
//
// The response chart: measured value and setpoint on the left scale, output % on the right,
// over seconds since the capture began; a second capture drawn dashed over it for comparison.
#include "analysis/step_response.h"

#include <QWidget>

#include <vector>

namespace rk50gui {

class ResponseChart : public QWidget {
    Q_OBJECT
public:
    explicit ResponseChart(QWidget* parent = nullptr);

    void setCapture(std::vector<rk50::ResponseSample> samples);
    // A sample that has just come in, drawn without copying the capture again.
    void addSample(const rk50::ResponseSample& sample);
    void setReference(std::vector<rk50::ResponseSample> samples);

    const std::vector<rk50::ResponseSample>& capture() const { return capture_; }
    const std::vector<rk50::ResponseSample>& reference() const { return reference_; }

    QSize sizeHint() const override { return {640, 320}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<rk50::ResponseSample> capture_;
    std::vector<rk50::ResponseSample> reference_;
};

} // namespace rk50gui
