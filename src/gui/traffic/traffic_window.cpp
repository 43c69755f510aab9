/*
 * Shows the link's traffic log in a table that fills its rows only when the view asks for them,
 * with a second table of per-station figures below it. TrafficWindow owns the log and adds it to
 * the link's observers only while the window is shown. A QTimer ticking every kRepaintMs calls
 * Timer1Timer, which brings TrafficModel in line with the log, follows the newest rows, and
 * refreshes the count label and the station table. Pause, clear, save and the password switch act
 * on the same log. Saving writes the text of TrafficReport through LogFileBytes and
 * ReplaceUserFile.
 */
#include "traffic/traffic_window.h"

#include "buslink/link.h"
#include "platform/handler_guard.h"
#include "platform/platform.h"
#include "platform/qt_platform.h"
#include "system/logfile.h"
#include "system/user_file.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QCheckBox>
#include <QColor>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace rk50gui {

namespace {

// Converts a std::string from the rk50 library, read as UTF-8, for every cell, title and station
// number shown here.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

// The rows of the log, formatted only when the view asks for them: the visible ones.
class TrafficModel final : public QAbstractTableModel {
public:
    // Holds the log and the platform by reference, so both must outlive the model. The titles are
    // read once here and fix columnCount for the model's life.
    TrafficModel(rk50::TrafficLog& log, Platform& platform, QObject* parent)
        : QAbstractTableModel(parent), log_(log), platform_(platform),
          fixedFont_(QFontDatabase::systemFont(QFontDatabase::FixedFont)),
          rejected_(QColor(0xB0, 0x00, 0x00)) {
        for (const std::string& t : rk50::RowTitles())
            titles_ << Q(t);
    }

    // The model is flat: only the invisible root has rows. The count is rows_, the number sync()
    // last handed to the view, not log_.size().
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(titles_.size());
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < titles_.size())
            return titles_[section];
        return {};
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // The log may have changed since the last sync, so a row is refused if it lies past rows_
        // or past what the log holds now.
        if (!index.isValid() || index.row() >= rows_ ||
            static_cast<std::size_t>(index.row()) >= log_.size())
            return {};
        const std::size_t i = static_cast<std::size_t>(index.row());
        const rk50::TrafficEntry& e = log_.at(i);
        if (role == Qt::ForegroundRole) {
            // Only a reply whose verdict is not Accepted gets the dark red brush. Requests and
            // accepted replies keep the view's colour.
            if (!e.request && e.result.verdict != rk50::ReplyVerdict::Accepted)
                return rejected_;
            return {};
        }
        // Column 2 holds the bytes. A fixed-width font keeps them lined up from row to row.
        if (role == Qt::FontRole && index.column() == 2)
            return fixedFont_;
        // The tooltip carries the same text as the cell, so a value cut off by the column width
        // can still be read.
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        // The view asks column by column: one formatting per row.
        if (!cacheValid_ || cachedSeq_ != e.seq) {
            // The cache is keyed by the entry's seq rather than by the row, because a row keeps
            // its position while the ring under it moves. The decimal separator and the password
            // switch are read at the moment of formatting.
            cached_ = rk50::FormatTrafficRow(log_, i, platform_.decimalSeparator().toLatin1(),
                                             showPasswords_);
            cachedSeq_ = e.seq;
            cacheValid_ = true;
        }
        switch (index.column()) {
        case 0:
            return Q(cached_.time);
        case 1:
            return Q(cached_.direction);
        case 2:
            return Q(cached_.bytes);
        case 3:
            return Q(cached_.meaning);
        case 4:
            return Q(cached_.verdict);
        case 5:
            return Q(cached_.response);
        default:
            return {};
        }
    }
    // Brings the view's rows in line with the log. Rows are positions in the ring, so when
    // the ring drops its oldest telegrams the rows keep their places and only their contents
    // move: the view repaints what it shows and never measures 100,000 rows again. Only a
    // clear replaces everything.
    void setShowPasswords(bool show) {
        // Formatting depends on this switch. So the cached row is dropped, and every row the view
        // knows is repainted with the new setting.
        showPasswords_ = show;
        cacheValid_ = false;
        if (rows_ > 0)
            emit dataChanged(index(0, 0), index(rows_ - 1, columnCount({}) - 1));
    }
    // Worked example: before the ring is full, going from 10 held telegrams to 15 inserts rows 10
    // to 14 and leaves firstSeq_ as it was. Once the ring is full, 5 new telegrams keep held at
    // the maximum and raise first by 5, so nothing is inserted and only a repaint is sent. The
    // cached row is dropped so the next paint formats from the log as it is now.
    void sync() {
        cacheValid_ = false;
        const int held = static_cast<int>(log_.size());
        // This is the seq of the oldest held entry. With nothing held, the recorded count takes
        // its place, so an emptied log still compares against firstSeq_.
        const std::uint64_t first = held > 0 ? log_.at(0).seq : log_.recorded();
        // If the first number goes back, or the recorded count falls, the held entries cannot
        // continue the rows the view already has. The model is then reset in one step.
        if (first < firstSeq_ || log_.recorded() < recorded_) {
            beginResetModel();
            rows_ = held;
            firstSeq_ = first;
            recorded_ = log_.recorded();
            endResetModel();
            return;
        }
        // This must be compared before firstSeq_ is overwritten further down.
        const bool shifted = first != firstSeq_;
        if (held > rows_) {
            beginInsertRows({}, rows_, held - 1);
            rows_ = held;
            endInsertRows();
        } else if (held < rows_) {
            beginRemoveRows({}, held, rows_ - 1);
            rows_ = held;
            endRemoveRows();
        }
        if (shifted && rows_ > 0)
            emit dataChanged(index(0, 0), index(rows_ - 1, columnCount({}) - 1));
        firstSeq_ = first;
        recorded_ = log_.recorded();
    }

