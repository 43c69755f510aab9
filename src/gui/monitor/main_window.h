#pragma once
// Room monitor: the main window, its chart and small dialogs.
//
// The monitoring window "VEXA 04": the main menu, the once-a-second poll of the four circuits
// with its display and error state, the status bar, and the window's settings in the store.
#include "platform/platform.h"
#include "settings/settings_store.h"

#include <QDateTime>
#include <QMainWindow>

#include <array>
#include <cstdint>
#include <memory>

class QAction;
class QDialog;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;

namespace Ui {
class TVexa_04;
}

namespace rk50 {
struct Link;
class SerialLine;
} // namespace rk50

namespace rk50gui {

class TAboutBox;
class Tabout_ident;
class Tport;
class Tmenu_mod;
class Trotace3D;
class Tform_zaznam;
class TFormZaznam;
class Tdlg_aut_start;
class TrendChart;
class ElidedPanel;

class TVexa_04 : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kStatusPanels = 9;

    // The other windows the menu opens; they are created after this one.
    struct Windows {
        TAboutBox* AboutBox = nullptr;
        Tabout_ident* about_ident = nullptr;
        Tport* port = nullptr;
        Tmenu_mod* menu_mod = nullptr;
        Trotace3D* rotace3D = nullptr;
        Tform_zaznam* form_zaznam = nullptr;
        TFormZaznam* FormZaznam = nullptr;
        Tdlg_aut_start* dlg_aut_start = nullptr;
    };

    // Opens the settings store and runs FormCreate.
    TVexa_04(Platform& platform, rk50::Link& link, QWidget* parent = nullptr);
    ~TVexa_04() override;

    void attachWindows(const Windows& windows);
    const Windows& windows() const { return windows_; }
    Platform& platform() { return platform_; }

    // Creation and close.
    void FormCreate();
    void FormClose();
    // Closes the window as "&Konec" does, but shows no dialog: the system is ending the program
    // (a signal, the end of the desktop session) and must not wait for a user.
    void closeForShutdown();
    void FormShow();
    void UpdateStatusBar();
    // The station the poll reads, in the status bar's otherwise empty panel 3.
    void showStation();
    QString statusPanelText(int panel) const;

    // Polling and display. These raise what the port raises; the timer and the menu run them
    // through the error display.
    void Timer1Timer();
    void ShowMeasurements();
    void StartMeasuring();
    void StopMeasuring();

    // Menu and button handlers.
    void mn_startClick();
    void mn_komunikaceClick();
    void mn_parametryClick();
    void mn_identClick();
    void mn_zaznamClick();
    void mn_aboutClick();
    void mn_exitClick();
    void mn_newClick();
    void mn_openClick();
    void mn_closeClick();
    void mn_grafClick();
    void mn_vzorkovaniClick();
    void Timer2Timer();
    // A poll or a dialog opened from the menu has the line; others keep off it meanwhile.
    // A dialog of another room that talks to the regulator, run modally as the editor is: the
    // poll paused, the port open while it is on screen.
    void runLineDialog(QDialog& dialog);
    bool lineHeld() const { return polling_ || lineLent_ > 0; }
    bool measuring() const;

    // Chart and log file, fed by every poll.
    void AddChartPoints();
    void AddLogLine();
    // Appends to the log file; false (the user told, logging stopped) when it cannot be written.
    bool AppendToLogFile(const QString& text);

    // The window's own state.
    std::int32_t pointCount = 200;
    bool chart3D = true;
    std::int32_t chart3DPercent = 35;
    std::int32_t ticksSinceFlush = 0;
    std::int32_t fileTicks = 0;
    std::int32_t graphTicks = 0;
    std::int32_t errorCount = 0;
    std::uint16_t lastSecond = 0;
    std::array<std::uint32_t, 4> seriesColour{};
    QString fileIntervalText;
    QString graphIntervalText;
    std::int32_t fileIntervalUnit = 1;
    std::int32_t fileIntervalSeconds = 60;
    std::int32_t graphIntervalSeconds = 1;
    QString logBuffer;
    bool logging = false;
    bool firstShow = true;
    SettingsStore settings;
    // The log file's save dialog; its file name is the log file name.
    SaveDialogRequest SaveDialog1;

