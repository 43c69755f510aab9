/*
 * Turns SIGTERM, SIGHUP, SIGINT and the session manager's commit-data request into one orderly
 * close. The signal handler only writes a byte into a process-wide pipe. A socket notifier on the
 * pipe's read end brings that byte into the event loop, where closeProgram runs. A request that
 * comes before watch() names a window waits in pending_, and long work still running delays the
 * close until it ends.
 */
#include "app/shutdown_watch.h"

#include "monitor/main_window.h"
#include "platform/platform.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace rk50gui {

namespace {

#ifndef _WIN32
// A signal handler may do next to nothing: it writes a byte into this pipe, and the event
// loop reads it and closes the program as usual. One pipe for the process, as the handlers.
int signalPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

void OnSignal(int signo) {
    // write may change errno, and the code the signal interrupted may still read it.
    const int saved = errno;
    const char byte = static_cast<char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}
#endif

} // namespace

ShutdownWatch::ShutdownWatch(std::function<void()> quit, QObject* parent)
    : QObject(parent), quit_(std::move(quit)) {
#ifndef _WIN32
    // Non-blocking, so the handler never stalls on a full pipe; close-on-exec, so started programs
    // do not inherit it. If pipe2 fails, no handler is installed and notifier_ stays null.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            char bytes[16];
            // Drains every byte until the empty non-blocking pipe makes read fail, so a burst of
            // signals gives one close and old bytes do not wake the notifier again.
            while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
            }
            closeProgram();
        });
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int s : kSignals)
            sigaction(s, &action, nullptr);
    }
#endif
#ifndef QT_NO_SESSIONMANAGER
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this, [this] { closeProgram(); });
#endif
}

ShutdownWatch::~ShutdownWatch() {
#ifndef _WIN32
    if (notifier_) {
        // Default actions come back before the pipe is closed, so a later signal never writes into
        // a closed descriptor.
        for (const int s : kSignals)
            std::signal(s, SIG_DFL);
        delete notifier_;
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }
#endif
}

void ShutdownWatch::watch(TVexa_04* window, LongWork* work) {
    window_ = window;
    work_ = work;
    if (window_ && pending_)
        closeProgram();
}

void ShutdownWatch::closeProgram() {
    if (!window_) {
        pending_ = true;
        return;
    }
    pending_ = false;
    if (work_ && work_->running()) {
        // The callback re-enters closeProgram, which checks the window and the work again.
        work_->shutdownAfterWork([this] { closeProgram(); });
        return;
    }
    window_->closeForShutdown();
    if (quit_)
        quit_();
}

} // namespace rk50gui
