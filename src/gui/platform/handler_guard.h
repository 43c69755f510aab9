#pragma once
// Errors never leave an event handler: each handler runs its body through RunHandler, which
// shows what escaped in the program's error box and lets the program go on.
#include "platform/platform.h"

#include <exception>
#include <utility>

class QWidget;

namespace rk50gui {

// The program's error box: the error's text, caption "RK-50", error icon.
void ShowError(Platform& platform, QWidget* owner, const QString& text);
// The text of the exception being handled (call inside a catch block).
QString CurrentExceptionText();

template <class F> void RunHandler(Platform& platform, QWidget* owner, F&& body) noexcept {
    try {
        std::forward<F>(body)();
    } catch (...) {
        try {
            ShowError(platform, owner, CurrentExceptionText());
        } catch (...) {
            // Nothing sensible is left to do when even the error box fails.
        }
    }
}

} // namespace rk50gui
