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

#ifdef _WIN32
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
// A program of the graphical subsystem has no standard error of its own. The few messages it
// writes there (a shutdown that allows no dialog) go where its starter sent standard error, to
// the console it was started from, or else into "rk50-zpravy.txt" in the program's data folder,
// beside the rescue files they speak of. Returns that file, empty when it is not used.
QString RouteStandardError() {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
        return {};
    if (AttachConsole(ATTACH_PARENT_PROCESS) && std::freopen("CONOUT$", "w", stderr))
        return {};
    const QDir dir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    if (!dir.mkpath(QStringLiteral(".")))
        return {};
    const QString path = dir.filePath(QStringLiteral("rk50-zpravy.txt"));
    if (!_wfreopen(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()), L"a",
                   stderr))
        return {};
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return path;
}

// Leaves no empty message file behind.
void EndStandardError(const QString& path) {
    if (path.isEmpty())
        return;
    std::fflush(stderr);
    if (QFileInfo(path).size() == 0) {
        std::fclose(stderr);
        QFile::remove(path);
    }
}
#endif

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
#ifdef _WIN32
    // Held while the program runs (the system frees it at the end): the installer and the
    // uninstaller look for it and ask the user to close the program before they touch its files.
    CreateMutexW(nullptr, FALSE, L"RK-50");
#endif
    rk50gui::QtPlatform platform;
    // The program takes no arguments of its own; Qt's are left to Qt.
    Rk50QApplication app(argc, argv, platform);
    QApplication::setApplicationName(QStringLiteral("RK-50"));
#ifdef _WIN32
    const QString messageFile = RouteStandardError();
#endif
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
#ifdef _WIN32
    EndStandardError(messageFile);
#endif
    return result;
}
