/*
 * Tport is the serial-port and bus-address setup dialog. It loads the COM number, baud rate and
 * source and destination addresses from the settings sections ADRESA, PORT and PORTMAP. Every user
 * change goes to the link and its line at once, and all four values are written back when the
 * dialog closes, whichever way it closes. A snapshot taken at creation and at each showing lets
 * Storno offer to return to it. The dialog also scans bus addresses on a 100 ms timer, asking each
 * address for its status, filling a hexadecimal grid and storing the stations found. Signal
 * handlers run through guarded, so an error shows a box instead of escaping.
 */
#include "portsetup/port_dialog.h"

#include "ui_port_dialog.h"

#include "buslink/frame.h"
#include "buslink/link.h"
#include "buslink/network_backend.h"
#include "buslink/serial_line.h"
#include "buslink/services.h"
#include "platform/handler_guard.h"
#include "regulator/station_poller.h"
#include "settings/settings_store.h"
#include "system/port_settings.h"
#include "system/serial_ports.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QShowEvent>
#include <QTimer>

#include <array>

namespace rk50gui {

namespace {

// Settings sections for the bus addresses, the port and baud rate, and the COM-to-device map.
const QString kAdresa = QStringLiteral("ADRESA");
const QString kPort = QStringLiteral("PORT");
const QString kPortMap = QStringLiteral("PORTMAP");

// Address a sits in row a/16+1 and column a%16+1; row 0 and column 0 hold the hex headers.
constexpr int kGridColumns = 16; // data columns, the fixed column not counted

// An index outside the list clears the selection instead of leaving the previous item shown.
void SelectIndex(QComboBox* list, int index) {
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

// One upper-case hex digit, e.g. 10 gives "A".
QString HexDigit(int d) {
    return QString::number(d, 16).toUpper();
}

} // namespace

// Error boxes raised by a handler are owned by this dialog.
template <class F> void Tport::guarded(F&& body) {
    RunHandler(platform_, this, std::forward<F>(body));
}

Tport::Tport(Platform& platform, rk50::Link& link, SettingsStore& settings, QWidget* parent)
    : QDialog(parent), platform_(platform), link_(link), line_(link.line), settings_(settings),
      ui_(std::make_unique<Ui::Tport>()) {
    ui_->setupUi(this);
    setObjectName(QStringLiteral("port"));
    // A fixed-size dialog box with only a close box.
    setFixedSize(537, 321);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    Label1 = ui_->Label1;
    cb_com = ui_->cb_com;
    Label5 = ui_->Label5;
    cb_baudrate = ui_->cb_baudrate;
    Label2 = ui_->Label2;
    cb_da = ui_->cb_da;
    Label3 = ui_->Label3;
    cb_sa = ui_->cb_sa;
    Label4 = ui_->Label4;
    str_tab = ui_->str_tab;
    Label6 = ui_->Label6;
    cb_zarizeni = ui_->cb_zarizeni;
    tl_obnovit = ui_->tl_obnovit;
    lb_zarizeni = ui_->lb_zarizeni;
    tl_ok = ui_->tl_ok;
    tl_cancel = ui_->tl_cancel;
    tl_najit = ui_->tl_najit;
    tl_prerusit = ui_->tl_prerusit;

    // Both address lists start at 0, so a list index is the address itself. cb_daChange,
    // cb_saChange and SelectIndex rely on this.
    for (int a = 0; a < kListedAddresses; ++a) {
        cb_da->addItem(QString::number(a));
        cb_sa->addItem(QString::number(a));
    }
    // Styles that open a list as a popup over the whole screen ignore the visible-rows limit;
    // a scrolling list keeps 127 addresses within 16 rows.
    for (QComboBox* list : {cb_com, cb_baudrate, cb_da, cb_sa})
        list->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));

