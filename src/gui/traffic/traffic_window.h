#pragma once
// Room traffic: the line traffic window.
//
// The line traffic window "Provoz na lince": every telegram the link sends and every reply it
// judges, decoded, with a table per station; pause, clear and save as text. Non-modal: it
// stays open while measuring, while the editor reads and during a scan. It records only while
// it is shown, and repaints a few times a second at most, whatever the traffic.
#include "buslink/traffic_log.h"

#include <QWidget>

#include <cstdint>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;
class QTableWidget;
class QTimer;

namespace rk50 {
struct Link;
}

namespace rk50gui {

class Platform;
class TrafficModel;

class TrafficWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRepaintMs = 250;

    TrafficWindow(Platform& platform, rk50::Link& link, QWidget* parent = nullptr,
                  std::size_t maxTelegrams = rk50::TrafficLog::kDefaultTelegrams);
    ~TrafficWindow() override;

    // Shows the window, or brings it to the front when it is already open.
    void Open();

    void tl_pauzaClick();
    void tl_vymazatClick();
    void tl_ulozitClick();
    void cb_heslaClick();
    // Shows what came since the last tick, if anything did.
    void Timer1Timer();

    rk50::TrafficLog& log() { return log_; }
    int repaintCount() const { return repaints_; }

    // Controls.
    QPushButton* tl_pauza;
    QPushButton* tl_vymazat;
    QPushButton* tl_ulozit;
    QCheckBox* cb_hesla;
    QLabel* lb_pocet;
    QTableView* Grid_provoz;
    QTableWidget* str_stanice;
    QTimer* Timer1;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void detach();
    void showStations();

    Platform& platform_;
    rk50::Link& link_;
    rk50::TrafficLog log_;
    TrafficModel* model_;
    std::uint64_t shownRecorded_ = 0;
    std::size_t shownSize_ = 0;
    int repaints_ = 0;
};

} // namespace rk50gui
