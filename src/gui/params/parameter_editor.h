#pragma once
// Room params: the parameter editor and its pages.
//
// The parameter editor "MENU": reads the regulator's parameters of all four circuits into the
// ParameterImage when shown, shows the chosen circuit on seven pages and reads and writes each
// page's group. The frame lives here; the pages in page_*.cpp.
#include "regulator/group_transfer.h"
#include "regulator/parameter_image.h"
#include "regulator/parameter_set_file.h"
#include "regulator/parameter_set_transfer.h"
#include "regulator/program_transfer.h"

#include <QDateTime>
#include <QDialog>
#include <QSet>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPicture;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace Ui {
class Tmenu_mod;
}

namespace rk50 {
struct Link;
struct ParameterInfo;
} // namespace rk50

namespace rk50gui {

class Platform;

class Tmenu_mod : public QDialog {
    Q_OBJECT
public:
    Tmenu_mod(Platform& platform, rk50::Link& link, rk50::ParameterImage& image,
              QWidget* parent = nullptr);
    ~Tmenu_mod() override;

    // Window state, kept from one showing to the next.
    int FirmwareVariant = 0;
    int currentCircuit = 0;

    // ---- Frame ----
    void FormCreate();
    void FormShow();
    void Timer1Timer();
    int DetectFirmwareVariant();
    int ReadAllParameters();
    void tl_readClick();
    void pa_okruhClick(int circuit); // pa_okruh1Click … pa_okruh4Click choose circuits 0..3
    void pa_okruh1Click() { pa_okruhClick(0); }
    void pa_okruh2Click() { pa_okruhClick(1); }
    void pa_okruh3Click() { pa_okruhClick(2); }
    void pa_okruh4Click() { pa_okruhClick(3); }
    void tl_exitClick();
    // "Nástroje › zápis": the write of the page shown.
    void mn_zapisClick();
    void PageRead(const std::function<int()>& reads);
    // `take` returns false when a field check failed.
    void PageWrite(const std::function<bool()>& take, const std::function<int()>& writes);
    void ApplyVariantLayout(int variant);
    void ShowParameters();

    // ---- Pages ALA_, REGO, SENS ----
    void ShowSensPage();
    void ShowRegoPage();
    void ShowAlaPage();
    bool TakeSensPage();
    bool TakeRegoPage();
    bool TakeAlaPage();
    void tl_read_alaClick();
    void tl_write_alaClick();
    void tl_read_regoClick();
    void tl_write_regoClick();
    void tl_read_sensClick();
    void tl_write_sensClick();
    void cb_regoChange();

    // ---- Pages OST_, _GO_, TERM ----
    void ShowOstPage();
    void ShowGoPage();
    void ShowTermPage();
    bool TakeOstPage();
    bool TakeStandbyControls();
    bool TakeGoPage();
    bool TakeTermPage();
    void tl_read_ostClick();
    void tl_write_ostClick();
    void tl_read_goClick();
    void tl_write_goClick();
    void tl_read_termClick();
    void tl_write_termClick();

    // ---- Page COMP (setpoint programs) ----
    void LayoutProgramPage(bool visible);
    void ShowProgramTable();
    int ReadProfileSelection();
    int ReadProgramTable();
    void ShowProgramPage();
    void tl_read_compClick();
    void tl_write_compClick();
    void tl_doTabulkyClick();
    void cb_prubehChange();
    void cb_c_progChange();
    void ed_tepKeyPress();
    void ed_casKeyPress();

    // ---- Parameter files (menu "&Soubor") ----
    void mn_ulozitClick();
    void mn_porovnatClick();
    void mn_nahratClick();
    // "Soubor › Servisní protokol…": the regulator read whole and drawn into a PDF.
    void mn_protokolClick();
    // Draws the main window's trend chart for the report; empty: the report has no chart.
    std::function<void(QPicture& picture)> reportChart;
    // The change journal the report takes its changes from; empty: the user's default one.
    std::function<std::string()> reportJournal;

    // The change journal's say before each write and between the groups of a file's write:
    // false stops it. Unset, every write goes on.
    std::function<bool()> journalGoOn;
    // A value of a file's write not sent because the write was stopped.
    std::function<void(int da, const rk50::SetValue& value, const std::string& text)>
        journalNotSent;

    rk50::ParameterImage& image() { return image_; }
    // From the showing until the opening sequence has ended: it starts once the window has
    // been painted.
    bool opening() const;
    const rk50::FieldOrigins& origins() const { return origins_; }
    // The background a REGO field gets when the chosen control type uses it, and otherwise.
    static QColor UsedFieldColour();
    static QColor UnusedFieldColour();

