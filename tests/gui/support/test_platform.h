#pragma once
// The platform layer of the window tests: message boxes are recorded and answered from a
// queue, modal dialogs are driven by scripts, pauses and the clock run on a virtual clock, and
// the regional formats are whatever the test sets.
#include "platform/platform.h"

#include "buslink/clock.h"

#include <QDateTime>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace rk50test {

using rk50gui::MsgAnswer;
using rk50gui::MsgButtons;
using rk50gui::MsgIcon;

class TestPlatform final : public rk50gui::Platform {
public:
    struct Box {
        QString text;
        QString caption;
        MsgIcon icon;
        MsgButtons buttons;
        bool hasOwner;
        MsgAnswer answer;
    };
    // Drives a dialog that is on screen (shown without a modal loop) and returns the result
    // to end it with, unless the script has ended it itself.
    using DialogScript = std::function<int(QDialog&)>;

    TestPlatform();

    rk50gui::MsgAnswer messageBox(QWidget* owner, const QString& text, const QString& caption,
                                  MsgIcon icon, MsgButtons buttons = MsgButtons::Ok) override;
    std::optional<QString> saveFileName(QWidget* owner,
                                        const rk50gui::SaveDialogRequest& request) override;
    std::optional<QString> openFileName(QWidget* owner,
                                        const rk50gui::SaveDialogRequest& request) override;
    int execModal(QDialog& dialog) override;
    void sleepMs(int ms) override;
    QDateTime now() override;
    rk50::Clock& busClock() override;
    QChar decimalSeparator() override { return separator; }
    QString shortDate(const QDate& date) override { return date.toString(dateFormat); }
    QString longTime(const QTime& time) override { return time.toString(timeFormat); }
    QString programFileVersion() override { return fileVersion; }
    QString settingsFile() override { return settingsPath; }

    // A script for the dialog with this object name or class name (object name first).
    void onDialog(const QString& nameOrClass, DialogScript script);
    // Moves the virtual clock on.
    void advanceMs(std::int64_t ms) { clock.advanceUs(ms * 1000); }

    QStringList boxTexts() const;
    void clearBoxes() { boxes.clear(); }

    // Every box shown, oldest first; Yes/No boxes take their answers from `answers` (No when
    // it is empty).
    std::vector<Box> boxes;
    std::deque<MsgAnswer> answers;
    // Called with each pause between bus transactions.
    std::function<void(int ms)> onSleep;
    // Called as each box is shown, to look at the program's state at that moment.
    std::function<void(const Box&)> onBox;

    // Object names of the dialogs shown, in order.
    QStringList dialogsShown;
    std::map<QString, DialogScript> scripts;

    // File dialogs: each request is recorded and answered from `saveAnswers` (cancelled when
    // it is empty); `onSave` looks at the program's state while the dialog is open.
    std::vector<rk50gui::SaveDialogRequest> saveRequests;
    std::deque<std::optional<QString>> saveAnswers;
    std::function<void(const rk50gui::SaveDialogRequest&)> onSave;
    // Called after each pause, to act while long work runs (between two telegrams).
    std::function<void()> afterSleep;
    // Open dialogs, the same way: recorded apart from the save dialogs, answered from
    // `openAnswers`.
    std::vector<rk50gui::SaveDialogRequest> openRequests;
    std::deque<std::optional<QString>> openAnswers;

    rk50::VirtualClock clock;
    // Real time instead (end-to-end runs): the machine's clock, real pauses.
    bool realTime = false;
    QDateTime epoch;
    QChar separator = QLatin1Char('.');
    QString dateFormat = QStringLiteral("dd.MM.yyyy");
    QString timeFormat = QStringLiteral("HH:mm:ss");
    QString fileVersion = QString::fromUtf8(rk50::kProgramVersion);
    // The store the program under test uses (empty: the user's own).
    QString settingsPath;

private:
    rk50::SystemClock realClock_;
};

} // namespace rk50test
