// RK-50: the service tool for the VEXA 04 regulators.
#include "app/application.h"
#include "platform/handler_guard.h"
#include "platform/qt_platform.h"

#ifdef _WIN32
#include "buslink/win32_backend.h"
#else
#include "buslink/posix_backend.h"
#endif

#include <QApplication>

#include <memory>

namespace {

// The last line of defence: an error that a handler did not catch is shown, never carried
// through the event loop.
class Rk50QApplication final : public QApplication {
public:
    Rk50QApplication(int& argc, char** argv, rk50gui::Platform& platform)
        : QApplication(argc, argv), platform_(platform) {}

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            try {
                rk50gui::ShowError(platform_, nullptr, rk50gui::CurrentExceptionText());
            } catch (...) {
            }
            return false;
        }
    }

private:
    rk50gui::Platform& platform_;
};

std::unique_ptr<rk50::SerialBackend> MakeBackend() {
#ifdef _WIN32
    return std::make_unique<rk50::Win32SerialBackend>();
#else
    return std::make_unique<rk50::PosixSerialBackend>();
#endif
}

} // namespace

int main(int argc, char** argv) {
    rk50gui::QtPlatform platform;
    // The program takes no arguments of its own; Qt's are left to Qt.
    Rk50QApplication app(argc, argv, platform);
    QApplication::setApplicationName(QStringLiteral("RK-50"));
    int result = 0;
    rk50gui::RunHandler(platform, nullptr, [&] {
        rk50gui::Application program(platform, MakeBackend());
        program.Vexa_04().show();
        result = QApplication::exec();
    });
    return result;
}
