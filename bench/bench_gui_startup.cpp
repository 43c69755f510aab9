// Time from start to the main window shown: the program's own start-up (QApplication, the
// nine windows, settings read, first paint of the main window), measured inside the process,
// and the whole start as a user sees it (process launch, libraries, Qt, windows, first
// paint), measured from the outside over repeated launches of this program in child mode.
//
//   bench_gui_startup [RUNS]          (default 15; runs on the offscreen platform unless
//                                      QT_QPA_PLATFORM says otherwise)
#include "app/application.h"
#include "buslink/posix_backend.h"
#include "platform/qt_platform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Stops the event loop at the main window's first paint.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            QMetaObject::invokeMethod(qApp, &QApplication::quit, Qt::QueuedConnection);
        }
        return false;
    }
    bool painted = false;
};

// Child mode: one start of the program; prints the microseconds from main() to the first
// paint and to the windows being created.
int RunChild(int argc, char** argv, SteadyClock::time_point entered) {
    rk50gui::QtPlatform platform;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("RK-50"));
    const auto qtReady = SteadyClock::now();
    rk50gui::Application program(platform, std::make_unique<rk50::PosixSerialBackend>());
    const auto created = SteadyClock::now();
    FirstPaint watcher;
    program.Vexa_04().installEventFilter(&watcher);
    program.Vexa_04().show();
    QApplication::exec();
    const auto shown = SteadyClock::now();
    auto us = [&](SteadyClock::time_point t) {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::microseconds>(t - entered).count());
    };
    std::printf("%lld %lld %lld\n", us(qtReady), us(created), us(shown));
    std::fflush(stdout);
    return watcher.painted ? 0 : 1;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const auto entered = SteadyClock::now();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return RunChild(argc, argv, entered);

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    // Settings of its own, never the user's.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    std::vector<double> launch, qt, windows, inside;
    for (int i = 0; i < runs + 1; ++i) {
        QProcess child;
        QElapsedTimer timer;
        timer.start();
        child.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--child")});
        if (!child.waitForFinished(30000) || child.exitCode() != 0) {
            std::fprintf(stderr, "child run failed: %s\n",
                         child.readAllStandardError().constData());
            return 1;
        }
        const double total = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
        if (fields.size() != 3)
            return 1;
        if (i == 0)
            continue; // the first run warms the file cache
        launch.push_back(total);
        qt.push_back(fields[0].toDouble() / 1000);
        windows.push_back((fields[1].toDouble() - fields[0].toDouble()) / 1000);
        inside.push_back(fields[2].toDouble() / 1000);
    }
    std::printf("start to main window shown, %d runs (median / min / max, ms):\n", runs);
    auto row = [](const char* what, const std::vector<double>& v) {
        std::printf("  %-44s %7.1f %7.1f %7.1f\n", what, Median(v),
                    *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
    };
    row("process launch to exit after first paint", launch);
    row("main() to first paint of the main window", inside);
    row("  of it: QApplication ready", qt);
    row("  of it: nine windows created, settings read", windows);
    return 0;
}