    // Controls, named as in the designed form.
    QMenuBar* MainMenu1;
    QMenu* mn_soubor;
    QAction* mn_new;
    QAction* mn_open;
    QAction* N2;
    QAction* mn_close;
    QAction* N1;
    QAction* mn_exit;
    QMenu* mn_tool;
    QAction* mn_komunikace;
    QAction* mn_parametry;
    QAction* mn_graf;
    QAction* mn_vzorkovani;
    QAction* mn_zaznam;
    QAction* mn_start;
    QMenu* mn_help;
    QAction* mn_about;
    QAction* mn_ident;
    QFrame* Panel4;
    std::array<QLabel*, 4> pa_meas{};
    std::array<QLabel*, 4> pa_sp{};
    std::array<QLabel*, 4> pa_re{};
    std::array<QLabel*, 4> lb_yout{};
    std::array<QProgressBar*, 4> ProgressBar{};
    QLabel* lb_error;
    // In the status bar while a lost port is waited for: since when.
    QLabel* portLostLabel = nullptr;
    QLabel* lb_stop;
    QPushButton* tl_start;
    TrendChart* Chart1;
    QLabel* pa_kom;
    QStatusBar* StatusBar1;
    std::array<QLabel*, kStatusPanels> StatusPanels{};
    QTimer* Timer1;
    QTimer* Timer2;

    // Designed bounds of the window.
    static constexpr int kDesignedLeft = 192;
    static constexpr int kDesignedTop = 107;
    static constexpr int kDesignedWidth = 710;
    static constexpr int kDesignedHeight = 530;

signals:
    // A poll has read the station (the link holds the outcome and values).
    void polled(bool accepted);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs a handler body, showing whatever escapes it in the error box.
    template <class F> void guarded(F&& body);
    // The COM number every user of the port opens: the port dialog's selected entry.
    int selectedPort() const;
    void openSelectedPort();
    void showErrorState();
    // One failed read: the last values stay for six, then the error state.
    void countFailedRead();
    // While logging, a port that cannot be opened or that vanished is waited for, once a
    // poll, up to kPortOutageLimitS; the status bar says since when.
    bool waitingForPort(const QDateTime& now);
    void endPortOutage();
    static constexpr qint64 kPortOutageLimitS = 600;
    void placeStatusPanels();
    void placeComIndicator();
    void restoreGeometry();
    // The last write at exit: the pending lines (or those a failed write kept) into the log
    // file, else into a rescue file in the program's data folder; the user is told once.
    void writeLinesAtExit();
    // A message the user must see at exit: a box, or standard error when no dialog may block.
    void tellAtExit(const QString& text);

    Platform& platform_;
    rk50::Link& link_;
    rk50::SerialLine& line_;
    std::unique_ptr<Ui::TVexa_04> ui_;
    Windows windows_;
    class TimerBracket;
    // Puts the poll back after a menu command's dialog, on the second's rhythm.
    void resumePolling();

    bool polling_ = false;
    QDateTime pollTime_; // the running or last poll's time
    // This measuring run has had the port open, or began by the automatic start: a port that
    // fails then is waited for while logging.
    bool portOpenedThisRun_ = false;
    bool autoStarted_ = false;
    QDateTime portLostAt_; // invalid while the port is there
    int lineLent_ = 0;     // menu commands inside their timer bracket
    bool closed_ = false;
    bool quietClose_ = false;
    // Panel 8: the log file's path, elided in the middle, whole in its tooltip.
    ElidedPanel* fileNamePanel_ = nullptr;
};

} // namespace rk50gui
