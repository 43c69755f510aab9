/*
 * Shows the configured line stations in a table, four rows per station (one per circuit), and
 * polls them one by one from a timer while the window is visible. The station list is read from
 * settings, parsed and handed to poller_; buildRows makes the cells, showStation fills one
 * station's rows from its reading, and markMainStation bolds the station the link currently
 * addresses. Timer1Timer gives way to the main window: it skips while the line is held, waits for
 * the main window's poll in each second, leaves the main station to TakeMainPoll, and opens and
 * closes the port around each single read. At most one round over all stations starts per clock
 * second.
 */
#include "overview/line_overview_window.h"

#include "buslink/frame.h"
#include "buslink/serial_line.h"
#include "buslink/traffic.h"
#include "platform/platform.h"
#include "platform/qt_platform.h"
#include "settings/settings_store.h"
#include "text/numfmt.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace rk50gui {

namespace {

// Rows per station: station i, circuit k sits in row i*kCircuits + k, so row / kCircuits gives the
// station index back.
constexpr int kCircuits = 4;
// Background of a station in error; rowInError compares against this exact colour.
const QColor kErrorRow(0xFF, 0xC8, 0xC8);
const QColor kLime(0x00, 0xFF, 0x00);
const QColor kSilver(0xC0, 0xC0, 0xC0);

// Column indices follow the order of the header labels set in the constructor.
enum Column { Station, Circuit, Measured, Setpoint, Output, Relay, State, LastGood, Good, Failed };

QString U(const char* text) {
    return QString::fromUtf8(text);
}

} // namespace

// Section and key under which the station list is stored as the text FormatStationList produces.
QString LineOverviewWindow::SettingsSection() {
    return QStringLiteral("PREHLED");
}

QString LineOverviewWindow::SettingsKey() {
    return QStringLiteral("STANICE");
}