    // Frame controls.
    QMenuBar* MainMenu1;
    QAction* mn_ulozit;
    QAction* mn_porovnat;
    QAction* mn_nahrat;
    QAction* mn_protokol;
    QAction* mn_konec;
    QAction* mn_cteni;
    QAction* mn_zapis;
    QTabWidget* PageControl1;
    QWidget* tab_comp;
    QWidget* tab_ala;
    QWidget* tab_rego;
    QWidget* tab_sens;
    QWidget* tab_ost;
    QWidget* tab_go;
    QWidget* tab_term;
    QGroupBox* GroupBox1;
    std::array<QLabel*, 4> pa_okruh;
    QPushButton* tl_read;
    QPushButton* tl_exit;
    QProgressBar* bar;
    QTimer* Timer1;
    // Between the buttons: what the last write did, when it went through.
    QLabel* lb_status;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <class T> T* control(const char* name) const;
    void messageRead();
    // The read stopped because the port went away: one message that says so.
    void messageDeviceGone();
    void messageWrite();
    // Each read or write opens the port anew, as the rest of the program does: a device that
    // went away and came back on the same path is found again. A port that cannot be opened
    // leaves it closed, and the transfer fails as on a dead line.
    void reopenLine();
    // Every group of circuit `c` into the image, the pages left as they are: while other
    // circuits are read, the pages show only the circuit chosen.
    int ReadCircuit(int c);
    // The profile and program a circuit's table is read for: the regulator's own, the first
    // entries where it did not say. The selectors follow only for the circuit shown.
    struct ProgramChoice {
        int profile = 0;
        int program = 0;
        int failures = 0;
    };
    ProgramChoice readProfileSelection(int c);
    int readProgramTable(int c, int profile, int program);
    // Fields the regulator refused since the last call: read back, shown, and named with the
    // value sent and the one kept.
    QStringList readBackRefused(int c);
    // One field's value as its page shows it.
    QString fieldText(const rk50::ParameterInfo& info, int c) const;
    // Between two groups of long work: a turn for the event loop, then whether to stop (a stop
    // asked for, the device gone).
    bool interrupted();
    // The one message after a write that did not send everything: a line fault, and the
    // fields held back because this regulator never gave them. `failures` counts both.
    // Values the regulator refused are read back, shown and named with what it kept; a write
    // that went through says so in the status line, without a box.
    void messageAfterWrite(int failures, const QStringList& withheldExtra = {});
    bool journalAllows() const { return !journalGoOn || journalGoOn(); }
    void confirmWrite();
    // After an opening that got no answer: nothing of the last regulator stays on the pages
    // and nothing is writable until a read gets through.
    void ForgetStaleImage();
    void BlankPages();
    void EnableWrites();
    void advanceBar(int step);
    void startBar(int value);
    void stopBar();
    // One table field of the current circuit on its control, and back through the checks.
    void showField(const char* controlName);
    bool takeField(const char* controlName);
    // The COMP page's connections, made once with the window.
    void ConnectProgramPage();
    // A profile or program chosen by the user: the rest of cb_prubehChange; `selectorFailed`
    // says that a selector's write was not taken.
    void ProgramSelectionChanged(bool selectorFailed);
    // The profile and program selectors as the regulator runs them.
    void ShowProgramSelectors();
    // The question at the table's last cell and what a Yes does.
    void AskForNextProgram();
    rk50::ProgramPacing programPacing();
    // Parameter files: the pacing with the bar, a file chosen and read whole (nothing when
    // cancelled or refused, with the reason shown).
    rk50::ParameterSetPacing filePacing();
    // The progress window of a parameter-set transfer, shown for its length.
    void startFileWork(const QString& title);
    void endFileWork();
    // A transfer that ended for a shutdown reports on standard error: no box holds it up.
    void reportForShutdown(const QString& text);
    std::optional<QString> chooseParameterFile(const QString& title);
    std::optional<rk50::ParameterSet> readParameterFile(const QString& path);

    Platform& platform_;
    rk50::Link& link_;
    rk50::ParameterImage& image_;
    rk50::FieldOrigins origins_;
    rk50::GroupTransfer transfer_;
    std::unique_ptr<Ui::Tmenu_mod> ui_;
    // Fields the user changed since they were last shown.
    QSet<QWidget*> changed_;
    // The opening got no answer and no read has got through since.
    bool awaitingRead_ = false;
    // Program values of each circuit read from this regulator or typed since the showing.
    std::array<rk50::ProgramKnown, rk50::kCircuits> programKnown_;
    bool openOnPaint_ = false; // the showing waits for its first paint
    class TFormPrubeh* prubeh_ = nullptr;
    QDateTime workStart_;
    QDateTime lastRefresh_;
    QString workWhere_;
    bool inOpening_ = false;
};

} // namespace rk50gui
