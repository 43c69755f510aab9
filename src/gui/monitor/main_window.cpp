#include "monitor/main_window.h"

#include "ui_main_window.h"

#include "buslink/frame.h"
#include "buslink/link.h"
#include "buslink/serial_line.h"
#include "buslink/services.h"
#include "ident/about_box.h"
#include "ident/identification_dialog.h"
#include "monitor/auto_start_dialog.h"
#include "monitor/chart_settings_dialog.h"
#include "monitor/elided_panel.h"
#include "monitor/menu_icons.h"
#include "monitor/sampling_dialog.h"
#include "monitor/trend_chart.h"
#include "params/parameter_editor.h"
#include "platform/handler_guard.h"
#include "portsetup/port_dialog.h"
#include "record/record_window.h"
#include "system/logfile.h"
#include "system/user_file.h"
#include "text/numfmt.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPicture>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>

namespace rk50gui {

namespace {

const QString kDesktop = QStringLiteral("DESKTOP");
const QString kZaznam = QStringLiteral("ZAZNAM");
const QString kGraf = QStringLiteral("GRAF");
const QString kDefaultLogName = QStringLiteral("VEXA04_záznam");

const QColor kLime(0x00, 0xFF, 0x00);
const QColor kSilver(0xC0, 0xC0, 0xC0);

// The lowest chart that still shows its scale and a few grid lines.
constexpr int kMinChartHeight = 150;

// Bounds of a stored window size that can be a real window.
constexpr int kMinWindowSide = 100;
constexpr int kMaxWindowSide = 16384;
// Stored edges beyond this lie on no desktop, and would overflow the window's bounds.
constexpr int kMaxWindowEdge = 1000000;

} // namespace

// Restores a remembered timer state on every way out of a menu command, and counts the
// command as holding the line meanwhile.
class TVexa_04::TimerBracket {
public:
    explicit TimerBracket(TVexa_04& w) : w_(w), wasActive_(w.Timer1->isActive()) {
        w_.Timer1->stop();
        ++w_.lineLent_;
    }
    ~TimerBracket() {
        --w_.lineLent_;
        if (wasActive_)
            w_.resumePolling();
    }
    TimerBracket(const TimerBracket&) = delete;
    TimerBracket& operator=(const TimerBracket&) = delete;

private:
    TVexa_04& w_;
    bool wasActive_;
};

namespace {

// A file of that name is there (a folder of that name is not a log file).
bool LogFileExists(const QString& name) {
    const QFileInfo info(name);
    return info.exists() && !info.isDir();
}

void SetPanelColour(QLabel* panel, const QColor& colour) {
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, colour);
    panel->setPalette(palette);
}

// A sampling interval text as the sampling dialog lets it through; anything else (a hand-edited
// store) falls back to "1", the default.
QString IntervalText(const QString& stored, int hi) {
    const std::optional<long long> n = rk50::ParseDecimalInteger(stored.toStdString());
    if (!n || *n < 1 || *n > hi)
        return QStringLiteral("1");
    return stored;
}

struct PanelLayout {
    const char* initial;
    int width;
    Qt::Alignment align;
    // The widest text the panel shows, so Czech captions are never cut.
    const char* widest;
};

const std::array<PanelLayout, TVexa_04::kStatusPanels> kPanels = {{
    {"záznam do souboru:", 100, Qt::AlignLeft, "záznam do souboru:"},
    {"1", 30, Qt::AlignRight, "1000"},
    {"min.", 30, Qt::AlignLeft, "[min]"},
    // The station the poll reads, once it reads one: the panel is otherwise empty.
    {"", 60, Qt::AlignLeft, "Stanice 127"},
    {"záznam do grafu:", 90, Qt::AlignLeft, "záznam do grafu:"},
    {"1", 30, Qt::AlignRight, "60"},
    {"sek.", 30, Qt::AlignLeft, "sek."},
    {"", 85, Qt::AlignHCenter, "otevřen soubor"},
    {"", 50, Qt::AlignLeft, ""},
}};

} // namespace

template <class F> void TVexa_04::guarded(F&& body) {
    RunHandler(platform_, this, std::forward<F>(body));
}

