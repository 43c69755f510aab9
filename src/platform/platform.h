#pragma once
// Room platform: what the windows need of the platform, behind one interface that tests
// replace. Uses the bus link and system rooms; every window room uses it.
//
// The small layer between the windows and the platform: message boxes, file dialogs, modal
// dialogs, pauses, the clock and the regional formats. The program uses QtPlatform; tests use
// one that answers message boxes, scripts dialogs and runs time on a virtual clock.
#include "system/version.h"

#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <optional>

class QDialog;
class QWidget;

namespace rk50 {
class Clock;
}

namespace rk50gui {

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
};

class Platform {
public:
    virtual ~Platform() = default;

    // A message box; `owner` nullptr gives an owner-less box. YesNo answers Yes or No.
    virtual MsgAnswer messageBox(QWidget* owner, const QString& text, const QString& caption,
                                 MsgIcon icon, MsgButtons buttons = MsgButtons::Ok) = 0;
    // The path the user confirmed, or nothing when the dialog was cancelled.
    virtual std::optional<QString> saveFileName(QWidget* owner,
                                                const SaveDialogRequest& request) = 0;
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

    // The INI file the settings are kept in; empty for the user's own store (the registry on
    // Windows). Tests and tools keep theirs apart from the user's.
    virtual QString settingsFile() { return {}; }

    // The program's file version as the about box shows it; empty when there is none.
    virtual QString programFileVersion() {
        return QString::fromStdString(rk50::ProgramFileVersion());
    }
};

} // namespace rk50gui