    // The address table: Arial 13 px bold, cells 28 x 20; the user neither selects nor edits.
    QFont gridFont(QStringLiteral("Arial"));
    gridFont.setPixelSize(13);
    gridFont.setBold(true);
    str_tab->setFont(gridFont);
    str_tab->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Every cell gets an item up front, so setCell and the header code can use item(r,c) without
    // checking for null. The header row and column are painted in the button colour.
    for (int r = 0; r < str_tab->rowCount(); ++r) {
        str_tab->setRowHeight(r, 20);
        for (int c = 0; c < str_tab->columnCount(); ++c) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            item->setFlags(Qt::ItemIsEnabled);
            if (r == 0 || c == 0)
                item->setBackground(palette().color(QPalette::Button));
            str_tab->setItem(r, c, item);
        }
    }
    for (int c = 0; c < str_tab->columnCount(); ++c)
        str_tab->setColumnWidth(c, 28);

    // Timer1 drives the scan, one address per tick, and scanning() is just whether it is active.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);

    // Only the user's own picks run the change handlers; the program's selections do not.
    connect(cb_com, &QComboBox::activated, this, [this] { guarded([this] { cb_comChange(); }); });
    connect(cb_baudrate, &QComboBox::activated, this,
            [this] { guarded([this] { cb_baudrateChange(); }); });
    connect(cb_da, &QComboBox::activated, this, [this] { guarded([this] { cb_daChange(); }); });
    connect(cb_sa, &QComboBox::activated, this, [this] { guarded([this] { cb_saChange(); }); });
    // A device picked from the list, or a name typed and confirmed with Enter.
    connect(cb_zarizeni, &QComboBox::activated, this,
            [this] { guarded([this] { cb_zarizeniChange(); }); });
    connect(cb_zarizeni->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { guarded([this] { cb_zarizeniChange(); }); });
    connect(tl_obnovit, &QPushButton::clicked, this,
            [this] { guarded([this] { tl_obnovitClick(); }); });
    // OK closes without a question; done still writes the settings.
    connect(tl_ok, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(tl_cancel, &QPushButton::clicked, this, [this] {
        // The dialog closes after "Storno" whatever the handler ran into.
        guarded([this] { tl_cancelClick(); });
        done(QDialog::Rejected);
    });
    connect(tl_najit, &QPushButton::clicked, this,
            [this] { guarded([this] { tl_najitClick(); }); });
    connect(tl_prerusit, &QPushButton::clicked, this,
            [this] { guarded([this] { tl_prerusitClick(); }); });
    connect(Timer1, &QTimer::timeout, this, [this] { guarded([this] { Timer1Timer(); }); });

    // Settings are read once, while the dialog is built; FormShow adds to this at each showing.
    guarded([this] { FormCreate(); });
}

Tport::~Tport() = default;

// The COM list's index is the port number itself: index 0 is "no port", and 1..kPorts are the COM
// numbers.
int Tport::selectedPort() const {
    return cb_com->currentIndex();
}

std::int32_t Tport::portNumber() const {
    return line_.portNumber;
}

std::int32_t Tport::baudRate() const {
    return line_.baudRate;
}

// The four values SettingsChanged compares with the snapshot, in the order port, baud rate,
// destination, source.
Tport::Settings Tport::current() const {
    return {line_.portNumber, line_.baudRate, destinationAddress, sourceAddress};
}

// ---- Settings ------------------------------------------------------------------------------

void Tport::loadPortMap() {
    // Each COM number's device comes from PORTMAP key COMn; a blank entry is passed on as an empty
    // name.
    for (int n = 1; n <= rk50::PortMap::kPorts; ++n) {
        const QString path =
            settings_.ReadString(kPortMap, QStringLiteral("COM%1").arg(n), QString()).trimmed();
        line_.portMap.setDevice(n, path.toStdString());
    }
    cb_com->setItemData(0, QStringLiteral("žádný port"), Qt::ToolTipRole);
    showDevices();
}

void Tport::showDevices() {
    // The list tells which device each COM number stands for on this machine.
    for (int n = 1; n <= rk50::PortMap::kPorts; ++n)
        cb_com->setItemData(n, QString::fromStdString(line_.portMap.deviceFor(n)), Qt::ToolTipRole);
    // The edit field shows the current port's device. It is enabled only for a real port while no
    // scan runs.
    const int n = cb_com->currentIndex();
    const QString device = n >= 1 ? QString::fromStdString(line_.portMap.deviceFor(n)) : QString();
    cb_zarizeni->setEnabled(n >= 1 && !scanning());
    cb_zarizeni->setEditText(device);
    QString status;
    if (n >= 1) {
        status = cb_com->itemText(n) + QStringLiteral(": ") + device;
        // The description of a listed port; a network line's note where the server decides.
        const int listed = cb_zarizeni->findText(device);
        if (listed >= 0)
            status +=
                QStringLiteral(" – ") + cb_zarizeni->itemData(listed, Qt::ToolTipRole).toString();
        // Only whether the note is empty is used; its text is not shown.
        const std::string note = rk50::NetworkLineNote(device.toStdString());
        if (!note.empty())
            status += QStringLiteral(" (nastavení linky určuje server)");
    }
    lb_zarizeni->setText(status);
    lb_zarizeni->setToolTip(status);
}

