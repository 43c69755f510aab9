/*
 * Shows the change journal file as a filterable, newest-first table and verifies its chain of
 * fingerprints without blocking the window. Work runs in turns of a zero-interval timer. The first
 * turns wait briefly for a detached thread that reads the whole file; later turns each advance a
 * rk50::JournalScan for at most turnMs. When reading ends, the records move into records_,
 * applyFilter fills shown_ with record indexes sorted by the epochs_ gathered while reading, and
 * JournalModel reports only the row count while cellText formats each visible cell on demand.
 * Starting new work, hiding the window or pressing the stop button ends the current work first.
 */
#include "journal/journal_window.h"

#include "platform/handler_guard.h"
#include "platform/platform.h"
#include "platform/qt_platform.h"
#include "settings/journal_path.h"
#include "system/user_file.h"
#include "text/echo_text.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <limits>
#include <set>
#include <thread>

namespace rk50gui {

namespace {

// A field of the file shown: what anyone could have written there appears escaped, a long
// text cut.
QString Shown(std::string_view text, std::size_t maxCharacters = 160) {
    // Every text the table or labels show from the file passes through here, while the device
    // combo box keeps the raw bytes separately for filtering.
    return QString::fromStdString(rk50::EchoText(text, maxCharacters));
}

// Serves as the placeholder of both time fields, the text of the wrong-time message and the
// measure of their minimum width.
const QString kTimeForm = QStringLiteral("RRRR-MM-DD[THH:MM[:SS]]");

} // namespace

// The rows shown, formatted only when the view asks for them: the visible ones.
class JournalModel final : public QAbstractTableModel {
public:
    // Holds only the row count; every cell is asked of the window's cellText, so a reset() must
    // follow each change of shown_.
    explicit JournalModel(const JournalWindow& window)
        : QAbstractTableModel(nullptr), window_(window), titles_(JournalWindow::columnTitles()) {}

    // A flat table: no item has children.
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
        // No tool tips: a tool tip would take a field that looks like markup for markup.
        if (!index.isValid() || role != Qt::DisplayRole)
            return {};
        return window_.cellText(index.row(), index.column());
    }
    // Beginning and ending the reset makes the view drop what it knew of the old rows; applyFilter
    // calls this after rebuilding shown_.
    void reset(int rows) {
        beginResetModel();
        rows_ = rows;
        endResetModel();
    }

private:
    const JournalWindow& window_;
    const QStringList titles_;
    int rows_ = 0;
};

// Nine columns in the order of cellText's cases 0 to 8; CopyRows also writes them as the
// clipboard's header line.
QStringList JournalWindow::columnTitles() {
    return {QStringLiteral("Čas"),   QStringLiteral("Stanice"),  QStringLiteral("Zařízení"),
            QStringLiteral("Okruh"), QStringLiteral("Údaj"),     QStringLiteral("Popis"),
            QStringLiteral("Před"),  QStringLiteral("Odesláno"), QStringLiteral("Výsledek")};
}

