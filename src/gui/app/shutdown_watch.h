#pragma once
// Ends the program as "&Konec" does when the system asks it to go: SIGTERM, SIGHUP and SIGINT
// (a logout, a shutdown, kill, Ctrl+C) and the end of the desktop session. The main window
// closes without any dialog that would hold the shutdown up, then `quit` ends the event loops
// (also those of modal dialogs that happen to be open).
#include <QObject>

#include <functional>

class QSocketNotifier;

namespace rk50gui {

class LongWork;
class TVexa_04;

class ShutdownWatch final : public QObject {
    Q_OBJECT
public:
    // Takes the signals over at once: one that comes before a window is watched waits for it.
    explicit ShutdownWatch(std::function<void()> quit, QObject* parent = nullptr);
    ~ShutdownWatch() override;
    ShutdownWatch(const ShutdownWatch&) = delete;
    ShutdownWatch& operator=(const ShutdownWatch&) = delete;

    // The window to close; nullptr while there is none. Long bus work under way is stopped at
    // its next value boundary first, and the window closed once it has ended.
    void watch(TVexa_04* window, LongWork* work = nullptr);

private:
    void closeProgram();

    std::function<void()> quit_;
    TVexa_04* window_ = nullptr;
    LongWork* work_ = nullptr;
    bool pending_ = false;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace rk50gui
