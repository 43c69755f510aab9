// Seconds logged twice in a long run: the main window logs vexa04-sim's values over a
// pseudo-terminal at a 1 s interval, on the real event loop and the real clock, while the
// parameter editor and the identification dialog are opened from the menu and closed by their
// own buttons 20 times each, at moments spread over the run and over the phase of the second.
// Then the log file is read back: its lines, the times that stand in it twice, and the seconds
// missing from it (those while a dialog held the line apart from the rest).
//
//   bench_gui_log_seconds [SECONDS] [PATH-TO-vexa04-sim]
// SECONDS defaults to 1800; the run lasts at least that long and until every dialog has been
// shown. Exit status 1 when a time is logged twice, 2 when the run could not be made as
// planned (no simulator, a failed poll or dialog, a message box).
#include "app/application.h"
#include "buslink/posix_backend.h"
#include "gui_bench_support.h"
#include "ident/identification_dialog.h"
#include "params/parameter_editor.h"
#include "platform/platform.h"
#include "system/time_zone.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

namespace {

using rk50bench::BenchPlatform;

constexpr int kOpeningsEach = 20;
constexpr int kDialogs = 2 * kOpeningsEach;
// A dialog whose work has not ended by then is closed all the same, and counted.
constexpr qint64 kLongestWorkMs = 60000;

struct Showing {
    QDateTime opened;
    QDateTime closed;
};

QString LoadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readLine()).section(QLatin1Char(' '), 0, 2);
}

// The log's lines by the time they carry, in the window's formats (BenchPlatform's).
struct LogFigures {
    int lines = 0;
    int twice = 0;
    int unreadable = 0;
    std::vector<QDateTime> missing; // the seconds no line stands for
    QStringList repeated;           // the lines whose time came before
};

LogFigures ReadLog(const QString& path) {
    LogFigures f;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return f;
    const QList<QByteArray> rows = file.readAll().split('\n');
    QMap<QDateTime, int> seen;
    QDateTime previous;
    for (qsizetype i = 1; i < rows.size(); ++i) { // the header first
        const QString row = QString::fromLatin1(rows[i]).trimmed();
        if (row.isEmpty())
            continue;
        ++f.lines;
        const QString time = row.section(QLatin1Char(';'), 4, 4).trimmed();
        const QString date = row.section(QLatin1Char(';'), 5, 5).trimmed();
        const QDateTime at = QDateTime::fromString(date + QLatin1Char(' ') + time,
                                                   QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        if (!at.isValid()) {
            ++f.unreadable;
            continue;
        }
        if (seen[at]++ > 0) {
            ++f.twice;
            f.repeated << row;
        }
        if (previous.isValid())
            for (QDateTime s = previous.addSecs(1); s < at; s = s.addSecs(1))
                f.missing.push_back(s);
        if (!previous.isValid() || at > previous)
            previous = at;
    }
    return f;
}

// The moment the poll timer last ticked.
class TickWatch final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer)
            last = QDateTime::currentDateTime();
        return QObject::eventFilter(watched, event);
    }
    QDateTime last;
};

bool DuringAShowing(const QDateTime& second, const std::vector<Showing>& showings) {
    const qint64 s = second.toSecsSinceEpoch();
    return std::any_of(showings.begin(), showings.end(), [s](const Showing& d) {
        return d.opened.toSecsSinceEpoch() <= s && s <= d.closed.toSecsSinceEpoch();
    });
}

} // namespace