TVexa_04::TVexa_04(Platform& platform, rk50::Link& link, QWidget* parent)
    : QMainWindow(parent), settings(platform.settingsFile()), platform_(platform), link_(link),
      line_(link.line), ui_(std::make_unique<Ui::TVexa_04>()) {
    ui_->setupUi(this);
    setObjectName(QStringLiteral("Vexa_04"));
    setGeometry(kDesignedLeft, kDesignedTop, kDesignedWidth, kDesignedHeight);

    MainMenu1 = ui_->MainMenu1;
    mn_soubor = ui_->mn_soubor;
    mn_new = ui_->mn_new;
    mn_open = ui_->mn_open;
    mn_close = ui_->mn_close;
    mn_exit = ui_->mn_exit;
    mn_tool = ui_->mn_tool;
    mn_komunikace = ui_->mn_komunikace;
    mn_parametry = ui_->mn_parametry;
    mn_graf = ui_->mn_graf;
    mn_vzorkovani = ui_->mn_vzorkovani;
    mn_zaznam = ui_->mn_zaznam;
    mn_start = ui_->mn_start;
    mn_help = ui_->mn_help;
    mn_about = ui_->mn_about;
    mn_ident = ui_->mn_ident;
    N2 = mn_soubor->insertSeparator(mn_close);
    N2->setObjectName(QStringLiteral("N2"));
    N1 = mn_soubor->insertSeparator(mn_exit);
    N1->setObjectName(QStringLiteral("N1"));
    for (QAction* item : {mn_new, mn_open, mn_close, mn_komunikace, mn_parametry, mn_graf,
                          mn_vzorkovani, mn_zaznam, mn_start, mn_about, mn_ident})
        item->setIcon(MenuIcon(item->objectName()));

    Panel4 = ui_->Panel4;
    pa_meas = {ui_->pa_meas1, ui_->pa_meas2, ui_->pa_meas3, ui_->pa_meas4};
    pa_sp = {ui_->pa_sp1, ui_->pa_sp2, ui_->pa_sp3, ui_->pa_sp4};
    pa_re = {ui_->pa_re1, ui_->pa_re2, ui_->pa_re3, ui_->pa_re4};
    lb_yout = {ui_->lb_yout1, ui_->lb_yout2, ui_->lb_yout3, ui_->lb_yout4};
    ProgressBar = {ui_->ProgressBar1, ui_->ProgressBar2, ui_->ProgressBar3, ui_->ProgressBar4};
    lb_error = ui_->lb_error;
    lb_stop = ui_->lb_stop;
    tl_start = ui_->tl_start;
    for (QLabel* relay : pa_re)
        SetPanelColour(relay, palette().color(QPalette::Button));

    // The value panel places its controls by hand: the window never gets narrower than they
    // reach, nor the chart lower than a readable band, so no control can be hidden.
    Panel4->setMinimumWidth(Panel4->childrenRect().right() + 8);

    // The chart takes the place the form keeps for it.
    Chart1 = new TrendChart(ui_->centralwidget);
    Chart1->setSizePolicy(ui_->Chart1->sizePolicy());
    delete ui_->centralLayout->replaceWidget(ui_->Chart1, Chart1);
    delete ui_->Chart1;
    ui_->Chart1 = nullptr;
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setDecimalSeparator(platform_.decimalSeparator());
    Chart1->installEventFilter(this);
    Chart1->setMinimumHeight(kMinChartHeight);

    pa_kom = new QLabel(Chart1);
    pa_kom->setObjectName(QStringLiteral("pa_kom"));
    pa_kom->setFixedSize(17, 17);
    pa_kom->setFrameShape(QFrame::Panel);
    pa_kom->setFrameShadow(QFrame::Raised);
    pa_kom->setAutoFillBackground(true);
    SetPanelColour(pa_kom, kLime);
    pa_kom->hide();
    placeComIndicator();

    StatusBar1 = ui_->StatusBar1;
    // Status bars carry the smaller status font, as on the desktops the tool comes from.
    QFont statusFont = StatusBar1->font();
    if (statusFont.pointSizeF() > 8)
        statusFont.setPointSizeF(statusFont.pointSizeF() - 1);
    StatusBar1->setFont(statusFont);
    for (int i = 0; i < kStatusPanels; ++i) {
        const PanelLayout& design = kPanels[static_cast<std::size_t>(i)];
        QLabel* panel = nullptr;
        if (i == kStatusPanels - 1)
            panel = fileNamePanel_ = new ElidedPanel(StatusBar1);
        else
            panel = new QLabel(QString::fromUtf8(design.initial), StatusBar1);
        panel->setObjectName(QStringLiteral("StatusBar1_Panel%1").arg(i));
        panel->setAlignment(design.align | Qt::AlignVCenter);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        StatusPanels[static_cast<std::size_t>(i)] = panel;
        // The last panel takes the rest of the bar, as a status bar's last part does.
        StatusBar1->addWidget(panel, i == kStatusPanels - 1 ? 1 : 0);
    }
    placeStatusPanels();
    // Shown only while a lost port is being waited for.
    // A status text cuts itself short rather than widen the window (whose width is saved).
    StatusBar1->setSizePolicy(QSizePolicy::Ignored, StatusBar1->sizePolicy().verticalPolicy());
    portLostLabel = new ElidedLabel(StatusBar1);
    portLostLabel->setObjectName(QStringLiteral("portLostLabel"));
    portLostLabel->setMinimumWidth(60);
    StatusBar1->addPermanentWidget(portLostLabel);
    portLostLabel->hide();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(200);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(10);
    Timer2->setSingleShot(true);

    connect(Timer1, &QTimer::timeout, this, [this] { guarded([this] { Timer1Timer(); }); });
    connect(Timer2, &QTimer::timeout, this, [this] { guarded([this] { Timer2Timer(); }); });
    connect(mn_start, &QAction::triggered, this, [this](bool checkedNow) {
        // The check mark shows the measuring state; the handler sets it, not the click.
        mn_start->setChecked(!checkedNow);
        guarded([this] { mn_startClick(); });
    });
    connect(tl_start, &QPushButton::clicked, this,
            [this] { guarded([this] { mn_startClick(); }); });
    const std::initializer_list<std::pair<QAction*, void (TVexa_04::*)()>> items = {
        {mn_new, &TVexa_04::mn_newClick},
        {mn_open, &TVexa_04::mn_openClick},
        {mn_close, &TVexa_04::mn_closeClick},
        {mn_exit, &TVexa_04::mn_exitClick},
        {mn_komunikace, &TVexa_04::mn_komunikaceClick},
        {mn_parametry, &TVexa_04::mn_parametryClick},
        {mn_graf, &TVexa_04::mn_grafClick},
        {mn_vzorkovani, &TVexa_04::mn_vzorkovaniClick},
        {mn_zaznam, &TVexa_04::mn_zaznamClick},
        {mn_about, &TVexa_04::mn_aboutClick},
        {mn_ident, &TVexa_04::mn_identClick},
    };
    for (const auto& [item, handler] : items) {
        connect(item, &QAction::triggered, this,
                [this, h = handler] { guarded([this, h] { (this->*h)(); }); });
    }

    SaveDialog1.title = QStringLiteral("Uložit jako..");
    SaveDialog1.defaultSuffix = QStringLiteral("TXT");
    SaveDialog1.filterName = QStringLiteral("Textový soubor [*.txt]");
    SaveDialog1.filterPattern = QStringLiteral("*.txt");
    SaveDialog1.confirmOverwrite = true;
    SaveDialog1.hideReadOnly = true;
    SaveDialog1.folderKey = QStringLiteral("MERENI");

    guarded([this] { FormCreate(); });
}