LineOverviewWindow::LineOverviewWindow(Platform& platform, rk50::Link& link,
                                       SettingsStore& settings, LineAccess access, QWidget* parent)
    : QWidget(parent, Qt::Window), platform_(platform), link_(link), line_(link.line),
      settings_(settings), access_(std::move(access)) {
    setObjectName(QStringLiteral("prehled"));
    setWindowTitle(QStringLiteral("Přehled linky"));

    // Starts with no rows; buildRows sets the count from the poller's readings.
    str_stanice = new QTableWidget(0, kColumns, this);
    str_stanice->setObjectName(QStringLiteral("str_stanice"));
    str_stanice->setHorizontalHeaderLabels(
        {QStringLiteral("Stanice"), QStringLiteral("Okruh"), QStringLiteral("Naměřená"),
         QStringLiteral("Žádaná"), QStringLiteral("Akční zásah"), QStringLiteral("Relé"),
         QStringLiteral("Stav"), QStringLiteral("Poslední odpověď"), QStringLiteral("Dobře"),
         QStringLiteral("Chybně")});
    str_stanice->verticalHeader()->hide();
    str_stanice->setEditTriggers(QAbstractItemView::NoEditTriggers);
    str_stanice->setSelectionBehavior(QAbstractItemView::SelectRows);
    str_stanice->setSelectionMode(QAbstractItemView::SingleSelection);
    str_stanice->setWordWrap(false);
    str_stanice->verticalHeader()->setDefaultSectionSize(str_stanice->fontMetrics().height() + 6);
    str_stanice->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Every column fits its contents except State, which takes the remaining width.
    str_stanice->horizontalHeader()->setSectionResizeMode(State, QHeaderView::Stretch);
    str_stanice->setToolTip(QStringLiteral("Dvojklik: stanice hlavního okna"));

    auto* address = new QLabel(QStringLiteral("Adresa:"), this);
    ed_adresa = new QLineEdit(this);
    ed_adresa->setObjectName(QStringLiteral("ed_adresa"));
    // Three digits are enough for the highest address, 127.
    ed_adresa->setMaxLength(3);
    ed_adresa->setFixedWidth(ed_adresa->fontMetrics().horizontalAdvance(QStringLiteral("0000")) +
                             12);
    tl_pridat = new QPushButton(QStringLiteral("Přidat"), this);
    tl_pridat->setObjectName(QStringLiteral("tl_pridat"));
    tl_odebrat = new QPushButton(QStringLiteral("Odebrat"), this);
    tl_odebrat->setObjectName(QStringLiteral("tl_odebrat"));
    lb_stav = new QLabel(this);
    lb_stav->setObjectName(QStringLiteral("lb_stav"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(address);
    buttons->addWidget(ed_adresa);
    buttons->addWidget(tl_pridat);
    buttons->addWidget(tl_odebrat);
    buttons->addSpacing(12);
    buttons->addWidget(lb_stav, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(str_stanice, 1);
    layout->addLayout(buttons);
    resize(940, 480);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kTickMs);
    // The timer runs only between showEvent and hideEvent, so a hidden window never polls.
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(tl_pridat, &QPushButton::clicked, this, [this] { tl_pridatClick(); });
    connect(ed_adresa, &QLineEdit::returnPressed, this, [this] { tl_pridatClick(); });
    connect(tl_odebrat, &QPushButton::clicked, this, [this] { tl_odebratClick(); });
    connect(str_stanice, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { str_staniceDblClick(row); });

    // Loaded here so the table is filled before the first show.
    LoadStations();
}

LineOverviewWindow::~LineOverviewWindow() = default;

// Reloads the list each time, because settings may have changed; FitOnScreen runs only for a
// hidden window so an open one is not moved.
void LineOverviewWindow::Open() {
    LoadStations();
    if (!isVisible())
        FitOnScreen(*this);
    show();
    raise();
    activateWindow();
}

void LineOverviewWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Timer1->start();
}

void LineOverviewWindow::hideEvent(QHideEvent* event) {
    // Nobody watches: the line is left to the main window.
    Timer1->stop();
    QWidget::hideEvent(event);
}

void LineOverviewWindow::LoadStations() {
    const QString stored = settings_.ReadString(SettingsSection(), SettingsKey(), QString());
    // A hand-edited list that does not read keeps none of it.
    const auto list = rk50::ParseStationList(stored.toStdString());
    // A parse failure gives an empty list, not a partial one.
    setStations(list ? *list : std::vector<std::uint8_t>{});
}

void LineOverviewWindow::setStations(const std::vector<std::uint8_t>& stations) {
    // Same list with its rows already built: keep the readings and the table as they are. This is
    // also what happens when an address already in the list is added again.
    if (stations == poller_.stations() && str_stanice->rowCount() == int(stations.size()) * 4)
        return;
    poller_.setStations(stations);
    // A new list starts its round with the next second.
    roundLeft_ = 0;
    buildRows();
}

void LineOverviewWindow::storeStations() {
    settings_.WriteString(SettingsSection(), SettingsKey(),
                          QString::fromStdString(rk50::FormatStationList(poller_.stations())));
    settings_.flush();
}

// setRowCount keeps existing items, so only new rows get fresh items.
void LineOverviewWindow::buildRows() {
    const auto& readings = poller_.readings();
    str_stanice->setRowCount(static_cast<int>(readings.size()) * kCircuits);
    for (int row = 0; row < str_stanice->rowCount(); ++row)
        for (int col = 0; col < kColumns; ++col)
            if (!str_stanice->item(row, col)) {
                auto* item = new QTableWidgetItem;
                item->setTextAlignment(col == State ? (Qt::AlignLeft | Qt::AlignVCenter)
                                                    : (Qt::AlignRight | Qt::AlignVCenter));
                str_stanice->setItem(row, col, item);
            }
    // Forces markMainStation to redo the bold fonts, since rows may now hold other stations.
    shownMainStation_ = -1;
    for (std::size_t i = 0; i < readings.size(); ++i)
        showStation(i);
    markMainStation();
}

void LineOverviewWindow::showStation(std::size_t index) {
    const rk50::StationReading& r = poller_.readings()[index];
    const char separator = platform_.decimalSeparator().toLatin1();
    const bool error = r.state == rk50::StationState::Error ||
                       r.state == rk50::StationState::NotAnswering ||
                       r.state == rk50::StationState::BadChecksum;
    QString state = U(rk50::StationStateText(r.state));
    // The verdict detail is added on error, or while reads keep failing after at least one read;
    // the ": " appears only when there is a state text to join.
    if (error || (r.failuresInRow > 0 && r.good + r.failed > 0))
        state += (state.isEmpty() ? QString() : QStringLiteral(": ")) +
                 QString::fromStdString(rk50::VerdictDetail(r.last));
    QString lastGood;
    // lastGoodMs stays empty until a first good read, leaving the cell blank.
    if (r.lastGoodMs)
        lastGood = platform_.longTime(QDateTime::fromMSecsSinceEpoch(*r.lastGoodMs).time());
    for (int k = 0; k < kCircuits; ++k) {
        const int row = static_cast<int>(index) * kCircuits + k;
        const rk50::CircuitMeasurement& m = r.values[static_cast<std::size_t>(k)];
        // As the main window: the last values stay for six failed reads, the seventh shows 0.
        const bool values = r.haveValues && !error;
        const auto set = [&](int col, const QString& text) {
            str_stanice->item(row, col)->setText(text);
        };
        set(Station, k == 0 ? QString::number(r.address) : QString());
        set(Circuit, QString::number(k + 1));
        set(Measured, values
                          ? QString::fromStdString(rk50::FormatMeasured(m.measuredValue, separator))
                          : QStringLiteral("0"));
        set(Setpoint, values ? QString::fromStdString(rk50::FormatMeasured(m.setpoint, separator))
                             : QStringLiteral("0"));
        set(Output, QString::number(values ? m.outputPercent : 0) + QStringLiteral(" %"));
        set(Relay,
            values ? (m.relayOn ? QStringLiteral("zap") : QStringLiteral("vyp")) : QString());
        set(State, k == 0 ? state : QString());
        set(LastGood, k == 0 ? lastGood : QString());
        set(Good, k == 0 ? QString::number(r.good) : QString());
        set(Failed, k == 0 ? QString::number(r.failed) : QString());
        // Every cell gets its background set, so a recovered station loses the error colour; the
        // relay cell is lime or silver whenever there are values.
        for (int col = 0; col < kColumns; ++col) {
            QTableWidgetItem* item = str_stanice->item(row, col);
            if (col == Relay && values)
                item->setBackground(m.relayOn ? kLime : kSilver);
            else
                item->setBackground(error ? QBrush(kErrorRow) : QBrush());
        }
    }
}

void LineOverviewWindow::markMainStation() {
    const int main = rk50::GetDestinationAddress(link_);
    // shownMainStation_ caches the last bolded address, so the loop runs only when the destination
    // changes.
    if (main == shownMainStation_)
        return;
    shownMainStation_ = main;
    const auto& readings = poller_.readings();
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const bool isMain = readings[i].address == main;
        for (int k = 0; k < kCircuits; ++k)
            for (int col = 0; col < kColumns; ++col) {
                QTableWidgetItem* item =
                    str_stanice->item(static_cast<int>(i) * kCircuits + k, col);
                QFont font = item->font();
                font.setBold(isMain);
                item->setFont(font);
            }
    }
}