private:
    rk50::TrafficLog& log_;
    Platform& platform_;
    QStringList titles_;
    const QFont fixedFont_;
    const QBrush rejected_;
    int rows_ = 0;               // rows the view knows
    std::uint64_t firstSeq_ = 0; // the log's number of the first of them
    std::uint64_t recorded_ = 0; // the log's count when they were taken
    mutable rk50::TrafficRow cached_;
    mutable std::uint64_t cachedSeq_ = 0;
    mutable bool cacheValid_ = false;
    bool showPasswords_ = false;
};

// The log runs on the platform's bus clock and keeps at most maxTelegrams. It is not attached to
// the link here; that happens only in showEvent.
TrafficWindow::TrafficWindow(Platform& platform, rk50::Link& link, QWidget* parent,
                             std::size_t maxTelegrams)
    : QWidget(parent, Qt::Window), platform_(platform), link_(link),
      log_(platform.busClock(), maxTelegrams) {
    setObjectName(QStringLiteral("provoz"));
    setWindowTitle(QStringLiteral("Provoz na lince"));
    resize(1040, 600);

    tl_pauza = new QPushButton(QStringLiteral("&Pozastavit"), this);
    tl_pauza->setObjectName(QStringLiteral("tl_pauza"));
    tl_pauza->setCheckable(true);
    tl_vymazat = new QPushButton(QStringLiteral("&Vymazat"), this);
    tl_vymazat->setObjectName(QStringLiteral("tl_vymazat"));
    tl_ulozit = new QPushButton(QStringLiteral("&Uložit..."), this);
    tl_ulozit->setObjectName(QStringLiteral("tl_ulozit"));
    // Passwords stay hidden, on screen and in the saved text, unless the user asks.
    cb_hesla = new QCheckBox(QStringLiteral("Zobrazit &hesla"), this);
    cb_hesla->setObjectName(QStringLiteral("cb_hesla"));
    lb_pocet = new QLabel(this);
    lb_pocet->setObjectName(QStringLiteral("lb_pocet"));

    // The model reads log_ and platform_, both members that are fully constructed before this body
    // runs.
    model_ = new TrafficModel(log_, platform_, this);
    Grid_provoz = new QTableView(this);
    Grid_provoz->setObjectName(QStringLiteral("Grid_provoz"));
    Grid_provoz->setModel(model_);
    Grid_provoz->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid_provoz->setWordWrap(false);
    // Fixed row heights keep a view of 100,000 rows as cheap as one of ten.
    Grid_provoz->verticalHeader()->hide();
    Grid_provoz->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Grid_provoz->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    Grid_provoz->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    Grid_provoz->horizontalHeader()->setStretchLastSection(true);
    // These are starting widths for the first five columns only. The last column takes the
    // remaining space through setStretchLastSection.
    const int widths[] = {66, 38, 250, 370, 180};
    for (int c = 0; c < 5; ++c)
        Grid_provoz->setColumnWidth(c, widths[c]);

    str_stanice = new QTableWidget(this);
    str_stanice->setObjectName(QStringLiteral("str_stanice"));
    QStringList titles;
    for (const std::string& t : rk50::StatsTitles())
        titles << Q(t);
    str_stanice->setColumnCount(static_cast<int>(titles.size()));
    str_stanice->setHorizontalHeaderLabels(titles);
    str_stanice->verticalHeader()->hide();
    str_stanice->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Widths fitted to the titles once: fitting them to the contents at every tick would
    // measure every cell again each time one changes. The window's width fits them all.
    str_stanice->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    str_stanice->resizeColumnsToContents();
    str_stanice->horizontalHeader()->setStretchLastSection(true);
    str_stanice->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    str_stanice->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(tl_pauza);
    buttons->addWidget(tl_vymazat);
    buttons->addWidget(tl_ulozit);
    buttons->addWidget(cb_hesla);
    buttons->addStretch(1);
    buttons->addWidget(lb_pocet);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(Grid_provoz);
    split->addWidget(str_stanice);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(split, 1);
    // Every column of the station table shows at the default size, without scrolling.
    const QMargins margins = layout->contentsMargins();
    const int tableWidth =
        str_stanice->horizontalHeader()->length() + 2 * str_stanice->frameWidth() +
        style()->pixelMetric(QStyle::PM_ScrollBarExtent) + margins.left() + margins.right();
    // The window is never narrower than 1040 px. It is wider only when the station table needs
    // more room.
    resize(std::max(1040, tableWidth), 600);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kRepaintMs);
    // Each member handler is wrapped in a lambda that runs it through RunHandler with the
    // platform. Timer ticks, clicks and the toggle all take this same route.
    const auto handle = [this](void (TrafficWindow::*handler)()) {
        return [this, handler] { RunHandler(platform_, this, [&] { (this->*handler)(); }); };
    };
    connect(Timer1, &QTimer::timeout, this, handle(&TrafficWindow::Timer1Timer));
    connect(tl_pauza, &QPushButton::clicked, this, handle(&TrafficWindow::tl_pauzaClick));
    connect(tl_vymazat, &QPushButton::clicked, this, handle(&TrafficWindow::tl_vymazatClick));
    connect(tl_ulozit, &QPushButton::clicked, this, handle(&TrafficWindow::tl_ulozitClick));
    connect(cb_hesla, &QCheckBox::toggled, this, handle(&TrafficWindow::cb_heslaClick));
    // With repaints_ still 0, this first call always passes the early return in Timer1Timer. The
    // count label and the station table are therefore filled before the window is first shown.
    Timer1Timer();
}