TVexa_04::~TVexa_04() = default;

void TVexa_04::attachWindows(const Windows& windows) {
    windows_ = windows;
}

void TVexa_04::showStation() {
    StatusPanels[3]->setText(QStringLiteral("Stanice %1").arg(rk50::GetDestinationAddress(link_)));
    // Which device the chosen COM number stands for, a network line too.
    const int port = selectedPort();
    StatusPanels[3]->setToolTip(
        port > 0 ? QStringLiteral("COM%1: %2")
                       .arg(port)
                       .arg(QString::fromStdString(line_.portMap.deviceFor(port)))
                 : QString());
}

int TVexa_04::selectedPort() const {
    return windows_.port ? windows_.port->selectedPort() : 0;
}

void TVexa_04::openSelectedPort() {
    if (line_.OpenPort(selectedPort()) == 1)
        line_.RaisePortOpenError();
}

// ---- Creation and close --------------------------------------------------------------------

// The bounds are those of the window's inside (without the frame the window system adds), so
// a window opens where it was closed whatever frame the desktop draws.
void TVexa_04::restoreGeometry() {
    QRect bounds = geometry();
    const int left = settings.ReadInteger(kDesktop, QStringLiteral("Left"), bounds.x());
    const int top = settings.ReadInteger(kDesktop, QStringLiteral("Top"), bounds.y());
    const auto onSomeDesktop = [](int edge) {
        return edge >= -kMaxWindowEdge && edge <= kMaxWindowEdge;
    };
    if (onSomeDesktop(left) && onSomeDesktop(top))
        bounds.moveTopLeft(QPoint(left, top));
    const int h = settings.ReadInteger(kDesktop, QStringLiteral("Height"), bounds.height());
    bounds.setHeight(h >= kMinWindowSide && h <= kMaxWindowSide ? h : kDesignedHeight);
    const int w = settings.ReadInteger(kDesktop, QStringLiteral("Width"), bounds.width());
    bounds.setWidth(w >= kMinWindowSide && w <= kMaxWindowSide ? w : kDesignedWidth);

    // A window stored on a screen that is no longer there would open out of reach.
    const QList<QScreen*> screens = QGuiApplication::screens();
    const bool reachable =
        screens.isEmpty() || std::any_of(screens.begin(), screens.end(), [&](QScreen* s) {
            return s->availableVirtualGeometry().intersects(bounds);
        });
    if (!reachable)
        bounds.moveTopLeft(QPoint(kDesignedLeft, kDesignedTop));
    setGeometry(bounds);
}