JournalWindow::JournalWindow(Platform& platform, SettingsStore& settings, QWidget* parent)
    : QWidget(parent, Qt::Window), platform_(platform), settings_(settings) {
    setObjectName(QStringLiteral("denik"));
    setWindowTitle(QStringLiteral("Deník změn"));

    const auto label = [this](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };
    ed_od = new QLineEdit(this);
    ed_od->setObjectName(QStringLiteral("ed_od"));
    ed_do = new QLineEdit(this);
    ed_do->setObjectName(QStringLiteral("ed_do"));
    for (QLineEdit* e : {ed_od, ed_do}) {
        e->setPlaceholderText(kTimeForm);
        e->setClearButtonEnabled(true);
        e->setMinimumWidth(fontMetrics().horizontalAdvance(kTimeForm) + 24);
    }
    cb_stanice = new QComboBox(this);
    cb_stanice->setObjectName(QStringLiteral("cb_stanice"));
    cb_zarizeni = new QComboBox(this);
    cb_zarizeni->setObjectName(QStringLiteral("cb_zarizeni"));
    cb_zarizeni->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    tl_nacist = new QPushButton(QStringLiteral("&Načíst znovu"), this);
    tl_nacist->setObjectName(QStringLiteral("tl_nacist"));
    tl_overit = new QPushButton(QStringLiteral("&Ověřit"), this);
    tl_overit->setObjectName(QStringLiteral("tl_overit"));
    tl_export = new QPushButton(QStringLiteral("&Exportovat CSV..."), this);
    tl_export->setObjectName(QStringLiteral("tl_export"));
    tl_zastavit = new QPushButton(QStringLiteral("&Zastavit"), this);
    tl_zastavit->setObjectName(QStringLiteral("tl_zastavit"));
    bar_prubeh = new QProgressBar(this);
    bar_prubeh->setObjectName(QStringLiteral("bar_prubeh"));
    // Progress in thousandths of the file, as takeTurn computes it.
    bar_prubeh->setRange(0, 1000);
    bar_prubeh->setTextVisible(false);
    lb_soubor = new QLabel(this);
    lb_soubor->setObjectName(QStringLiteral("lb_soubor"));
    lb_soubor->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lb_overeni = new QLabel(this);
    lb_overeni->setObjectName(QStringLiteral("lb_overeni"));
    lb_overeni->setWordWrap(true);
    lb_overeni->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lb_stav = new QLabel(this);
    lb_stav->setObjectName(QStringLiteral("lb_stav"));
    // What the file holds is never taken for markup.
    for (QLabel* l : {lb_soubor, lb_overeni, lb_stav})
        l->setTextFormat(Qt::PlainText);

    model_ = new JournalModel(*this);
    // Created without a parent and then given the window as parent, so it is deleted with the
    // window.
    model_->setParent(this);
    Grid_denik = new QTableView(this);
    Grid_denik->setObjectName(QStringLiteral("Grid_denik"));
    Grid_denik->setModel(model_);
    Grid_denik->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid_denik->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Grid_denik->setWordWrap(false);
    // Fixed row heights keep a view of 100,000 rows as cheap as one of ten.
    Grid_denik->verticalHeader()->hide();
    Grid_denik->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Grid_denik->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    Grid_denik->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    Grid_denik->horizontalHeader()->setStretchLastSection(true);
    // Widths for the first eight of the nine columns; the ninth takes the rest as the stretched
    // last section.
    const int widths[] = {200, 55, 110, 45, 60, 170, 70, 70};
    for (int c = 0; c < static_cast<int>(std::size(widths)); ++c)
        Grid_denik->setColumnWidth(c, widths[c]);
    // Ctrl+C copies the rows, not the view's one current cell; the key is taken from the view
    // itself (eventFilter), the menu entry shows it.
    auto* copy = new QAction(QStringLiteral("&Kopírovat"), Grid_denik);
    copy->setObjectName(QStringLiteral("mn_kopirovat"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    Grid_denik->addAction(copy);
    Grid_denik->setContextMenuPolicy(Qt::ActionsContextMenu);
    Grid_denik->installEventFilter(this);

    auto* filters = new QHBoxLayout;
    filters->addWidget(label(QStringLiteral("&Od:"), ed_od));
    filters->addWidget(ed_od);
    filters->addWidget(label(QStringLiteral("&Do:"), ed_do));
    filters->addWidget(ed_do);
    filters->addWidget(label(QStringLiteral("&Stanice:"), cb_stanice));
    filters->addWidget(cb_stanice);
    filters->addWidget(label(QStringLiteral("&Zařízení:"), cb_zarizeni));
    filters->addWidget(cb_zarizeni, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(tl_nacist);
    buttons->addWidget(tl_overit);
    buttons->addWidget(tl_export);
    buttons->addWidget(lb_soubor, 1);
    auto* status = new QHBoxLayout;
    status->addWidget(lb_stav, 1);
    status->addWidget(bar_prubeh);
    status->addWidget(tl_zastavit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addLayout(buttons);
    layout->addWidget(lb_overeni);
    layout->addWidget(Grid_denik, 1);
    layout->addLayout(status);
    resize(1100, 600);

    // Each piece of work is one turn of the event loop: paints and the stop button come
    // between two pieces.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(0);
    // Wraps a member function into a slot that runs it through RunHandler with this window; the
    // timer tick and every button, field, combo box and the copy action below use it.
    const auto handle = [this](void (JournalWindow::*handler)()) {
        return [this, handler] { RunHandler(platform_, this, [&] { (this->*handler)(); }); };
    };
    connect(Timer1, &QTimer::timeout, this, handle(&JournalWindow::Timer1Timer));
    connect(tl_nacist, &QPushButton::clicked, this, handle(&JournalWindow::tl_nacistClick));
    connect(tl_overit, &QPushButton::clicked, this, handle(&JournalWindow::tl_overitClick));
    connect(tl_export, &QPushButton::clicked, this, handle(&JournalWindow::tl_exportClick));
    connect(tl_zastavit, &QPushButton::clicked, this, handle(&JournalWindow::tl_zastavitClick));
    connect(ed_od, &QLineEdit::editingFinished, this, handle(&JournalWindow::ed_odExit));
    connect(ed_do, &QLineEdit::editingFinished, this, handle(&JournalWindow::ed_doExit));
    connect(cb_stanice, &QComboBox::currentIndexChanged, this,
            handle(&JournalWindow::cb_staniceChange));
    connect(cb_zarizeni, &QComboBox::currentIndexChanged, this,
            handle(&JournalWindow::cb_zarizeniChange));
    connect(copy, &QAction::triggered, this, handle(&JournalWindow::CopyRows));

    // Starts with only the "all" choices, enabled controls and a count of zero records; nothing is
    // read until Open.
    fillChoices();
    setWorking(false);
    showStatus();
}

JournalWindow::~JournalWindow() = default;

void JournalWindow::Open() {
    // Only a window that was hidden is fitted to the screen and read again; a visible one is just
    // raised.
    const bool opening = !isVisible();
    if (opening)
        FitOnScreen(*this);
    show();
    raise();
    activateWindow();
    // The journal may have grown since the window was last open; the first piece is read
    // from the event loop, after the window has been painted.
    if (opening)
        start(Work::Reading);
}

QString JournalWindow::journalPath() const {
    return JournalPathFromSettings(settings_);
}

void JournalWindow::hideEvent(QHideEvent* event) {
    // Hiding ends any reading or verifying, and a stopped reading keeps the records it had
    // gathered.
    stop();
    QWidget::hideEvent(event);
}

bool JournalWindow::eventFilter(QObject* watched, QEvent* event) {
    // Only the copy key on the table is taken; every other event goes the usual way.
    if (watched != Grid_denik ||
        (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) ||
        !static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy))
        return QWidget::eventFilter(watched, event);
    // Accepting ShortcutOverride makes Qt deliver the key as a key press instead of firing the
    // copy action's shortcut, so CopyRows runs once, from the KeyPress branch; returning true
    // keeps the view's own copy from running.
    event->accept();
    if (event->type() == QEvent::KeyPress)
        RunHandler(platform_, this, [this] { CopyRows(); });
    return true;
}

void JournalWindow::start(Work work) {
    // Work in progress is ended first, through its own end function, so two scans never mix.
    stop();
    work_ = work;
    scan_.reset();
    // A read still coming in for stopped work is left to its thread.
    fileRead_ = {};
    // Verifying keeps the epochs, because the rows on view stay those of the last reading.
    if (work == Work::Reading)
        epochs_.clear();
    workTime_.start();
    if (work == Work::Reading) {
        // Reading takes the path from the settings now; verifying uses the path tl_overitClick
        // set.
        path_ = journalPath();
        lb_soubor->setText(QStringLiteral("Soubor: ") + Shown(path_.toStdString()));
        lb_overeni->clear();
    } else {
        lb_overeni->setStyleSheet(QString());
        lb_overeni->setText(QStringLiteral("Ověřuje se řetěz otisků..."));
    }
    setWorking(true);
    showStatus();
    // With a zero interval the first turn comes from the event loop, after the status and the
    // disabled controls are painted.
    Timer1->start();
}

void JournalWindow::stop() {
    if (work_ == Work::Reading)
        endReading(false);
    else if (work_ == Work::Verifying)
        endVerifying(false);
}

void JournalWindow::Timer1Timer() {
    // A tick left over after the work ended just stops the timer.
    if (work_ == Work::None) {
        Timer1->stop();
        return;
    }
    // A turn that fails (no memory left for a huge journal) ends the work, so that its error
    // is said once, not at every turn after it.
    try {
        takeTurn();
    } catch (...) {
        stop();
        throw;
    }
}

void JournalWindow::takeTurn() {
    if (!scan_) {
        // The file is read on a thread of its own (a large one takes a while to come in);
        // each turn waits for it only briefly.
        if (!fileRead_.valid()) {
            // Reading later takes scan_->read() and verifying takes scan_->verdict(), so the
            // scan's mode follows the work.
            const auto mode = work_ == Work::Reading ? rk50::JournalScan::Mode::Read
                                                     : rk50::JournalScan::Mode::Verify;
            // The task captures only a copy of the path and the mode, so the thread touches
            // nothing of the window; ReadUserFile gets kJournalMaxBytes as its limit.
            std::packaged_task<FileRead()> read([path = path_.toStdString(), mode] {
                rk50::UserFileRead file = rk50::ReadUserFile(path, rk50::kJournalMaxBytes);
                FileRead done{file.fault, nullptr};
                if (file.bytes)
                    done.scan = std::make_unique<rk50::JournalScan>(std::move(*file.bytes), mode);
                return done;
            });
            // The future is taken before the task moves to the detached thread; start() forgets it
            // by assigning an empty future.
            fileRead_ = read.get_future();
            std::thread(std::move(read)).detach();
        }
        // A file not yet read ends this turn after 20 ms, and the next tick asks again.
        if (fileRead_.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            return;
        FileRead file = fileRead_.get();
        if (!file.scan) {
            const QString shownPath = Shown(path_.toStdString());
            // An empty path means no user data folder, a missing file means an empty journal, and
            // any other fault is named by its text.
            const QString problem =
                path_.isEmpty() ? QStringLiteral("Systém neudává složku dat uživatele.")
                : file.fault == rk50::UserFileFault::Missing
                    ? QStringLiteral("Deník je prázdný: soubor ") + shownPath +
                          QStringLiteral(" zatím neexistuje.")
                    : QStringLiteral("Deník ") + shownPath + QStringLiteral(" nelze přečíst (") +
                          QString::fromUtf8(rk50::UserFileFaultText(file.fault)) +
                          QStringLiteral(").");
            if (work_ == Work::Reading)
                endReading(true, problem);
            else
                endVerifying(true, problem);
            return;
        }
        scan_ = std::move(file.scan);
    }
    QElapsedTimer turn;
    turn.start();
    bool more = true;
    // At least one step runs each turn; more follow until the scan ends or turnMs has passed since
    // the turn began.
    do
        more = scan_->Step(linesPerStep);
    while (more && turn.elapsed() < turnMs);
    // The order of the rows is prepared as the records come, not all at the end.
    if (work_ == Work::Reading)
        for (const std::vector<rk50::JournalRecord>& read = scan_->read().records;
             epochs_.size() < read.size();)
            epochs_.push_back(rk50::RecordEpoch(read[epochs_.size()].time)
                                  .value_or(std::numeric_limits<long long>::min()));
    if (!more) {
        if (work_ == Work::Reading)
            endReading(true);
        else
            endVerifying(true);
        return;
    }
    // The bar and the stop button appear only for work that outlasts progressAfterMs, so a short
    // read does not flash them.
    if (workTime_.elapsed() >= progressAfterMs) {
        bar_prubeh->setVisible(true);
        tl_zastavit->setVisible(true);
    }
    // A journal is at most 1 GiB: the product fits.
    bar_prubeh->setValue(static_cast<int>(scan_->position() * 1000 / scan_->size()));
}

void JournalWindow::endReading(bool whole, const QString& problem) {
    Timer1->stop();
    work_ = Work::None;
    // The problem from a failed file read is kept only when no scan exists; with a scan, the text
    // depends on whether the reading was whole.
    readProblem_ = problem;
    if (scan_) {
        rk50::JournalRead& read = scan_->read();
        // The records and their lines move out of the scan before it is released.
        records_ = std::move(read.records);
        lines_ = std::move(read.lines);
        skipped_ = read.skipped;
        readProblem_ =
            whole ? QString()
                  : QStringLiteral("Čtení zastaveno po %1 % deníku: zobrazeny jen starší záznamy.")
                        .arg(scan_->size() == 0 ? 100 : scan_->position() * 100 / scan_->size());
    } else {
        // Without a scan nothing was read, so the table empties.
        records_.clear();
        lines_.clear();
        skipped_ = 0;
        if (!whole)
            readProblem_ = QStringLiteral("Čtení zastaveno.");
    }
    scan_.reset();
    // Keeps epochs_ aligned with records_, as the sort in applyFilter reads epochs_ by record
    // index.
    epochs_.resize(records_.size());
    fillChoices();
    setWorking(false);
    applyFilter();
}

void JournalWindow::endVerifying(bool whole, const QString& problem) {
    Timer1->stop();
    work_ = Work::None;
    QString text;
    bool bad = false;
    if (!whole) {
        text = QStringLiteral("Ověření zastaveno.");
    } else if (!scan_) {
        // A file that could not be read counts as a bad result.
        text = problem;
        bad = true;
    } else {
        const rk50::JournalVerdict& v = scan_->verdict();
        bad = !v.intact;
        text = QString::fromStdString(rk50::VerdictLine(v));
        if (v.skipped > 0)
            text += QStringLiteral("; přeskočeno neúplných řádků: %1").arg(v.skipped);
        if (bad) {
            // The whole record: what was changed in it may be anywhere.
            text += QStringLiteral("\n") + Shown(v.badText, 2000);
            // The record found is shown selected when the view holds it.
            const auto line = std::find(lines_.begin(), lines_.end(), v.badLine);
            const auto row = line == lines_.end()
                                 ? shown_.end()
                                 : std::find(shown_.begin(), shown_.end(),
                                             static_cast<std::size_t>(line - lines_.begin()));
            if (row != shown_.end()) {
                Grid_denik->selectRow(static_cast<int>(row - shown_.begin()));
                Grid_denik->scrollTo(Grid_denik->currentIndex());
            }
        }
    }
    scan_.reset();
    // Red text only for a failed check or an unreadable file.
    lb_overeni->setStyleSheet(bad ? QStringLiteral("color: #b00000") : QString());
    lb_overeni->setText(text);
    setWorking(false);
    showStatus();
}

void JournalWindow::setWorking(bool on) {
    // The inputs stay locked while work runs, so filters and another start cannot cut in; the stop
    // button stays usable.
    for (QWidget* w : std::initializer_list<QWidget*>{ed_od, ed_do, cb_stanice, cb_zarizeni,
                                                      tl_nacist, tl_overit, tl_export})
        w->setEnabled(!on);
    // The bar and the stop button are hidden at the end; during work, takeTurn shows them once
    // progressAfterMs has passed.
    if (!on) {
        bar_prubeh->setVisible(false);
        tl_zastavit->setVisible(false);
    }
    bar_prubeh->setValue(0);
}

void JournalWindow::tl_nacistClick() {
    start(Work::Reading);
}

void JournalWindow::tl_overitClick() {
    // The file as it is now, not as it was read: the same verification as the command line's.
    path_ = journalPath();
    start(Work::Verifying);
}

void JournalWindow::tl_exportClick() {
    SaveDialogRequest request;
    request.title = QStringLiteral("Exportovat deník změn");
    request.defaultSuffix = QStringLiteral("CSV");
    request.filterName = QStringLiteral("Soubor CSV [*.csv]");
    request.filterPattern = QStringLiteral("*.csv");
    request.fileName = QStringLiteral("denik.csv");
    request.folderKey = QStringLiteral("DENIK");
    // Without a chosen path nothing is written.
    const std::optional<QString> path = platform_.askSaveFile(this, request);
    if (!path)
        return;
    // The command line's CSV: the selected records in the file's order.
    const rk50::JournalFilter f = filter();
    std::string bytes = rk50::CsvHeader();
    for (const rk50::JournalRecord& r : records_)
        if (rk50::Selected(f, r))
            bytes += rk50::CsvLine(r);
    // The whole CSV is built in memory and written in one call; a fault is reported with its text.
    if (const rk50::UserFileFault fault = rk50::ReplaceUserFile(path->toStdString(), bytes);
        fault != rk50::UserFileFault::None)
        platform_.messageBox(this,
                             QStringLiteral("Soubor ") + *path + QStringLiteral(" nelze zapsat (") +
                                 QString::fromUtf8(rk50::UserFileFaultText(fault)) +
                                 QLatin1Char(')'),
                             QStringLiteral("SOUBOR"), MsgIcon::Error);
}

void JournalWindow::tl_zastavitClick() {
    stop();
}

bool JournalWindow::checkTime(QLineEdit* field) {
    const QString text = field->text().trimmed();
    // An empty field means no bound; ed_do is parsed as an end bound, as filter() does.
    if (text.isEmpty() || rk50::FilterTime(text.toStdString(), field == ed_do))
        return true;
    platform_.messageBox(this, QStringLiteral("Čas je nutné zadat ve tvaru ") + kTimeForm,
                         QStringLiteral("CHYBA"), MsgIcon::Warning);
    // A wrong time is cleared, so the filter the caller applies next runs without that bound.
    field->clear();
    field->setFocus();
    return false;
}

void JournalWindow::ed_odExit() {
    // The result is not needed: a rejected time is already cleared, and the filter is applied
    // either way.
    checkTime(ed_od);
    applyFilter();
}

void JournalWindow::ed_doExit() {
    checkTime(ed_do);
    applyFilter();
}

void JournalWindow::cb_staniceChange() {
    applyFilter();
}

void JournalWindow::cb_zarizeniChange() {
    applyFilter();
}

rk50::JournalFilter JournalWindow::filter() const {
    rk50::JournalFilter f;
    f.since = rk50::FilterTime(ed_od->text().trimmed().toStdString(), false);
    f.until = rk50::FilterTime(ed_do->text().trimmed().toStdString(), true);
    // The first entries, "všechny" and "všechna", carry no data, so their invalid QVariant leaves
    // station or device unconstrained.
    if (const QVariant da = cb_stanice->currentData(); da.isValid())
        f.da = da.toInt();
    if (const QVariant device = cb_zarizeni->currentData(); device.isValid())
        f.device = device.toByteArray().toStdString();
    return f;
}

// The stations and devices the journal names, each offered once; a choice still named stays.
void JournalWindow::fillChoices() {
    // The sets keep each station and device once, in sorted order.
    std::set<int> stations;
    std::set<std::string> devices;
    for (const rk50::JournalRecord& r : records_) {
        stations.insert(r.da);
        devices.insert(r.context.device);
    }
    // The current choices are remembered by their data before the lists are rebuilt.
    const QVariant da = cb_stanice->currentData();
    const QVariant device = cb_zarizeni->currentData();
    // Blocking the signals stops each clear and add from running applyFilter through
    // currentIndexChanged.
    const QSignalBlocker quietStations(cb_stanice);
    const QSignalBlocker quietDevices(cb_zarizeni);
    cb_stanice->clear();
    cb_stanice->addItem(QStringLiteral("všechny"));
    for (const int s : stations)
        cb_stanice->addItem(QString::number(s), s);
    // findData gives -1 for a choice the journal no longer names, and max turns that into the
    // "all" entry at index 0.
    cb_stanice->setCurrentIndex(std::max(0, cb_stanice->findData(da)));
    cb_zarizeni->clear();
    cb_zarizeni->addItem(QStringLiteral("všechna"));
    for (const std::string& d : devices)
        cb_zarizeni->addItem(Shown(d), QByteArray::fromStdString(d));
    cb_zarizeni->setCurrentIndex(std::max(0, cb_zarizeni->findData(device)));
}

void JournalWindow::applyFilter() {
    const rk50::JournalFilter f = filter();
    shown_.clear();
    // shown_ holds indexes into records_, one for each selected record.
    for (std::size_t i = 0; i < records_.size(); ++i)
        if (rk50::Selected(f, records_[i]))
            shown_.push_back(i);
    // Newest first; of two records of the same second, the later in the file first.
    std::sort(shown_.begin(), shown_.end(), [this](std::size_t a, std::size_t b) {
        // Records 3 and 7 of the same second, for example, show as 7, then 3.
        return epochs_[a] != epochs_[b] ? epochs_[a] > epochs_[b] : a > b;
    });
    // The view is reset after shown_ is rebuilt, so it asks cellText for the new rows.
    model_->reset(static_cast<int>(shown_.size()));
    showStatus();
}

void JournalWindow::showStatus() {
    QString text;
    if (work_ == Work::Reading)
        text = QStringLiteral("Načítá se deník...");
    else
        text = QStringLiteral("Zobrazeno %1 z %2 záznamů").arg(shown_.size()).arg(records_.size());
    // During reading the counts are those of the old journal, so only the loading text appears.
    if (work_ != Work::Reading && skipped_ > 0)
        text += QStringLiteral("; přeskočeno neúplných řádků: %1").arg(skipped_);
    if (work_ != Work::Reading && !readProblem_.isEmpty())
        text += QStringLiteral(". ") + readProblem_;
    lb_stav->setText(text);
}

QString JournalWindow::cellText(int row, int column) const {
    // Rows outside shown_ give an empty text.
    if (row < 0 || static_cast<std::size_t>(row) >= shown_.size())
        return {};
    const rk50::JournalRecord& r = records_[shown_[static_cast<std::size_t>(row)]];
    // The cases follow the order of columnTitles; any other column gives an empty text.
    switch (column) {
    case 0:
        return Shown(r.time);
    case 1:
        return QString::number(r.da);
    case 2:
        return Shown(r.context.device);
    case 3:
        return QString::fromStdString(rk50::CircuitText(r));
    case 4:
        return Shown(rk50::ValueName(r));
    case 5:
        return Shown(r.caption);
    case 6:
        return Shown(rk50::BeforeText(r));
    case 7:
        return Shown(rk50::SentText(r));
    case 8:
        return Shown(rk50::OutcomeWords(r.outcome));
    default:
        return {};
    }
}

void JournalWindow::CopyRows() {
    // selectedRows gives each fully selected row once, in selection order; sorting puts the text
    // in the view's order.
    QModelIndexList rows = Grid_denik->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    const int columns = static_cast<int>(columnTitles().size());
    // Two selected rows, for example, give the header line and two lines of nine tab-separated
    // fields, each ending in a newline.
    QString text = columnTitles().join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (const QModelIndex& index : rows) {
        for (int c = 0; c < columns; ++c)
            text += (c ? QStringLiteral("\t") : QString()) + cellText(index.row(), c);
        text += QLatin1Char('\n');
    }
    QGuiApplication::clipboard()->setText(text);
}

} // namespace rk50gui
