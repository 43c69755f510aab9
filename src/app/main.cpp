// RK-50: the service tool for the VEXA 04 regulators.
#include "app/application.h"
#include "app/qt_translations.h"
#include "app/shutdown_watch.h"
#include "buslink/system_backend.h"
#include "platform/handler_guard.h"
#include "platform/qt_platform.h"
#include "system/time_zone.h"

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

} // namespace

int main(int argc, char** argv) {
    // Before Qt's threads start: the environment is not safe to change once they run.
    rk50::TakeTimeZoneOnce();
    rk50gui::QtPlatform platform;
    // The program takes no arguments of its own; Qt's are left to Qt.
    Rk50QApplication app(argc, argv, platform);
    QApplication::setApplicationName(QStringLiteral("RK-50"));
    // Lets the desktop find the menu entry, and so its icon, for the program's windows.
    QGuiApplication::setDesktopFileName(QStringLiteral("rk50"));
    rk50gui::InstallCzechQtTranslations(app);
    // Before any window: a signal from then on closes the program as "&Konec" does.
    rk50gui::ShutdownWatch shutdown([] { QCoreApplication::exit(0); });
    int result = 0;
    rk50gui::RunHandler(platform, nullptr, [&] {
        rk50gui::Application program(platform, rk50::MakeSystemSerialBackend());
        shutdown.watch(&program.Vexa_04(), &platform.longWork());
        program.Vexa_04().show();
        result = QApplication::exec();
        shutdown.watch(nullptr);
    });
    return result;
}