void TVexa_04::FormCreate() {
    restoreGeometry();
    fileIntervalUnit = settings.ReadInteger(kZaznam, QStringLiteral("J_SOUB"), 1);
    fileIntervalText = IntervalText(
        settings.ReadString(kZaznam, QStringLiteral("SOUBOR"), QStringLiteral("1")), 1000);
    graphIntervalText =
        IntervalText(settings.ReadString(kZaznam, QStringLiteral("GRAF"), QStringLiteral("1")), 60);
    logging = settings.ReadInteger(kZaznam, QStringLiteral("START"), 0) != 0;
    // Shown and stored with the system's separators, whichever a stored name has.
    SaveDialog1.fileName = QDir::toNativeSeparators(
        settings.ReadString(kZaznam, QStringLiteral("NAME"), kDefaultLogName));
    UpdateStatusBar();

    chart3D = settings.ReadInteger(kGraf, QStringLiteral("G3D"), 1) != 0;
    chart3DPercent = settings.ReadInteger(kGraf, QStringLiteral("R3D"), 35);
    if (chart3DPercent < 1 || chart3DPercent > 100)
        chart3DPercent = 35;
    pointCount = settings.ReadInteger(kGraf, QStringLiteral("POCET"), 200);
    if (pointCount < 10 || pointCount > 100000)
        pointCount = 200;
    Chart1->setChart3DPercent(chart3DPercent);
    Chart1->setView3D(chart3D);

    seriesColour = {0x0000FF, 0x008000, 0x00FFFF, 0xFF0000};
    ticksSinceFlush = 0;
    fileTicks = 0;
    graphTicks = 0;
    logBuffer.clear();
    firstShow = true;
}

void TVexa_04::FormClose() {
    Timer1->stop();
    Timer2->stop();
    const QRect bounds = geometry();
    settings.WriteInteger(kDesktop, QStringLiteral("Top"), bounds.y());
    settings.WriteInteger(kDesktop, QStringLiteral("Left"), bounds.x());
    settings.WriteInteger(kDesktop, QStringLiteral("Height"), bounds.height());
    settings.WriteInteger(kDesktop, QStringLiteral("Width"), bounds.width());
    settings.WriteInteger(kGraf, QStringLiteral("G3D"), chart3D ? 1 : 0);
    settings.WriteInteger(kGraf, QStringLiteral("R3D"), chart3DPercent);
    settings.WriteInteger(kGraf, QStringLiteral("POCET"), pointCount);
    settings.WriteInteger(kZaznam, QStringLiteral("J_SOUB"), fileIntervalUnit);
    settings.WriteString(kZaznam, QStringLiteral("SOUBOR"), fileIntervalText);
    settings.WriteString(kZaznam, QStringLiteral("GRAF"), graphIntervalText);
    settings.WriteInteger(kZaznam, QStringLiteral("START"), logging ? 1 : 0);
    settings.WriteString(kZaznam, QStringLiteral("NAME"), SaveDialog1.fileName);
    // Said once, here: the next start would otherwise come up with old settings unexplained.
    if (!settings.flush())
        tellAtExit(QStringLiteral("Nastavení programu nelze uložit do %1.\n"
                                  "Při příštím spuštění platí dosavadní nastavení.")
                       .arg(QDir::toNativeSeparators(settings.location())));
    if (logging || !logBuffer.isEmpty())
        writeLinesAtExit();
}