void Tport::FormCreate() {
    loadPortMap();

    // Stored values go through StoredBusAddress, StoredComPort and StoredBaudRate. The defaults
    // are address 0, COM1 and kDefaultBaudRate.
    sourceAddress = rk50::StoredBusAddress(settings_.ReadInteger(kAdresa, QStringLiteral("SA"), 0));
    destinationAddress =
        rk50::StoredBusAddress(settings_.ReadInteger(kAdresa, QStringLiteral("DA"), 0));
    line_.portNumber = rk50::StoredComPort(settings_.ReadInteger(kPort, QStringLiteral("COM"), 1));
    line_.baudRate = rk50::StoredBaudRate(
        settings_.ReadInteger(kPort, QStringLiteral("BAUDRATE"), rk50::kDefaultBaudRate));
    // The rate is kept in both places, so later ApplyLineSettings calls use it.
    line_.lineSettings.baudRate = line_.baudRate;

    SelectIndex(cb_sa, sourceAddress);
    // The link gets the stored addresses here, before any showing.
    rk50::SetSourceAddress(link_, static_cast<std::uint8_t>(sourceAddress));
    SelectIndex(cb_da, destinationAddress);
    rk50::SetDestinationAddress(link_, static_cast<std::uint8_t>(destinationAddress));

    cb_baudrate->clear();
    for (int rate : rk50::kBaudRates)
        cb_baudrate->addItem(QString::number(rate));
    // A stored rate not in kBaudRates leaves the list without a selection, because findText gives
    // -1.
    cb_baudrate->setCurrentIndex(cb_baudrate->findText(QString::number(line_.baudRate)));

    SelectIndex(cb_com, line_.portNumber);
    showDevices();
    FillGridHeaders();
    TakeSettingsSnapshot();
}

// At each showing this refreshes the device list and opens the selected port. It then takes the
// destination from the link rather than the member before taking the snapshot Storno returns to.
void Tport::FormShow() {
    tl_obnovitClick();
    line_.OpenPort(selectedPort());
    destinationAddress = rk50::GetDestinationAddress(link_);
    SelectIndex(cb_da, destinationAddress);
    TakeSettingsSnapshot();
}

// Runs on every close. Port 0 ("no port") is stored as COM1, and the line's number becomes 1 as
// well.
void Tport::FormClose() {
    settings_.WriteInteger(kAdresa, QStringLiteral("SA"), sourceAddress);
    settings_.WriteInteger(kAdresa, QStringLiteral("DA"), destinationAddress);
    settings_.WriteInteger(kPort, QStringLiteral("BAUDRATE"), line_.baudRate);
    if (line_.portNumber == 0)
        line_.portNumber = 1;
    settings_.WriteInteger(kPort, QStringLiteral("COM"), line_.portNumber);
    settings_.flush();
}

// Port 0 leaves whatever port is open as it is. Any other number closes the line and reopens it on
// that number, raising the port error when OpenPort returns 1.
void Tport::cb_comChange() {
    line_.portNumber = cb_com->currentIndex();
    showDevices();
    if (line_.portNumber != 0) {
        line_.ClosePort();
        if (line_.OpenPort(line_.portNumber) == 1)
            line_.RaisePortOpenError();
    }
}

// Returns early for the "no port" entry and for numbers outside the map.
void Tport::cb_zarizeniChange() {
    const int n = cb_com->currentIndex();
    if (n < 1 || n > rk50::PortMap::kPorts)
        return;
    const QString device = cb_zarizeni->currentText().trimmed();
    // Enter after a pick from the list, or the same name again: nothing changes.
    if (device.toStdString() == line_.portMap.deviceFor(n))
        return;
    // An empty field gives the number its own device back.
    settings_.WriteString(kPortMap, QStringLiteral("COM%1").arg(n), device);
    settings_.flush();
    line_.portMap.setDevice(n, device.toStdString());
    cb_comChange();
}

// Rebuilds the device list from the system's serial ports, with each description as a tooltip.
// showDevices then puts the current port's device back in the edit field.
void Tport::tl_obnovitClick() {
    cb_zarizeni->clear();
    for (const rk50::SerialPortInfo& p : rk50::ListSerialPorts()) {
        cb_zarizeni->addItem(QString::fromStdString(p.device));
        cb_zarizeni->setItemData(cb_zarizeni->count() - 1, QString::fromStdString(p.description),
                                 Qt::ToolTipRole);
    }
    showDevices();
}

