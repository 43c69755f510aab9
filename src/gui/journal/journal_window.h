#pragma once
// Room journal (Qt): the change journal window.
//
// The window "Deník změn": the journal's records newest first, filtered as `rk50-cli journal`
// filters them (since, until, station, device), copyable as tab-separated text, exported as
// the command line's CSV, and its hash chain verified. Non-modal. A large journal is read and
// verified a piece at a time between turns of the event loop: the window keeps painting, work
// that lasts shows its progress after a second and can be stopped.
#include "journal/journal_listing.h"
#include "system/user_file.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QWidget>

#include <future>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;

namespace rk50gui {

class Platform;
class SettingsStore;
class JournalModel;

class JournalWindow : public QWidget {
    Q_OBJECT
public:
    JournalWindow(Platform& platform, SettingsStore& settings, QWidget* parent = nullptr);
    ~JournalWindow() override;

    // Shows the window and reads the journal anew, or brings it to the front when it is open.
    void Open();

    // One piece of the reading or the verification.
    void Timer1Timer();
    void tl_nacistClick();
    void tl_overitClick();
    void tl_exportClick();
    void tl_zastavitClick();
    // A filter changed: a time checked, the rows selected again.
    void ed_odExit();
    void ed_doExit();
    void cb_staniceChange();
    void cb_zarizeniChange();
    // Ctrl+C: the selected rows as tab-separated text with the column titles.
    void CopyRows();

    // The file this window reads (the setting's, else the user's data folder's).
    QString journalPath() const;
    bool working() const { return work_ != Work::None; }
    // The text of a cell as shown, for any row of the view.
    QString cellText(int row, int column) const;
    static QStringList columnTitles();

    // Lines taken in one step, and how long the steps of one turn of the event loop may last.
    std::size_t linesPerStep = 500;
    int turnMs = 40;
    // How long work runs before its progress and the stop button are shown.
    int progressAfterMs = 1000;

    // Controls.
    QLineEdit* ed_od;
    QLineEdit* ed_do;
    QComboBox* cb_stanice;
    QComboBox* cb_zarizeni;
    QPushButton* tl_nacist;
    QPushButton* tl_overit;
    QPushButton* tl_export;
    QPushButton* tl_zastavit;
    QProgressBar* bar_prubeh;
    QTableView* Grid_denik;
    QLabel* lb_soubor;
    QLabel* lb_overeni;
    QLabel* lb_stav;
    QTimer* Timer1;

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Work { None, Reading, Verifying };
    void start(Work work);
    void takeTurn();
    void stop();
    // `whole`: the work ran to its end (else it was stopped); `problem`: why the file could
    // not be read.
    void endReading(bool whole, const QString& problem = {});
    void endVerifying(bool whole, const QString& problem = {});
    // The filter's time field checked: false (after saying so) when it holds no time.
    bool checkTime(QLineEdit* field);
    rk50::JournalFilter filter() const;
    void fillChoices();
    void applyFilter();
    void showStatus();
    void setWorking(bool on);

    Platform& platform_;
    SettingsStore& settings_;
    JournalModel* model_;
    Work work_ = Work::None;
    // The file read and made ready for its scan on a thread of its own.
    struct FileRead {
        rk50::UserFileFault fault = rk50::UserFileFault::None;
        std::unique_ptr<rk50::JournalScan> scan;
    };
    std::future<FileRead> fileRead_;
    std::unique_ptr<rk50::JournalScan> scan_;
    QElapsedTimer workTime_;
    QString path_;
    // What was read, in file order; the epoch of each record's time (oldest when it has none).
    std::vector<rk50::JournalRecord> records_;
    std::vector<std::size_t> lines_;
    std::vector<long long> epochs_;
    int skipped_ = 0;
    QString readProblem_; // why the journal could not be read, or that its reading stopped
    // The rows shown: indexes into records_, newest first.
    std::vector<std::size_t> shown_;
};

} // namespace rk50gui