void TVexa_04::writeLinesAtExit() {
    if (logBuffer.isEmpty()) {
        // Only the closing empty line is due: nothing to rescue if it cannot be written.
        if (quietClose_)
            rk50::AppendToLogFile(SaveDialog1.fileName.toStdString(), "\n");
        else
            AppendToLogFile(QStringLiteral("\n"));
        return;
    }
    // Lines a failed write kept get one more try at their file, then go to a rescue file.
    const QString text = logBuffer + QLatin1Char('\n');
    if (rk50::AppendToLogFile(SaveDialog1.fileName.toStdString(), text.toStdString())) {
        logBuffer.clear();
        return;
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString base = QFileInfo(SaveDialog1.fileName).completeBaseName();
    const QString stem =
        QDir(folder).filePath((base.isEmpty() ? kDefaultLogName : base) + QLatin1Char('-') +
                              platform_.now().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    // The name can be guessed: the file is made new, never written through whatever (a link)
    // already stands there; a taken name gets a number.
    const std::string bytes =
        rk50::LogFileBytes(std::string(rk50::kLogHeader) + "\n" + text.toStdString());
    QString rescue = stem + QStringLiteral(".txt");
    bool saved = false;
    if (!folder.isEmpty() && QDir().mkpath(folder)) {
        for (int n = 2; !saved && n <= 100; ++n) {
            saved =
                rk50::CreateNewUserFile(rescue.toStdString(), bytes) == rk50::UserFileFault::None;
            if (!saved)
                rescue = stem + QStringLiteral("-%1.txt").arg(n);
        }
    }
    const QString target = QDir::toNativeSeparators(SaveDialog1.fileName);
    if (saved) {
        logBuffer.clear();
        tellAtExit(QStringLiteral("Řádky záznamu nelze zapsat do souboru %1.\n"
                                  "Jsou uloženy v souboru %2.")
                       .arg(target, QDir::toNativeSeparators(rescue)));
    } else {
        tellAtExit(QStringLiteral("Řádky záznamu nelze zapsat do souboru %1 ani do souboru %2; "
                                  "jsou ztraceny.")
                       .arg(target, QDir::toNativeSeparators(rescue)));
    }
}

void TVexa_04::tellAtExit(const QString& text) {
    if (quietClose_) {
        std::fprintf(stderr, "rk50: %s\n", qUtf8Printable(QString(text).replace('\n', ' ')));
        return;
    }
    platform_.messageBox(this, text, QStringLiteral("CHYBA"), MsgIcon::Warning);
}

void TVexa_04::closeForShutdown() {
    quietClose_ = true;
    close();
}

void TVexa_04::FormShow() {
    // A log that was open at the last exit is offered for resuming, once per run.
    if (firstShow && logging)
        Timer2->start();
    firstShow = false;
}

void TVexa_04::Timer2Timer() {
    Timer2->stop();
    if (!windows_.dlg_aut_start)
        return;
    Tdlg_aut_start& dialog = *windows_.dlg_aut_start;
    dialog.setFileName(SaveDialog1.fileName);
    // Either way the file stays the target: "NE" only leaves measuring off.
    if (platform_.execModal(dialog) == QDialog::Accepted) {
        StartMeasuring();
        autoStarted_ = true;
    } else {
        StopMeasuring();
    }
}

void TVexa_04::closeEvent(QCloseEvent* event) {
    if (!closed_) {
        closed_ = true;
        guarded([this] { FormClose(); });
    }
    event->accept();
}

void TVexa_04::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        guarded([this] { FormShow(); });
}

bool TVexa_04::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Chart1 && event->type() == QEvent::Resize)
        placeComIndicator();
    return QMainWindow::eventFilter(watched, event);
}

void TVexa_04::placeComIndicator() {
    pa_kom->move(Chart1->width() - pa_kom->width() - 4, Chart1->height() - pa_kom->height() - 4);
}

void TVexa_04::placeStatusPanels() {
    for (int i = 0; i < kStatusPanels; ++i) {
        const PanelLayout& design = kPanels[static_cast<std::size_t>(i)];
        QLabel* panel = StatusPanels[static_cast<std::size_t>(i)];
        const QFontMetrics metrics(panel->font());
        const int needed = metrics.horizontalAdvance(QString::fromUtf8(design.widest)) +
                           2 * panel->frameWidth() + 2 * panel->margin() + 4;
        if (i == kStatusPanels - 1)
            panel->setMinimumWidth(design.width);
        else
            panel->setFixedWidth(std::max(design.width, needed));
    }
}

void TVexa_04::UpdateStatusBar() {
    StatusPanels[7]->setText(logging ? QStringLiteral("otevřen soubor")
                                     : QStringLiteral("zavřen soubor"));
    fileNamePanel_->setFullText(SaveDialog1.fileName);
    StatusPanels[1]->setText(fileIntervalText);
    StatusPanels[5]->setText(graphIntervalText);
    StatusPanels[2]->setText(fileIntervalUnit == 0 ? QStringLiteral("[s]")
                                                   : QStringLiteral("[min]"));
    StatusPanels[6]->setText(QStringLiteral("[s]"));
    graphIntervalSeconds = graphIntervalText.toInt();
    fileIntervalSeconds = fileIntervalText.toInt();
    if (fileIntervalUnit != 0)
        fileIntervalSeconds *= 60;
}

QString TVexa_04::statusPanelText(int panel) const {
    if (panel < 0 || panel >= kStatusPanels)
        return {};
    if (panel == kStatusPanels - 1)
        return fileNamePanel_->fullText();
    return StatusPanels[static_cast<std::size_t>(panel)]->text();
}

// ---- Polling and display -------------------------------------------------------------------

