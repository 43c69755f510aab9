#include "test_platform.h"

#include <QDialog>

namespace rk50test {

TestPlatform::TestPlatform() : epoch(QDate(2026, 3, 2), QTime(10, 0, 0, 500)) {}

rk50gui::MsgAnswer TestPlatform::messageBox(QWidget* owner, const QString& text,
                                            const QString& caption, MsgIcon icon,
                                            MsgButtons buttons) {
    MsgAnswer answer = MsgAnswer::Ok;
    if (buttons == MsgButtons::YesNo) {
        answer = MsgAnswer::No;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
    }
    boxes.push_back({text, caption, icon, buttons, owner != nullptr, answer});
    if (onBox)
        onBox(boxes.back());
    return answer;
}

std::optional<QString> TestPlatform::saveFileName(QWidget*,
                                                  const rk50gui::SaveDialogRequest& request) {
    saveRequests.push_back(request);
    if (onSave)
        onSave(request);
    if (saveAnswers.empty())
        return std::nullopt;
    const bool confirmed = saveAnswers.front().has_value();
    const QString path = saveAnswers.front().value_or(QString());
    saveAnswers.pop_front();
    if (!confirmed)
        return std::nullopt;
    return path;
}

std::optional<QString> TestPlatform::openFileName(QWidget*,
                                                  const rk50gui::SaveDialogRequest& request) {
    openRequests.push_back(request);
    if (openAnswers.empty())
        return std::nullopt;
    const bool confirmed = openAnswers.front().has_value();
    const QString path = openAnswers.front().value_or(QString());
    openAnswers.pop_front();
    if (!confirmed)
        return std::nullopt;
    return path;
}

int TestPlatform::execModal(QDialog& dialog) {
    dialogsShown << dialog.objectName();
    DialogScript script;
    if (auto it = scripts.find(dialog.objectName()); it != scripts.end())
        script = it->second;
    else {
        // The class name with or without its namespace.
        const QString className = QString::fromLatin1(dialog.metaObject()->className());
        for (const QString& key : {className, className.section(QStringLiteral("::"), -1)}) {
            if (auto it2 = scripts.find(key); it2 != scripts.end()) {
                script = it2->second;
                break;
            }
        }
    }
    dialog.setResult(0);
    // On screen as the user would see it (the offscreen platform draws nowhere), without a
    // modal loop: the script plays the user.
    dialog.show();
    const int result = script ? script(dialog) : QDialog::Rejected;
    if (dialog.isVisible())
        dialog.done(result);
    return dialog.result();
}

void TestPlatform::sleepMs(int ms) {
    if (onSleep)
        onSleep(ms);
    if (realTime)
        realClock_.sleepMs(ms);
    else
        clock.sleepMs(ms);
}

QDateTime TestPlatform::now() {
    if (realTime)
        return QDateTime::currentDateTime();
    return epoch.addMSecs(clock.nowUs() / 1000);
}

rk50::Clock& TestPlatform::busClock() {
    if (realTime)
        return realClock_;
    return clock;
}

void TestPlatform::onDialog(const QString& nameOrClass, DialogScript script) {
    scripts[nameOrClass] = std::move(script);
}

QStringList TestPlatform::boxTexts() const {
    QStringList texts;
    for (const Box& box : boxes)
        texts << box.text;
    return texts;
}

} // namespace rk50test