// The text is one of the kBaudRates entries, and the rate is applied to the line at once.
void Tport::cb_baudrateChange() {
    line_.baudRate = cb_baudrate->currentText().toInt();
    line_.lineSettings.baudRate = line_.baudRate;
    line_.ApplyLineSettings();
}

// The list index is the address.
void Tport::cb_daChange() {
    destinationAddress = cb_da->currentIndex();
    rk50::SetDestinationAddress(link_, static_cast<std::uint8_t>(destinationAddress));
}

void Tport::cb_saChange() {
    sourceAddress = cb_sa->currentIndex();
    rk50::SetSourceAddress(link_, static_cast<std::uint8_t>(sourceAddress));
}

void Tport::TakeSettingsSnapshot() {
    SettingsSnapshot = current();
}

// True when any of the four values differs from the snapshot.
bool Tport::SettingsChanged() const {
    return !(current() == SettingsSnapshot);
}

// When nothing changed, no question is asked. Answering No makes the current values the new
// baseline, and the dialog then closes with them kept.
void Tport::tl_cancelClick() {
    if (!SettingsChanged())
        return;
    const MsgAnswer answer = platform_.messageBox(
        this,
        QStringLiteral("Byly provedeny změny v nastavení.\nOpravdu se chceš vrátit k původnímu "
                       "nastavení?"),
        QStringLiteral("Dotaz"), MsgIcon::Question, MsgButtons::YesNo);
    if (answer != MsgAnswer::Yes) {
        TakeSettingsSnapshot();
        return;
    }
    // Each value is restored only when it differs, through the same handlers the user's picks run,
    // so the line is reopened or reconfigured as needed.
    const Settings snapshot = SettingsSnapshot;
    if (line_.portNumber != snapshot.portNumber) {
        // Example: a snapshot port inside the list is selected and reopened. A stored number past
        // the list's end clears the selection and closes the line, but keeps that number.
        if (snapshot.portNumber >= 0 && snapshot.portNumber < cb_com->count()) {
            cb_com->setCurrentIndex(snapshot.portNumber);
            cb_comChange();
        } else {
            // A port the list does not offer (it came from the store): nothing to reopen.
            cb_com->setCurrentIndex(-1);
            line_.ClosePort();
            line_.portNumber = snapshot.portNumber;
        }
    }
    if (line_.baudRate != snapshot.baudRate) {
        // Example: a snapshot rate found in the list is selected and applied through
        // cb_baudrateChange; one not found leaves index -1.
        const int index = cb_baudrate->findText(QString::number(snapshot.baudRate));
        cb_baudrate->setCurrentIndex(index);
        if (index >= 0) {
            cb_baudrateChange();
        } else {
            // A stored rate outside the list is applied as it is.
            line_.baudRate = snapshot.baudRate;
            line_.lineSettings.baudRate = snapshot.baudRate;
            line_.ApplyLineSettings();
        }
    }
    // The list, the member and the link are set together, as cb_daChange would do.
    if (destinationAddress != snapshot.destinationAddress) {
        SelectIndex(cb_da, snapshot.destinationAddress);
        destinationAddress = snapshot.destinationAddress;
        rk50::SetDestinationAddress(link_, static_cast<std::uint8_t>(destinationAddress));
    }
    if (sourceAddress != snapshot.sourceAddress) {
        SelectIndex(cb_sa, snapshot.sourceAddress);
        sourceAddress = snapshot.sourceAddress;
        rk50::SetSourceAddress(link_, static_cast<std::uint8_t>(sourceAddress));
    }
}

// ---- Showing and closing -------------------------------------------------------------------

void Tport::showEvent(QShowEvent* event) {
    // Spontaneous shows come from the window system, such as restoring a minimised window. Only
    // the program's own show runs FormShow.
    QDialog::showEvent(event);
    if (!event->spontaneous())
        guarded([this] { FormShow(); });
}

// OK, Storno, the close box and Escape all end here. The scan is stopped first, so its controls
// come back and the timer cannot fire after closing.
void Tport::done(int result) {
    // The scan belongs to the open dialog: it ends with it, whichever way it closes.
    if (scanning())
        tl_prerusitClick();
    guarded([this] { FormClose(); });
    QDialog::done(result);
}

void Tport::reject() {
    // The close box: like "OK", without the revert question.
    done(QDialog::Rejected);
}

// Escape with modifiers goes to QDialog's own handling.
void Tport::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Escape is the "Storno" button, and does nothing while that button is disabled.
        if (tl_cancel->isEnabled())
            tl_cancel->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- Address scan --------------------------------------------------------------------------