void TVexa_04::Timer1Timer() {
    // A message box shown from inside a poll runs its own event loop; no second poll then.
    if (polling_)
        return;
    const QDateTime pollTime = platform_.now();
    const int second = pollTime.time().second();
    if (second == lastSecond)
        return;
    polling_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{polling_};

    lastSecond = static_cast<std::uint16_t>(second);
    // The chart and the log take the poll's own time: an exchange that runs into the next
    // second must not give its line the time of the next poll's.
    pollTime_ = pollTime;
    showStation();
    pa_kom->show();
    // The exchange below holds the event loop up: paint the square now, or it never shows.
    pa_kom->repaint();
    std::exception_ptr openFailure;
    try {
        if (line_.OpenPort(selectedPort()) == 1)
            line_.RaisePortOpenError();
    } catch (...) {
        openFailure = std::current_exception();
    }
    const QDateTime now = platform_.now();
    if (openFailure) {
        if (!waitingForPort(now)) {
            StopMeasuring();
            lb_error->show();
            std::rethrow_exception(openFailure);
        }
        countFailedRead();
    } else {
        portOpenedThisRun_ = true;
        ShowMeasurements();
        // A device that vanished during the read is waited for as one that cannot be opened.
        const bool gone = link_.lastExchange.verdict == rk50::ReplyVerdict::LineFailed;
        line_.ClosePort();
        if (!gone)
            endPortOutage();
        else if (logging && !waitingForPort(now)) {
            StopMeasuring();
            lb_error->show();
            throw rk50::PortError("Sériový port COM" + std::to_string(selectedPort()) +
                                  " není dostupný");
        }
    }
    AddChartPoints();
    if (logging)
        AddLogLine();
    pa_kom->hide();
}

void TVexa_04::ShowMeasurements() {
    if (rk50::ReadMeasurements(link_)) {
        lb_error->hide();
        const char separator = platform_.decimalSeparator().toLatin1();
        for (std::size_t k = 0; k < 4; ++k)
            pa_meas[k]->setText(QString::fromStdString(
                rk50::FormatMeasured(link_.snapshot[k].measuredValue, separator)));
        for (std::size_t k = 0; k < 4; ++k)
            pa_sp[k]->setText(QString::fromStdString(
                rk50::FormatMeasured(link_.snapshot[k].setpoint, separator)));
        for (std::size_t k = 0; k < 4; ++k)
            lb_yout[k]->setText(QString::number(link_.snapshot[k].outputPercent) +
                                QStringLiteral(" %"));
        // A bar cannot go past its end: anything above 100 % shows full. A bar repaints
        // itself only for a step of a chunk or more (or not at all where the style draws no
        // chunks): without a paint asked for, a small change stays unseen.
        for (std::size_t k = 0; k < 4; ++k) {
            const int percent = std::min<int>(link_.snapshot[k].outputPercent, 100);
            if (ProgressBar[k]->value() != percent) {
                ProgressBar[k]->setValue(percent);
                ProgressBar[k]->update();
            }
        }
        for (std::size_t k = 0; k < 4; ++k)
            SetPanelColour(pa_re[k], link_.snapshot[k].relayOn != 0 ? kLime : kSilver);
        errorCount = 0;
        emit polled(true);
        return;
    }
    emit polled(false);
    countFailedRead();
}

void TVexa_04::countFailedRead() {
    if (errorCount <= 5) {
        ++errorCount;
        return;
    }
    showErrorState();
}

bool TVexa_04::waitingForPort(const QDateTime& now) {
    // Without a log file nobody needs the rhythm kept: the first failure stops measuring.
    if (!logging) {
        endPortOutage();
        return false;
    }
    // A port the user just started on and that never opened is a wrong or busy one: say so at
    // once. The automatic start is waited for: nobody is there, and an adapter may come later.
    if (!portOpenedThisRun_ && !autoStarted_) {
        endPortOutage();
        return false;
    }
    if (!portLostAt_.isValid()) {
        portLostAt_ = now;
        portLostLabel->setText(QStringLiteral("Port COM%1 nedostupný od %2")
                                   .arg(selectedPort())
                                   .arg(platform_.longTime(now.time())));
        portLostLabel->setToolTip(portLostLabel->text());
        portLostLabel->show();
    }
    if (portLostAt_.secsTo(now) < kPortOutageLimitS)
        return true;
    endPortOutage();
    return false;
}

void TVexa_04::endPortOutage() {
    portLostAt_ = QDateTime();
    portLostLabel->hide();
}

void TVexa_04::showErrorState() {
    lb_error->show();
    for (QLabel* panel : pa_meas)
        panel->setText(QStringLiteral("0"));
    for (QLabel* panel : pa_sp)
        panel->setText(QStringLiteral("0"));
    for (QLabel* label : lb_yout)
        label->setText(QStringLiteral("0 %"));
    for (QLabel* relay : pa_re)
        SetPanelColour(relay, palette().color(QPalette::Button));
}

bool TVexa_04::measuring() const {
    return Timer1->isActive();
}

void TVexa_04::StartMeasuring() {
    portOpenedThisRun_ = false;
    autoStarted_ = false;
    Timer1->start();
    mn_start->setChecked(true);
    mn_start->setText(QStringLiteral("&Stop měření"));
    lb_stop->hide();
    tl_start->hide();
    UpdateStatusBar();
}

