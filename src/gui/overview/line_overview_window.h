#pragma once
// Room overview: the line overview window.
//
// The line overview window "Přehled linky": every station of a list and its four circuits at
// a glance, read in turn through the program's one link in the time the main window's poll
// leaves in each second. Non-modal. Its list is the last address scan's, kept in the settings
// store, and can be edited here; a double-click makes a station the main window's.
#include "regulator/station_poller.h"

#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace rk50 {
struct Link;
class SerialLine;
} // namespace rk50

namespace rk50gui {

class Platform;
class SettingsStore;

class LineOverviewWindow : public QWidget {
    Q_OBJECT
public:
    // What the window asks of the program before it uses the line.
    struct LineAccess {
        // A poll or a dialog has the line now.
        std::function<bool()> lineHeld;
        // The main window is measuring: its poll comes first in each second.
        std::function<bool()> measuring;
        // The clock second of the main window's last poll.
        std::function<int()> lastPollSecond;
        // The COM number every user of the port opens.
        std::function<int()> selectedPort;
        // Makes the station the main window's, as the port dialog's address list does.
        std::function<void(std::uint8_t)> chooseStation;
    };

    static constexpr int kTickMs = 20;
    static constexpr int kColumns = 10;

    LineOverviewWindow(Platform& platform, rk50::Link& link, SettingsStore& settings,
                       LineAccess access, QWidget* parent = nullptr);
    ~LineOverviewWindow() override;

    // Shows the window, or brings it to the front when it is already open.
    void Open();

    // One read of the next station when the line is free and the second has room for it.
    // Each station is read once a round, and a round starts at most once a clock second.
    void Timer1Timer();
    // The main window's poll has read its station (the link holds the outcome): while it
    // measures, that station's row shows this read and the overview sends it nothing.
    void TakeMainPoll(bool accepted);
    void tl_pridatClick();
    void tl_odebratClick();
    void str_staniceDblClick(int row);

    // The station list of the settings store, as the last scan or this window left it.
    void LoadStations();
    const rk50::StationPoller& poller() const { return poller_; }
    // Text of the table's cell (row 0 = the first circuit of the first station).
    QString cell(int row, int col) const;
    // Whether the row stands out as a station in error / as the main window's station.
    bool rowInError(int row) const;
    bool rowIsMainStation(int row) const;

    static QString SettingsSection();
    static QString SettingsKey();

    // Controls.
    QTableWidget* str_stanice;
    QLineEdit* ed_adresa;
    QPushButton* tl_pridat;
    QPushButton* tl_odebrat;
    QLabel* lb_stav;
    QTimer* Timer1;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setStations(const std::vector<std::uint8_t>& stations);
    void buildRows();
    void showStation(std::size_t index);
    void markMainStation();
    void storeStations();

    Platform& platform_;
    rk50::Link& link_;
    rk50::SerialLine& line_;
    SettingsStore& settings_;
    LineAccess access_;
    rk50::StationPoller poller_;
    bool inTick_ = false;
    // The clock second the last round began or ended in, and the turns the current one has
    // left.
    qint64 roundSecond_ = -1;
    std::size_t roundLeft_ = 0;
    int shownMainStation_ = -1;
};

} // namespace rk50gui
