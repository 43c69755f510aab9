#include "app/application.h"

#include "ident/about_box.h"
#include "ident/identification_dialog.h"
#include "journal/journal_window.h"
#include "monitor/auto_start_dialog.h"
#include "monitor/chart_settings_dialog.h"
#include "monitor/menu_icons.h"
#include "monitor/sampling_dialog.h"
#include "overview/line_overview_window.h"
#include "params/parameter_editor.h"
#include "portsetup/port_dialog.h"
#include "record/record_window.h"
#include "traffic/traffic_window.h"
#include "tuning/step_response_window.h"
#include "writejournal/window_journal.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>

namespace rk50gui {

Application::Application(Platform& platform, std::unique_ptr<rk50::SerialBackend> backend)
    : line_(std::move(backend)), link_(line_) {
    vexa_ = std::make_unique<TVexa_04>(platform, link_);
    QWidget* owner = vexa_.get();
    windows_.AboutBox = new TAboutBox(platform, owner);
    windows_.about_ident = new Tabout_ident(platform, link_, owner);
    windows_.port = new Tport(platform, link_, vexa_->settings, owner);
    windows_.menu_mod = new Tmenu_mod(platform, link_, parameters_, owner);
    windows_.rotace3D = new Trotace3D(platform, owner);
    windows_.rotace3D->setChart(vexa_->Chart1);
    windows_.form_zaznam = new Tform_zaznam(platform, owner);
    windows_.FormZaznam = new TFormZaznam(platform, link_, owner);
    windows_.dlg_aut_start = new Tdlg_aut_start(platform, owner);
    vexa_->attachWindows(windows_);
    // Every write of the windows goes into the change journal; the editor and the record
    // window ask it before they write, and the editor records what a stopped file left unsent.
    journal_ = std::make_unique<WindowJournal>(platform, link_, vexa_->settings);
    Tmenu_mod& editor = *windows_.menu_mod;
    editor.journalGoOn = [this, &editor] { return journal_->goOn(&editor); };
    editor.journalNotSent = [this](int da, const rk50::SetValue& v, const std::string& text) {
        journal_->tap().NotSent(da, v, text);
    };
    TFormZaznam& record = *windows_.FormZaznam;
    record.journalGoOn = [this, &record] { return journal_->goOn(&record); };
    // Modal to the main window only: the traffic window, a window of its own beside them,
    // keeps taking input while a dialog is open (its pause button, its scrolling).
    for (QDialog* dialog : std::initializer_list<QDialog*>{
             windows_.AboutBox, windows_.about_ident, windows_.port, windows_.menu_mod,
             windows_.rotace3D, windows_.form_zaznam, windows_.FormZaznam, windows_.dlg_aut_start})
        dialog->setWindowModality(Qt::WindowModal);

    // The traffic window is a tool of our own, not one of the designed windows: its menu
    // entry joins "Nástroje" here.
    // A window of its own, not the main window's: a dialog modal to the main window blocks
    // the main window's children too. It never keeps the program running on its own.
    trafficWindow_ = new TrafficWindow(platform, link_, nullptr);
    trafficWindow_->setAttribute(Qt::WA_QuitOnClose, false);
    QAction* mn_provoz = vexa_->mn_tool->addAction(QStringLiteral("Provoz na &lince"));
    mn_provoz->setObjectName(QStringLiteral("mn_provoz"));
    mn_provoz->setIcon(MenuIcon(mn_provoz->objectName()));
    QObject::connect(mn_provoz, &QAction::triggered, trafficWindow_,
                     [this] { trafficWindow_->Open(); });

    // The line overview reads through the same link when neither the poll nor a dialog has
    // it; a station it is told to make the main one is chosen as in the port dialog.
    LineOverviewWindow::LineAccess access;
    access.lineHeld = [this] { return vexa_->lineHeld(); };
    access.measuring = [this] { return vexa_->measuring(); };
    access.lastPollSecond = [this] { return int(vexa_->lastSecond); };
    access.selectedPort = [this] { return windows_.port->selectedPort(); };
    access.chooseStation = [this](std::uint8_t station) {
        Tport& port = *windows_.port;
        if (station >= port.cb_da->count())
            return;
        port.cb_da->setCurrentIndex(station);
        port.cb_daChange();
        port.FormClose();
        vexa_->showStation();
    };
    lineOverview_ =
        new LineOverviewWindow(platform, link_, vexa_->settings, std::move(access), owner);
    QAction* mn_prehled = vexa_->mn_tool->addAction(QStringLiteral("Pře&hled linky"));
    mn_prehled->setObjectName(QStringLiteral("mn_prehled"));
    mn_prehled->setIcon(MenuIcon(mn_prehled->objectName()));
    QObject::connect(mn_prehled, &QAction::triggered, lineOverview_,
                     [this] { lineOverview_->Open(); });
    QObject::connect(vexa_.get(), &TVexa_04::polled, lineOverview_,
                     [this](bool accepted) { lineOverview_->TakeMainPoll(accepted); });

    // The step response talks to the main window's station with the line lent to it, as the
    // editor does.
    stepResponseWindow_ = new StepResponseWindow(platform, link_, owner);
    stepResponseWindow_->setWindowModality(Qt::WindowModal);
    QAction* mn_odezva = vexa_->mn_tool->addAction(QStringLiteral("&Odezva okruhu..."));
    mn_odezva->setObjectName(QStringLiteral("mn_odezva"));
    mn_odezva->setIcon(MenuIcon(mn_odezva->objectName()));
    QObject::connect(mn_odezva, &QAction::triggered, stepResponseWindow_,
                     [this] { vexa_->runLineDialog(*stepResponseWindow_); });

    // The change journal is read beside everything else, like the traffic window.
    journalWindow_ = new JournalWindow(platform, vexa_->settings, nullptr);
    journalWindow_->setAttribute(Qt::WA_QuitOnClose, false);
    QAction* mn_denik = vexa_->mn_tool->addAction(QStringLiteral("&Deník změn"));
    mn_denik->setObjectName(QStringLiteral("mn_denik"));
    mn_denik->setIcon(MenuIcon(mn_denik->objectName()));
    QObject::connect(mn_denik, &QAction::triggered, journalWindow_,
                     [this] { journalWindow_->Open(); });
    QAction* mn_denik_soubor = vexa_->mn_tool->addAction(QStringLiteral("Soubor deníku &změn..."));
    mn_denik_soubor->setObjectName(QStringLiteral("mn_denik_soubor"));
    mn_denik_soubor->setIcon(MenuIcon(mn_denik_soubor->objectName()));
    QObject::connect(mn_denik_soubor, &QAction::triggered, vexa_.get(),
                     [this] { journal_->choosePath(vexa_.get()); });
}

Application::~Application() {
    delete trafficWindow_;
    trafficWindow_ = nullptr;
    delete journalWindow_;
    journalWindow_ = nullptr;
    // The dialogs are children of the main window and go with it.
    vexa_.reset();
}

QList<QWidget*> Application::windowsInOrder() const {
    return {vexa_.get(),          windows_.AboutBox,   windows_.about_ident,
            windows_.port,        windows_.menu_mod,   windows_.rotace3D,
            windows_.form_zaznam, windows_.FormZaznam, windows_.dlg_aut_start};
}

} // namespace rk50gui
