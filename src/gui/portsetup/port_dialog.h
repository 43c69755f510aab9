#pragma once
// Room portsetup: the port dialog and the address scan.
//
// The port settings dialog "Komunikační port": port, baud rate and the two station addresses,
// applied at once, reverted on request and stored at every close; and the address scan that
// asks each address 0..127 for its status, one address per timer tick.
#include <QDialog>

#include <cstdint>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace Ui {
class Tport;
}

namespace rk50 {
struct Link;
class SerialLine;
} // namespace rk50

namespace rk50gui {

class Platform;
class SettingsStore;

class Tport : public QDialog {
    Q_OBJECT
public:
    static constexpr int kAddresses = 128;       // the scan covers 0..127
    static constexpr int kListedAddresses = 127; // the address lists offer 0..126

    struct Settings {
        std::int32_t portNumber = 0;
        std::int32_t baudRate = 0;
        std::int32_t destinationAddress = 0;
        std::int32_t sourceAddress = 0;
        bool operator==(const Settings&) const = default;
    };

    // Runs FormCreate: loads the settings and pushes the addresses into the link header.
    Tport(Platform& platform, rk50::Link& link, SettingsStore& settings, QWidget* parent = nullptr);
    ~Tport() override;

    // The COM number every user of the port opens: the index selected in cb_com.
    int selectedPort() const;
    std::int32_t portNumber() const;
    std::int32_t baudRate() const;
    Settings current() const;

    void FormCreate();
    void FormShow();
    void FormClose();
    // These raise what the port raises; the controls run them through the error display.
    void cb_comChange();
    void cb_baudrateChange();
    void cb_daChange();
    void cb_saChange();
    void tl_cancelClick();
    // The device the selected COM number stands for: written to PORTMAP at once and opened.
    void cb_zarizeniChange();
    // Lists the serial ports this PC has now, such as an adapter plugged in meanwhile.
    void tl_obnovitClick();
    void TakeSettingsSnapshot();
    bool SettingsChanged() const;

    // The address scan.
    void FillGridHeaders();
    void tl_najitClick();
    void Timer1Timer();
    void tl_prerusitClick();
    bool scanning() const;
    // Text of the address table's cell in column `col` and row `row` (0 = the headers).
    QString cell(int col, int row) const;

    void done(int result) override;
    void reject() override;

    std::int32_t destinationAddress = 0;
    std::int32_t sourceAddress = 0;
    Settings SettingsSnapshot;
    std::int32_t scanAddress = 0;

    // Controls, named as in the designed form.
    QLabel* Label1;
    QComboBox* cb_com;
    QLabel* Label5;
    QComboBox* cb_baudrate;
    QLabel* Label2;
    QComboBox* cb_da;
    QLabel* Label3;
    QComboBox* cb_sa;
    QLabel* Label4;
    QTableWidget* str_tab;
    QLabel* Label6;
    QComboBox* cb_zarizeni;
    QPushButton* tl_obnovit;
    QLabel* lb_zarizeni; // the dialog's status line: the device of the selected COM number
    QPushButton* tl_ok;
    QPushButton* tl_cancel;
    QPushButton* tl_najit;
    QPushButton* tl_prerusit;
    QTimer* Timer1;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    template <class F> void guarded(F&& body);
    void setCell(int address, const QString& text);
    QString cellOf(int address) const;
    void setScanControls(bool scanning);
    void storeFoundStations();
    void loadPortMap();
    // Tooltips of cb_com, the device field and the status line as the port map stands.
    void showDevices();

    Platform& platform_;
    rk50::Link& link_;
    rk50::SerialLine& line_;
    SettingsStore& settings_;
    std::unique_ptr<Ui::Tport> ui_;
    bool inTick_ = false;
};

} // namespace rk50gui