void Tport::FillGridHeaders() {
    // Example: column 11 gets "xA" and row 3 gets "2x"; address 0x2A (42) sits at row 3, column
    // 11.
    for (int c = 1; c <= kGridColumns; ++c)
        str_tab->item(0, c)->setText(QStringLiteral("x") + HexDigit(c - 1));
    for (int r = 1; r < str_tab->rowCount(); ++r)
        str_tab->item(r, 0)->setText(HexDigit(r - 1) + QStringLiteral("x"));
    str_tab->item(0, 0)->setText(QString());
}

// Takes column before row, unlike item(row, col), and gives an empty text for a missing item.
QString Tport::cell(int col, int row) const {
    const QTableWidgetItem* item = str_tab->item(row, col);
    return item ? item->text() : QString();
}

// Example: address 17 reads cell(2, 2).
QString Tport::cellOf(int address) const {
    return cell(address % kGridColumns + 1, address / kGridColumns + 1);
}

void Tport::setCell(int address, const QString& text) {
    str_tab->item(address / kGridColumns + 1, address % kGridColumns + 1)->setText(text);
}

bool Tport::scanning() const {
    return Timer1->isActive();
}

// During a scan only Přerušit works. Afterwards cb_zarizeni again follows whether a real port is
// chosen.
void Tport::setScanControls(bool scanning) {
    tl_prerusit->setEnabled(scanning);
    for (QWidget* control : std::initializer_list<QWidget*>{tl_ok, tl_cancel, cb_sa, cb_da, cb_com,
                                                            cb_baudrate, cb_zarizeni, tl_obnovit})
        control->setEnabled(!scanning);
    if (!scanning)
        cb_zarizeni->setEnabled(cb_com->currentIndex() >= 1);
}

// All cells are blanked and the scan starts at address 0; the first tick comes one 100 ms interval
// later.
void Tport::tl_najitClick() {
    setScanControls(true);
    for (int a = 0; a < kAddresses; ++a)
        setCell(a, QStringLiteral(" "));
    scanAddress = 0;
    Timer1->start();
}

void Tport::Timer1Timer() {
    // inTick_ keeps a tick from starting while another is still running. An address outside
    // 0..kAddresses-1 means no scan is due.
    if (inTick_ || scanAddress < 0 || scanAddress >= kAddresses)
        return;
    inTick_ = true;
    // The Restore guard puts the user's destination back and clears inTick_ even when
    // RequestStatus throws.
    const std::uint8_t saved = rk50::GetDestinationAddress(link_);
    // Between ticks the header always holds the user's device address.
    struct Restore {
        Tport& self;
        std::uint8_t address;
        ~Restore() {
            rk50::SetDestinationAddress(self.link_, address);
            self.inTick_ = false;
        }
    } restore{*this, saved};

    // A '*' means the address did not answer. The next tick blanks it, so only the latest miss
    // shows and answering addresses keep their number.
    if (scanAddress > 0 && cellOf(scanAddress - 1) == QLatin1String("*"))
        setCell(scanAddress - 1, QStringLiteral(" "));
    // Moves the highlight to the address being asked.
    str_tab->setCurrentCell(scanAddress / kGridColumns + 1, scanAddress % kGridColumns + 1);
    rk50::SetDestinationAddress(link_, static_cast<std::uint8_t>(scanAddress));
    setCell(scanAddress,
            rk50::RequestStatus(link_) ? QString::number(scanAddress) : QStringLiteral("*"));
    ++scanAddress;
    // After the last address the timer stops, the controls come back and the stations found are
    // stored. A scan stopped with Přerušit stores nothing.
    if (scanAddress >= kAddresses) {
        Timer1->stop();
        setScanControls(false);
        storeFoundStations();
    }
}

void Tport::storeFoundStations() {
    // The line overview reads the stations the last whole scan found.
    std::vector<std::uint8_t> found;
    // An address counts as found when its cell shows its own number, e.g. cell 5 reads "5".
    for (int a = 0; a < kAddresses; ++a)
        if (cellOf(a) == QString::number(a))
            found.push_back(static_cast<std::uint8_t>(a));
    // The found addresses are stored in section PREHLED, key STANICE, in the text form
    // FormatStationList gives.
    settings_.WriteString(QStringLiteral("PREHLED"), QStringLiteral("STANICE"),
                          QString::fromStdString(rk50::FormatStationList(found)));
    settings_.flush();
}

// scanAddress is left where it stopped, and the next Najít starts again from 0.
void Tport::tl_prerusitClick() {
    Timer1->stop();
    setScanControls(false);
}

} // namespace rk50gui
