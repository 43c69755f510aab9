#pragma once
// The platform layer of the running program: Qt's message boxes and file dialog, real pauses,
// the machine's clock and the user's regional formats.
#include "platform/platform.h"

#include "buslink/clock.h"

class QMessageBox;
class QWidget;

namespace rk50gui {

class QtPlatform final : public Platform {
public:
    QtPlatform() = default;

    MsgAnswer messageBox(QWidget* owner, const QString& text, const QString& caption, MsgIcon icon,
                         MsgButtons buttons = MsgButtons::Ok) override;
    std::optional<QString> saveFileName(QWidget* owner, const SaveDialogRequest& request) override;
    std::optional<QString> openFileName(QWidget* owner, const SaveDialogRequest& request) override;
    int execModal(QDialog& dialog) override;

    void sleepMs(int ms) override;
    QDateTime now() override;
    rk50::Clock& busClock() override { return clock_; }

    QChar decimalSeparator() override;
    QString shortDate(const QDate& date) override;
    QString longTime(const QTime& time) override;

private:
    rk50::SystemClock clock_;
};

// Widens a message box so that its title bar shows the whole caption ("Komunikace", not
// "Kom…ace").
void FitCaption(QMessageBox& box);
// Places a window in the middle of its screen (the screen of its parent, when it has one),
// where the program's dialogs and message boxes appear. A window placed by hand keeps its
// size; one with a layout gets the size its layout asks for.
void CentreOnScreen(QWidget& window);
// Keeps a window that opens within the available geometry of the screen it is on (the
// screen of its parent, when it has one): smaller where it would not fit, moved in where it
// would reach past an edge, its frame included.
void FitOnScreen(QWidget& window);

// The regional long time format without its time-zone field: the log and the lists show the
// local wall-clock time only. In the C (POSIX) locale 24-hour ISO 8601 time, HH:mm:ss.
QString LongTimeFormat(const QLocale& locale);
// The regional short date format with a four-digit year (a file must not leave the century to
// guess); in the C (POSIX) locale, whose dates carry English month names, ISO 8601 yyyy-MM-dd.
QString ShortDateFormat(const QLocale& locale);

} // namespace rk50gui
