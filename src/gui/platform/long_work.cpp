#include "platform/platform.h"

#include <QCoreApplication>
#include <QTimer>

namespace rk50gui {

LongWork::Scope::~Scope() {
    if (--work_.depth_ > 0)
        return;
    work_.stop_ = false;
    // From the event loop, after the handler that ran the work has returned: closing the
    // program under its feet would pull its windows away.
    if (std::function<void()> close = std::move(work_.afterWork_)) {
        work_.afterWork_ = nullptr;
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(close));
    }
}

void Platform::breathe(bool userInput) {
    QCoreApplication::processEvents(userInput ? QEventLoop::AllEvents
                                              : QEventLoop::ExcludeUserInputEvents);
}

} // namespace rk50gui