TrafficWindow::~TrafficWindow() {
    // Takes log_ out of the link's observers before the member is destroyed, whether or not the
    // window was ever shown.
    detach();
}

void TrafficWindow::Open() {
    // The window is fitted only when it is not already visible, so an open window stays where the
    // user put it.
    if (!isVisible())
        FitOnScreen(*this);
    show();
    raise();
    activateWindow();
}

void TrafficWindow::detach() {
    link_.observers.remove(log_);
}

void TrafficWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Times count from the first showing, not from the program's start.
    if (log_.recorded() == 0)
        log_.clear();
    // Each showing adds log_ to the link's observers and starts the timer, and hideEvent undoes
    // both. Nothing is recorded while the window is hidden.
    link_.observers.add(log_);
    Timer1->start();
    // Ticks at once, so the view does not wait the first 250 ms for the timer.
    Timer1Timer();
}

void TrafficWindow::hideEvent(QHideEvent* event) {
    // Recording and repainting stop while the window is hidden. The log keeps what it holds, so a
    // later showing continues from there.
    detach();
    Timer1->stop();
    QWidget::hideEvent(event);
}

void TrafficWindow::tl_pauzaClick() {
    // The label follows log_.paused() after the call, not the button's checked state.
    log_.setPaused(tl_pauza->isChecked());
    tl_pauza->setText(log_.paused() ? QStringLiteral("&Pokračovat")
                                    : QStringLiteral("&Pozastavit"));
}

