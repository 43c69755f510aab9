#pragma once
// Room app: the program's entry, its windows put together, the shutdown watch and rk50-shots.
//
// The program's windows and the bus link they share. The nine windows are created once, in a
// fixed order, the monitoring window first (it owns the settings store the port dialog reads
// while it is created) and the port dialog fourth; they live until the program ends.
#include "buslink/link.h"
#include "buslink/serial_line.h"
#include "monitor/main_window.h"
#include "regulator/parameter_image.h"

#include <memory>

namespace rk50gui {

class Platform;
class LineOverviewWindow;
class TrafficWindow;
class StepResponseWindow;
class WindowJournal;
class JournalWindow;

class Application {
public:
    // The line talks through `backend`; the windows show their messages through `platform`.
    Application(Platform& platform, std::unique_ptr<rk50::SerialBackend> backend);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    TVexa_04& Vexa_04() { return *vexa_; }
    TAboutBox& AboutBox() { return *windows_.AboutBox; }
    Tabout_ident& about_ident() { return *windows_.about_ident; }
    Tport& port() { return *windows_.port; }
    Tmenu_mod& menu_mod() { return *windows_.menu_mod; }
    Trotace3D& rotace3D() { return *windows_.rotace3D; }
    Tform_zaznam& form_zaznam() { return *windows_.form_zaznam; }
    TFormZaznam& FormZaznam() { return *windows_.FormZaznam; }
    Tdlg_aut_start& dlg_aut_start() { return *windows_.dlg_aut_start; }
    // The line traffic window, opened from "Nástroje"; not one of the nine windows.
    TrafficWindow& trafficWindow() { return *trafficWindow_; }
    // The line overview window, opened from "Nástroje".
    LineOverviewWindow& lineOverview() { return *lineOverview_; }
    // The step response window "Odezva okruhu", opened from "Nástroje".
    StepResponseWindow& stepResponseWindow() { return *stepResponseWindow_; }
    // The change journal every write of the windows goes into.
    WindowJournal& journal() { return *journal_; }
    // The change journal window "Deník změn", opened from "Nástroje".
    JournalWindow& journalWindow() { return *journalWindow_; }

    rk50::SerialLine& line() { return line_; }
    rk50::Link& link() { return link_; }

    // The windows in the order they were created, the main window first.
    QList<QWidget*> windowsInOrder() const;

private:
    rk50::SerialLine line_;
    rk50::Link link_;
    // The editor's copy of the regulator's parameters, for the whole run.
    rk50::ParameterImage parameters_;
    // On the link before the first exchange, off it after the windows have gone.
    std::unique_ptr<WindowJournal> journal_;
    std::unique_ptr<TVexa_04> vexa_;
    TVexa_04::Windows windows_;
    TrafficWindow* trafficWindow_ = nullptr;     // a window of its own, deleted with the program
    LineOverviewWindow* lineOverview_ = nullptr; // a child of the main window
    StepResponseWindow* stepResponseWindow_ = nullptr; // a child of the main window
    JournalWindow* journalWindow_ = nullptr; // a window of its own, deleted with the program
};

} // namespace rk50gui