void LineOverviewWindow::Timer1Timer() {
    // A tick that arrives while another is still running, or while hidden, does nothing.
    if (inTick_ || !isVisible())
        return;
    // Bolding follows the main station even when no read happens this tick.
    markMainStation();
    if (poller_.readings().empty() || (access_.lineHeld && access_.lineHeld()))
        return;
    const QDateTime now = platform_.now();
    const bool measuring = access_.measuring && access_.measuring();
    // This second's poll of the main window's station goes first.
    if (measuring && now.time().second() != access_.lastPollSecond())
        return;
    // A new round starts only in a later second than the last one: roundLeft_ is set to the number
    // of stations.
    if (roundLeft_ == 0) {
        if (now.toSecsSinceEpoch() == roundSecond_)
            return;
        roundSecond_ = now.toSecsSinceEpoch();
        roundLeft_ = poller_.readings().size();
    }
    // The main poll reads the main station; its values come from there (TakeMainPoll).
    if (measuring && poller_.nextStation() == rk50::GetDestinationAddress(link_)) {
        poller_.skipNext();
        if (--roundLeft_ == 0) {
            roundSecond_ = now.toSecsSinceEpoch();
            return;
        }
    }
    if (measuring) {
        // A read starts only when it ends before the next second does, so the poll keeps its
        // time.
        const std::int64_t leftUs = (1000 - now.time().msec()) * std::int64_t{1000};
        if (poller_.budgetUs(line_.baudRate) > leftUs)
            return;
    }
    // 0 means no port chosen, which is also the value when there is no selectedPort callback.
    const int port = access_.selectedPort ? access_.selectedPort() : 0;
    if (port == 0) {
        lb_stav->setText(QStringLiteral("Není zvolen port (Nástroje › Komunikace)."));
        return;
    }
    inTick_ = true;
    // Clears inTick_ on every way out of the tick, exceptions included.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{inTick_};
    try {
        // Failures from opening the port end the tick with their text in lb_stav.
        if (line_.OpenPort(port) == 1)
            line_.RaisePortOpenError();
    } catch (const rk50::PortError& e) {
        lb_stav->setText(QString::fromUtf8(e.what()));
        return;
    }
    // Taken before readNext so showStation and the status line name the station just read.
    const std::size_t index = poller_.nextIndex();
    const int station = *poller_.nextStation();
    // Counted before the read, so a read that throws still uses up its place in the round.
    --roundLeft_;
    try {
        poller_.readNext(link_, platform_.busClock(), platform_.now().toMSecsSinceEpoch());
    } catch (const rk50::PortError& e) {
        // After a failed read the port is closed and the station's rows keep their old content.
        line_.ClosePort();
        lb_stav->setText(QString::fromUtf8(e.what()));
        return;
    }
    line_.ClosePort();
    // A round that ran into the next second lets the following one start a second later: no
    // station is read twice in one second.
    if (roundLeft_ == 0)
        roundSecond_ = platform_.now().toSecsSinceEpoch();
    showStation(index);
    lb_stav->setText(QStringLiteral("Poslední čtení: stanice %1").arg(station));
}