void TrafficWindow::tl_vymazatClick() {
    // Ticks at once, so the emptied log shows without waiting for the timer. The next sync
    // compares against the emptied log.
    log_.clear();
    Timer1Timer();
}

void TrafficWindow::tl_ulozitClick() {
    SaveDialogRequest request;
    request.title = QStringLiteral("Uložit provoz na lince");
    request.defaultSuffix = QStringLiteral("TXT");
    request.filterName = QStringLiteral("Textový soubor [*.txt]");
    request.filterPattern = QStringLiteral("*.txt");
    request.fileName = QStringLiteral("provoz.txt");
    request.folderKey = QStringLiteral("PROVOZ");
    // A cancelled dialog gives no path, and nothing is written.
    const std::optional<QString> path = platform_.askSaveFile(this, request);
    if (!path)
        return;
    const QDateTime now = platform_.now();
    // The stamp uses the platform's short date and long time, and goes into the report as its save
    // time.
    const QString savedAt =
        platform_.shortDate(now.date()) + QLatin1Char(' ') + platform_.longTime(now.time());
    // The report covers the whole log, with the same decimal separator as the screen. Passwords
    // follow the check box as it stands at the moment of saving.
    const std::string text = rk50::TrafficReport(log_, platform_.decimalSeparator().toLatin1(),
                                                 savedAt.toStdString(), cb_hesla->isChecked());
    const std::string bytes = rk50::LogFileBytes(text);
    // Any fault other than None is shown with the path and the fault's text; a successful save
    // shows nothing.
    if (const rk50::UserFileFault fault = rk50::ReplaceUserFile(path->toStdString(), bytes);
        fault != rk50::UserFileFault::None) {
        platform_.messageBox(this,
                             QStringLiteral("Soubor ") + *path + QStringLiteral(" nelze zapsat (") +
                                 QString::fromUtf8(rk50::UserFileFaultText(fault)) +
                                 QLatin1Char(')'),
                             QStringLiteral("SOUBOR"), MsgIcon::Error);
    }
}

void TrafficWindow::cb_heslaClick() {
    model_->setShowPasswords(cb_hesla->isChecked());
}

void TrafficWindow::Timer1Timer() {
    // Returns early when neither the recorded count nor the held size has changed since the last
    // repaint. The repaints_ > 0 condition lets the very first call through.
    if (log_.recorded() == shownRecorded_ && log_.size() == shownSize_ && repaints_ > 0)
        return;
    ++repaints_;
    QScrollBar* bar = Grid_provoz->verticalScrollBar();
    // Follow the newest rows unless the user has scrolled back to read.
    const bool atEnd = bar->value() >= bar->maximum();
    model_->sync();
    if (atEnd)
        Grid_provoz->scrollToBottom();
    // Remembered after the sync, so the next tick compares against what is now on screen.
    shownRecorded_ = log_.recorded();
    shownSize_ = log_.size();
    lb_pocet->setText(QString::number(log_.size()) + QStringLiteral(" telegramů"));
    showStations();
}

void TrafficWindow::showStations() {
    // One row per station that the log reports. setRowCount drops surplus rows when there are
    // fewer stations than before.
    const std::vector<std::uint8_t> stations = log_.stations();
    str_stanice->setRowCount(static_cast<int>(stations.size()));
    const char sep = platform_.decimalSeparator().toLatin1();
    for (int r = 0; r < static_cast<int>(stations.size()); ++r) {
        const std::uint8_t a = stations[static_cast<std::size_t>(r)];
        std::vector<std::string> columns = rk50::StatsColumns(log_.stats(a), sep);
        // The station number goes in front of the columns that StatsColumns formats with the
        // platform's separator.
        columns.insert(columns.begin(), std::to_string(a));
        for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
            QTableWidgetItem* item = str_stanice->item(r, c);
            // Each cell's item is created once, right-aligned, and kept. Later ticks only change
            // its text.
            if (item == nullptr) {
                item = new QTableWidgetItem;
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                str_stanice->setItem(r, c, item);
            }
            const QString text = Q(columns[static_cast<std::size_t>(c)]);
            // Only cells whose text changed are written, so an unchanged table causes no repaint
            // on a tick.
            if (item->text() != text)
                item->setText(text);
        }
    }
}

} // namespace rk50gui
