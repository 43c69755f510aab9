#pragma once
// Room platform: what the windows need of the platform, behind one interface that tests
// replace.
//
// The small layer between the windows and the platform: message boxes, file dialogs (save and
// open), modal
// dialogs, pauses, the clock and the regional formats. The program uses QtPlatform; tests use
// one that answers message boxes, scripts dialogs and runs time on a virtual clock.
#include "system/version.h"

#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QWidget;

namespace rk50 {
class Clock;
}

namespace rk50gui {

class SettingsStore;

enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgButtons { Ok, YesNo };
enum class MsgAnswer { Ok, Yes, No };

struct SaveDialogRequest {
    QString title;
    QString defaultSuffix; // without the dot, e.g. "TXT"
    QString filterName;    // e.g. "Textový soubor [*.txt]"
    QString filterPattern; // e.g. "*.txt"
    QString fileName;      // the dialog's current file name
    bool confirmOverwrite = true;
    bool hideReadOnly = true;
    // The kind of file, by which askSaveFile and askOpenFile remember its folder (a key of
    // the settings section SLOZKY); empty: nothing remembered.
    QString folderKey;
    QString folder; // where the dialog opens; empty: where the file name says
};

// Long bus work in a window: a parameter set, the editor's opening and page transfers, the
// record download. The windows get a turn between two telegrams (never inside one), so they
// keep painting; a stop asked for meanwhile (the user's "Přerušit", a shutdown signal) is
// taken at the next value boundary, and a shutdown closes the program once the work has ended.
class LongWork {
public:
    bool running() const { return depth_ > 0; }
    bool stopRequested() const { return stop_; }
    // Ignored when nothing runs: a stop belongs to one piece of work.
    void requestStop() {
        if (running())
            stop_ = true;
    }
    // A shutdown during the work: stop it, and run `close` from the event loop once it ended.
    void shutdownAfterWork(std::function<void()> close) {
        shutdown_ = true;
        stop_ = true;
        afterWork_ = std::move(close);
    }
    // Whether the work ends for a shutdown: its report goes to standard error, not a box.
    bool shuttingDown() const { return shutdown_; }

    // The work's extent; nested scopes make one piece of work.
    class Scope {
    public:
        explicit Scope(LongWork& work) : work_(work) { ++work_.depth_; }
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        LongWork& work_;
    };

private:
    int depth_ = 0;
    bool stop_ = false;
    bool shutdown_ = false;
    std::function<void()> afterWork_;
};

class Platform {
public:
    Platform();
    virtual ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    // A message box; `owner` nullptr gives an owner-less box. YesNo answers Yes or No.
    virtual MsgAnswer messageBox(QWidget* owner, const QString& text, const QString& caption,
                                 MsgIcon icon, MsgButtons buttons = MsgButtons::Ok) = 0;
    // The path the user confirmed, or nothing when the dialog was cancelled.
    virtual std::optional<QString> saveFileName(QWidget* owner,
                                                const SaveDialogRequest& request) = 0;
    // The existing file the user chose to read, or nothing when the dialog was cancelled (the
    // request's overwrite setting does not apply). A platform without files cancels.
    virtual std::optional<QString> openFileName(QWidget* owner, const SaveDialogRequest& request) {
        (void)owner;
        (void)request;
        return std::nullopt;
    }
    // The windows' file dialogs: saveFileName and openFileName opened in the folder of the
    // request's file name when that is a whole path to a folder that is there, else in the
    // folder last chosen for its kind of file, else in the user's Documents (never where the
    // program was started, which may be a folder the user cannot write). The chosen folder is
    // remembered, and the path comes back with the system's separators.
    std::optional<QString> askSaveFile(QWidget* owner, SaveDialogRequest request);
    std::optional<QString> askOpenFile(QWidget* owner, SaveDialogRequest request);

    // Shows a dialog modally and returns its result (QDialog::Accepted or Rejected).
    virtual int execModal(QDialog& dialog) = 0;

    // A pause between bus transactions.
    virtual void sleepMs(int ms) = 0;
    // The local date and time.
    virtual QDateTime now() = 0;
    // The clock the serial line's deadlines run on.
    virtual rk50::Clock& busClock() = 0;

    // Regional formats.
    virtual QChar decimalSeparator() = 0;
    virtual QString shortDate(const QDate& date) = 0;
    virtual QString longTime(const QTime& time) = 0;

    // A turn for the event loop between two telegrams of long work: paints, timers and, when
    // `userInput`, the input that modality lets through.
    virtual void breathe(bool userInput);
    LongWork& longWork() { return longWork_; }
    // The INI file the settings are kept in; empty for the user's own store (the registry on
    // Windows). Tests and tools keep theirs apart from the user's.
    virtual QString settingsFile() { return {}; }

    // The program's file version as the about box shows it; empty when there is none.
    virtual QString programFileVersion() {
        return QString::fromStdString(rk50::ProgramFileVersion());
    }

private:
    SettingsStore& folderStore();
    void prepareFolder(SaveDialogRequest& request);
    std::optional<QString> chosen(const SaveDialogRequest& request,
                                  const std::optional<QString>& path);

    LongWork longWork_;
    // The remembered folders' store, opened at the first file dialog.
    std::unique_ptr<SettingsStore> folders_;
};

} // namespace rk50gui