// The main window's own poll of the main station counts as that station's reading; when the
// station is not in the list the call does nothing.
void LineOverviewWindow::TakeMainPoll(bool accepted) {
    const std::uint8_t main = rk50::GetDestinationAddress(link_);
    const auto& readings = poller_.readings();
    for (std::size_t i = 0; i < readings.size(); ++i)
        if (readings[i].address == main) {
            poller_.takeReading(main, accepted, link_, platform_.now().toMSecsSinceEpoch());
            showStation(i);
            return;
        }
}

void LineOverviewWindow::tl_pridatClick() {
    const std::optional<long long> address =
        rk50::ParseDecimalInteger(ed_adresa->text().trimmed().toStdString());
    // Anything that does not parse as a decimal integer in 0..kHighestStation is rejected and the
    // field emptied.
    if (!address || *address < 0 || *address > rk50::kHighestStation) {
        platform_.messageBox(this, QStringLiteral("Adresa stanice musí být číslo 0 až 127."),
                             QStringLiteral("CHYBA"), MsgIcon::Warning);
        ed_adresa->clear();
        ed_adresa->setFocus();
        return;
    }
    std::vector<std::uint8_t> stations = poller_.stations();
    stations.push_back(static_cast<std::uint8_t>(*address));
    // The list stays sorted and free of duplicates.
    std::sort(stations.begin(), stations.end());
    stations.erase(std::unique(stations.begin(), stations.end()), stations.end());
    setStations(stations);
    storeStations();
    ed_adresa->clear();
}

void LineOverviewWindow::tl_odebratClick() {
    const int row = str_stanice->currentRow();
    // A row past the last station, or no selection, is ignored.
    if (row < 0 || row / kCircuits >= static_cast<int>(poller_.readings().size()))
        return;
    std::vector<std::uint8_t> stations = poller_.stations();
    // The row's station index is applied to stations(), matching the order of the readings the
    // rows were built from.
    stations.erase(stations.begin() + row / kCircuits);
    setStations(stations);
    storeStations();
}

void LineOverviewWindow::str_staniceDblClick(int row) {
    if (row < 0 || row / kCircuits >= static_cast<int>(poller_.readings().size()))
        return;
    const std::uint8_t station =
        poller_.readings()[static_cast<std::size_t>(row / kCircuits)].address;
    if (access_.chooseStation)
        access_.chooseStation(station);
    // Updates the bold row right away instead of waiting for the next tick.
    markMainStation();
}

// Reads back a cell's text; a missing item gives an empty string.
QString LineOverviewWindow::cell(int row, int col) const {
    const QTableWidgetItem* item = str_stanice->item(row, col);
    return item ? item->text() : QString();
}

bool LineOverviewWindow::rowInError(int row) const {
    const QTableWidgetItem* item = str_stanice->item(row, Station);
    // Every cell of an error row gets kErrorRow, so the Station cell tells for each of the four
    // rows.
    return item && item->background().color() == kErrorRow;
}

bool LineOverviewWindow::rowIsMainStation(int row) const {
    const QTableWidgetItem* item = str_stanice->item(row, Station);
    // markMainStation bolds every cell of the main station, so the Station cell is enough.
    return item && item->font().bold();
}

} // namespace rk50gui