void TVexa_04::resumePolling() {
    // The second the dialog closed in counts as polled: a tick left in it would poll at once,
    // the next second's poll following within a moment.
    lastSecond = static_cast<std::uint16_t>(platform_.now().time().second());
    Timer1->start();
}

void TVexa_04::StopMeasuring() {
    Timer1->stop();
    mn_start->setChecked(false);
    mn_start->setText(QStringLiteral("&Start měření"));
    lb_stop->show();
    tl_start->show();
    UpdateStatusBar();
}

void TVexa_04::mn_startClick() {
    if (mn_start->isChecked())
        StopMeasuring();
    else
        StartMeasuring();
    if (!logging)
        platform_.messageBox(this, QStringLiteral("Není otevřen žádný soubor."),
                             QStringLiteral("SOUBOR"), MsgIcon::Information);
}

// ---- Commands that hand the line to a dialog -------------------------------------------------

void TVexa_04::mn_komunikaceClick() {
    TimerBracket bracket(*this);
    if (windows_.port)
        platform_.execModal(*windows_.port);
    line_.ClosePort();
    showStation();
}

void TVexa_04::mn_parametryClick() {
    TimerBracket bracket(*this);
    openSelectedPort();
    if (windows_.menu_mod) {
        // The service report shows the trend chart as it stands, drawn as vectors.
        windows_.menu_mod->reportChart = [this](QPicture& picture) {
            QPainter painter(&picture);
            Chart1->drawChart(painter, QRect(0, 0, 720, 300));
        };
        platform_.execModal(*windows_.menu_mod);
    }
    line_.ClosePort();
}

void TVexa_04::runLineDialog(QDialog& dialog) {
    TimerBracket bracket(*this);
    openSelectedPort();
    platform_.execModal(dialog);
    line_.ClosePort();
}

void TVexa_04::mn_identClick() {
    TimerBracket bracket(*this);
    openSelectedPort();
    if (windows_.about_ident)
        platform_.execModal(*windows_.about_ident);
    line_.ClosePort();
}

void TVexa_04::mn_zaznamClick() {
    TimerBracket bracket(*this);
    openSelectedPort();
    if (!rk50::ReadIdentification(link_)) {
        platform_.messageBox(nullptr, QStringLiteral("Nebylo identifikováno zařízení"),
                             QStringLiteral("ERROR"), MsgIcon::Warning);
    } else if (rk50::firmwareId(link_.ident) == "LX-T-40-03") {
        if (windows_.FormZaznam)
            platform_.execModal(*windows_.FormZaznam);
    } else {
        platform_.messageBox(nullptr,
                             QStringLiteral("Pro tento typ regulátoru není tato funkce přístupná."),
                             QStringLiteral("STOP"), MsgIcon::Information);
    }
    line_.ClosePort();
}

void TVexa_04::mn_aboutClick() {
    if (windows_.AboutBox)
        platform_.execModal(*windows_.AboutBox);
}

void TVexa_04::mn_exitClick() {
    close();
}

// ---- Chart and log file --------------------------------------------------------------------

void TVexa_04::AddChartPoints() {
    // The point's time is the poll's, taken before the interval test.
    const QDateTime x = pollTime_;
    ++graphTicks;
    if (graphTicks < graphIntervalSeconds)
        return;
    graphTicks = 0;
    // One point out per point in, tested before adding: a series holds pointCount + 1 points,
    // and a lowered pointCount thins nothing at once.
    if (Chart1->count(0) > pointCount) {
        for (int k = 0; k < TrendChart::kSeriesCount; ++k)
            Chart1->deleteOldest(k);
    }
    const char separator = platform_.decimalSeparator().toLatin1();
    for (std::size_t k = 0; k < 4; ++k) {
        // A caption that is no number (a bad reading shown as "NaN") breaks the curve.
        const double y = rk50::ParseLocaleNumber(pa_meas[k]->text().toStdString(), separator)
                             .value_or(std::numeric_limits<double>::quiet_NaN());
        Chart1->addPoint(static_cast<int>(k), x, y, TrendChart::colorFromBgr(seriesColour[k]),
                         QString());
    }
}

void TVexa_04::AddLogLine() {
    ++ticksSinceFlush;
    ++fileTicks;
    if (fileTicks < fileIntervalSeconds)
        return;
    fileTicks = 0;
    const QDateTime now = pollTime_;
    std::array<std::string, 4> values;
    for (std::size_t k = 0; k < 4; ++k)
        values[k] = pa_meas[k]->text().toStdString();
    logBuffer += QString::fromStdString(
        rk50::FormatLogLine(values, platform_.longTime(now.time()).toStdString(),
                            platform_.shortDate(now.date()).toStdString()));
    if (ticksSinceFlush > 60) {
        ticksSinceFlush = 0;
        // Lines that could not be written stay in memory and go to the next file chosen.
        // Logging stops at such a failure, so the buffer does not grow behind it.
        if (AppendToLogFile(logBuffer))
            logBuffer.clear();
    }
}