int main(int argc, char** argv) {
    rk50::TakeTimeZoneOnce(); // as the program's entry does
    QTemporaryDir home;
    rk50bench::OffscreenWithOwnSettings(home);
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1800;
    const QString simPath =
        rk50bench::FindSimulator(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());
    if (simPath.isEmpty())
        return 2;

    const QString link = home.filePath(QStringLiteral("ttyVEXA"));
    QProcess sim;
    if (!rk50bench::StartSimulator(sim, simPath, home.path(), link,
                                   QStringLiteral("1:firmware=LX-T-40-03"), 1))
        return 2;
    {
        QFile ini(home.filePath(QStringLiteral("OrbelLX_T40.ini")));
        if (!ini.open(QIODevice::Append))
            return 2;
        ini.write("[ZAZNAM]\nJ_SOUB=0\nSOUBOR=1\n"); // a line every second
    }
    const QString logPath = home.filePath(QStringLiteral("log.txt"));
    const QString loadBefore = LoadAverage();

    BenchPlatform platform;
    platform.realModal = true;
    platform.saveAnswer = logPath;
    std::vector<Showing> showings;
    int unfinished = 0;
    int unread = 0;
    int polls = 0;
    int failedPolls = 0;
    qint64 closestPollsMs = std::numeric_limits<qint64>::max();
    QDateTime closestPollsAt;
    QElapsedTimer run;
    {
        rk50gui::Application program(platform, std::make_unique<rk50::PosixSerialBackend>());
        rk50gui::TVexa_04& w = program.Vexa_04();
        rk50gui::Tmenu_mod& editor = program.menu_mod();
        rk50gui::Tabout_ident& ident = program.about_ident();
        w.show();
        w.mn_new->trigger();
        if (!w.logging) {
            std::fprintf(stderr, "the log file could not be made\n");
            return 2;
        }
        // A poll is timed from the tick that started it: its reply may come late.
        TickWatch ticks;
        w.Timer1->installEventFilter(&ticks);
        QDateTime previousPoll;
        QObject::connect(&w, &rk50gui::TVexa_04::polled, [&](bool accepted) {
            if (previousPoll.isValid() && previousPoll.msecsTo(ticks.last) < closestPollsMs) {
                closestPollsMs = previousPoll.msecsTo(ticks.last);
                closestPollsAt = ticks.last;
            }
            previousPoll = ticks.last;
            ++polls;
            failedPolls += accepted ? 0 : 1;
        });

        // The dialog k opens at its share of the run, shifted within the second by a step that
        // visits every phase; the next waits for the one before to close.
        const qint64 runMs = qint64(seconds) * 1000;
        auto plannedMs = [&](int k) {
            return (2 * k + 1) * runMs / (2 * kDialogs) + (k * 337) % 1000;
        };
        int next = 0;
        bool dialogOpen = false;
        std::function<void()> openNext;
        auto finishIfDone = [&] {
            if (next == kDialogs && !dialogOpen && run.elapsed() >= runMs)
                QApplication::quit();
        };
        openNext = [&] {
            const int k = next++;
            const bool isEditor = k % 2 == 0;
            QDialog* dialog = isEditor ? static_cast<QDialog*>(&editor) : &ident;
            // Once its work has ended the user reads for a moment (up to two seconds, at a
            // phase of its own) and presses the dialog's own button.
            const int readMs = (k * 211) % 1000 + (k % 3) * 500;
            QElapsedTimer shown;
            platform.onModal = [&, dialog, readMs, isEditor, shown](QDialog&) mutable {
                shown.start();
                // The dialog keeps the texts of its last showing: only this one's answer counts.
                ident.lb_zarizeni->clear();
                auto* watch = new QTimer(dialog);
                watch->setInterval(20);
                QObject::connect(
                    watch, &QTimer::timeout, [&, dialog, watch, readMs, isEditor, shown] {
                        const bool working = isEditor ? editor.opening() : ident.Timer1->isActive();
                        const bool stuck = shown.elapsed() > kLongestWorkMs;
                        if (!dialog->isVisible() || (working && !stuck))
                            return;
                        watch->stop();
                        watch->deleteLater();
                        unfinished += stuck ? 1 : 0;
                        QTimer::singleShot(readMs, dialog, [&, isEditor] {
                            if (isEditor)
                                editor.tl_exit->click();
                            else
                                ident.OKButton->click();
                        });
                    });
                watch->start();
            };
            dialogOpen = true;
            Showing showing{QDateTime::currentDateTime(), {}};
            (isEditor ? w.mn_parametry : w.mn_ident)->trigger();
            showing.closed = QDateTime::currentDateTime();
            showings.push_back(showing);
            dialogOpen = false;
            if (isEditor ? editor.FirmwareVariant != 3 : ident.lb_zarizeni->text().isEmpty())
                ++unread;
            if (next < kDialogs)
                QTimer::singleShot(std::max<qint64>(plannedMs(next) - run.elapsed(), 1000),
                                   Qt::PreciseTimer, &w, [&] { openNext(); });
            finishIfDone();
        };

        w.StartMeasuring();
        run.start();
        QTimer::singleShot(plannedMs(0), Qt::PreciseTimer, &w, [&] { openNext(); });
        QTimer::singleShot(runMs, Qt::PreciseTimer, &w, finishIfDone);
        QApplication::exec();
        w.mn_close->trigger(); // the lines still in memory, and the empty line
        w.StopMeasuring();
        w.close();
    }
    const double wallS = static_cast<double>(run.elapsed()) / 1000;
    sim.terminate();
    sim.waitForFinished(3000);

    const LogFigures log = ReadLog(logPath);
    const auto whileShown =
        std::count_if(log.missing.begin(), log.missing.end(),
                      [&](const QDateTime& s) { return DuringAShowing(s, showings); });
    std::printf("log at a 1 s interval against vexa04-sim over a pty, %.0f s, load average "
                "%s before, %s after\n",
                wallS, qPrintable(loadBefore), qPrintable(LoadAverage()));
    std::printf("  dialogs shown:                      %d of %d (editor and identification in "
                "turn), %d unfinished, %d without the device's answer\n",
                int(showings.size()), kDialogs, unfinished, unread);
    std::printf("  polls:                              %d (%d failed), the closest two begun "
                "%lld ms apart (the second at %s)\n",
                polls, failedPolls, static_cast<long long>(closestPollsMs),
                qPrintable(closestPollsAt.toString(QStringLiteral("HH:mm:ss.zzz"))));
    std::printf("  log lines:                          %d (%d unreadable)\n", log.lines,
                log.unreadable);
    std::printf("  times logged twice:                 %d\n", log.twice);
    std::printf("  seconds missing, a dialog open:     %lld\n", static_cast<long long>(whileShown));
    std::printf("  seconds missing, otherwise:         %lld\n",
                static_cast<long long>(log.missing.size()) - whileShown);
    for (const QDateTime& s : log.missing)
        if (!DuringAShowing(s, showings))
            std::printf("    missing %s\n", qPrintable(s.toString(QStringLiteral("HH:mm:ss"))));
    for (const QString& row : log.repeated)
        std::printf("    twice: %s\n", qPrintable(row));
    std::printf("  message boxes:                      %d\n", platform.boxes);
    if (log.twice > 0)
        return 1;
    const bool asPlanned = int(showings.size()) == kDialogs && unfinished == 0 && unread == 0 &&
                           failedPolls == 0 && platform.boxes == 0 && log.lines > 0 &&
                           log.unreadable == 0;
    return asPlanned ? 0 : 2;
}
