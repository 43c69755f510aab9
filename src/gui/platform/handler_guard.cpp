/*
 * Supports RunHandler: ShowError shows the program's error box, and CurrentExceptionText gives the
 * text of the exception in flight.
 */
#include "platform/handler_guard.h"

#include <stdexcept>

namespace rk50gui {

void ShowError(Platform& platform, QWidget* owner, const QString& text) {
    platform.messageBox(owner, text, QStringLiteral("RK-50"), MsgIcon::Error);
}

// Rethrows the active exception to read it. A std::exception gives its what() as UTF-8; anything
// else gives a fixed text.
QString CurrentExceptionText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Neznámá chyba");
    }
}

} // namespace rk50gui