bool TVexa_04::AppendToLogFile(const QString& text) {
    rk50::UserFileFault fault = rk50::UserFileFault::None;
    if (rk50::AppendToLogFile(SaveDialog1.fileName.toStdString(), text.toStdString(), &fault))
        return true;
    // Logging stops before the box: polls that run while it is open must not write again.
    logging = false;
    UpdateStatusBar();
    // A full disk is no file that cannot be opened: the user must free room, not pick a file.
    const QString message = fault == rk50::UserFileFault::DiskFull
                                ? QStringLiteral("Disk je plný, do výstupního souboru nelze zapsat")
                                : QStringLiteral("Nemůže otevřít výstupní soubor");
    auto tell = [this, message] {
        platform_.messageBox(this, message, QStringLiteral("CHYBA"), MsgIcon::Warning);
    };
    // From a poll the box is shown once the poll has returned: a box opened inside it would
    // hold the poll up, and measuring would lose its once-a-second rhythm while it is open.
    if (polling_)
        QTimer::singleShot(0, this, [this, tell] { RunHandler(platform_, this, tell); });
    else
        tell();
    return false;
}

void TVexa_04::mn_newClick() {
    TimerBracket bracket(*this);
    if (const std::optional<QString> chosen = platform_.askSaveFile(this, SaveDialog1)) {
        SaveDialog1.fileName = *chosen;
        rk50::UserFileFault fault = rk50::UserFileFault::None;
        if (rk50::CreateLogFile(chosen->toStdString(), &fault))
            logging = true;
        else
            ShowError(platform_, this,
                      QStringLiteral("Soubor %1 nelze vytvořit%2.")
                          .arg(QDir::toNativeSeparators(*chosen),
                               fault == rk50::UserFileFault::DiskFull
                                   ? QStringLiteral(": ") +
                                         QString::fromUtf8(rk50::UserFileFaultText(fault))
                                   : QString()));
    }
    if (!LogFileExists(SaveDialog1.fileName))
        logging = false;
    UpdateStatusBar();
}

void TVexa_04::mn_openClick() {
    TimerBracket bracket(*this);
    // Appending to a file that is there is the point here: no overwrite question.
    struct Options {
        SaveDialogRequest& dialog;
        ~Options() {
            dialog.confirmOverwrite = true;
            dialog.hideReadOnly = true;
        }
    } restore{SaveDialog1};
    SaveDialog1.confirmOverwrite = false;
    SaveDialog1.hideReadOnly = true;
    if (const std::optional<QString> chosen = platform_.askSaveFile(this, SaveDialog1)) {
        SaveDialog1.fileName = *chosen;
        logging = true;
    } else if (!LogFileExists(SaveDialog1.fileName)) {
        logging = false;
    }
    UpdateStatusBar();
}

void TVexa_04::mn_closeClick() {
    if (logging) {
        // The closing line end marks the end of this stretch of logging.
        if (AppendToLogFile(logBuffer + QLatin1Char('\n')))
            logBuffer.clear();
    }
    logging = false;
    UpdateStatusBar();
}

void TVexa_04::mn_grafClick() {
    if (!windows_.rotace3D)
        return;
    Trotace3D& dialog = *windows_.rotace3D;
    dialog.check_3D->setChecked(chart3D);
    dialog.bar_3D->setValue(chart3DPercent);
    dialog.ed_poc_mer->setText(QString::number(pointCount));
    // The poll goes on behind the dialog; its live changes show on the chart at once.
    if (platform_.execModal(dialog) != QDialog::Accepted) {
        Chart1->setChart3DPercent(chart3DPercent);
        Chart1->setView3D(chart3D);
        return;
    }
    chart3DPercent = Chart1->chart3DPercent();
    chart3D = Chart1->view3D();
    const std::optional<long long> count =
        rk50::ParseDecimalInteger(dialog.ed_poc_mer->text().toStdString());
    if (count && *count >= 10 && *count <= 100000)
        pointCount = static_cast<std::int32_t>(*count);
}

void TVexa_04::mn_vzorkovaniClick() {
    if (!windows_.form_zaznam)
        return;
    Tform_zaznam& dialog = *windows_.form_zaznam;
    dialog.setFileUnitIndex(fileIntervalUnit);
    dialog.ed_soubor->setText(fileIntervalText);
    dialog.ed_graf->setText(graphIntervalText);
    // The poll goes on behind the dialog; the tick counters are left as they are.
    if (platform_.execModal(dialog) != QDialog::Accepted)
        return;
    fileIntervalUnit = dialog.fileUnitIndex();
    fileIntervalText = dialog.ed_soubor->text();
    graphIntervalText = dialog.ed_graf->text();
    UpdateStatusBar();
}

} // namespace rk50gui
