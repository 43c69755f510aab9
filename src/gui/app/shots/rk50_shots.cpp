// rk50-shots: renders every window of the program to PNG files on the offscreen platform,
// with the main window showing live values of a simulated regulator, and reports every
// caption that does not fit its control.
//
//   rk50-shots [OUTPUT_DIR]      (default: shots)
//
// The program's settings are kept in a temporary folder; the user's own are not touched.
#include "app/application.h"
#include "app/qt_translations.h"
#include "buslink/frame.h"
#include "buslink/inprocess_backend.h"
#include "buslink/services.h"
#include "ident/identification_dialog.h"
#include "journal/journal.h"
#include "journal/journal_window.h"
#include "model/bus.h"
#include "overview/line_overview_window.h"
#include "params/parameter_editor.h"
#include "params/parameter_files.h"
#include "platform/platform.h"
#include "portsetup/port_dialog.h"
#include "record/record_window.h"
#include "regulator/program_transfer.h"
#include "traffic/traffic_window.h"
#include "tuning/step_response_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// Boxes are printed instead of shown; time runs on a virtual clock.
class ShotPlatform final : public rk50gui::Platform {
public:
    // Every box is answered No, so any question the program asks is declined without waiting for a
    // user; its caption and text go to standard error, where the person running the shots can read
    // them.
    rk50gui::MsgAnswer messageBox(QWidget*, const QString& text, const QString& caption,
                                  rk50gui::MsgIcon, rk50gui::MsgButtons) override {
        std::fprintf(stderr, "message box %s: %s\n", qPrintable(caption), qPrintable(text));
        return rk50gui::MsgAnswer::No;
    }
    // A save dialog always comes back with no name, as if it had been cancelled.
    std::optional<QString> saveFileName(QWidget*, const rk50gui::SaveDialogRequest&) override {
        return std::nullopt;
    }
    // Modal dialogs are never run; each one returns as if it had been rejected.
    int execModal(QDialog&) override { return QDialog::Rejected; }
    // Sleeping is handed to the virtual clock rather than to the system.
    void sleepMs(int ms) override { clock.sleepMs(ms); }
    // Wall time is a fixed start plus the virtual clock's microseconds divided by 1000, so the
    // times shown in the shots are the same on every run; for example, 120 virtual seconds give
    // the start plus 120000 ms.
    QDateTime now() override {
        return QDateTime(QDate(2026, 3, 2), QTime(10, 0, 0, 500)).addMSecs(clock.nowUs() / 1000);
    }
    // The link's timing reads the same virtual clock that now() reads.
    rk50::Clock& busClock() override { return clock; }
    // Fixed separator, date and time formats make caption widths independent of the machine's
    // locale.
    QChar decimalSeparator() override { return QLatin1Char('.'); }
    QString shortDate(const QDate& date) override { return date.toString("dd.MM.yyyy"); }
    QString longTime(const QTime& time) override { return time.toString("HH:mm:ss"); }
    // Points the settings store at the file in the temporary folder that main sets up.
    QString settingsFile() override { return settingsPath; }

    // Shared with the in-process ports and advanced by main between timer firings.
    rk50::VirtualClock clock;
    QString settingsPath;
};

// The main window, whose object name is Vexa_04, is saved as main-window.png; every other window
// is saved as its object name plus ".png".
QString FileNameFor(const QWidget* window) {
    return window->objectName() == QLatin1String("Vexa_04") ? QStringLiteral("main-window.png")
                                                            : window->objectName() + ".png";
}

// Captions that the control cannot show in full.
int ReportClipped(QWidget* window) {
    int clipped = 0;
    // Prints one line for each control that is too small and counts it; the count feeds the
    // program's exit status.
    auto report = [&](QWidget* w, const QString& text, int need, int have) {
        std::fprintf(stderr, "clipped: %s/%s \"%s\" needs %d px, has %d\n",
                     qPrintable(window->objectName()), qPrintable(w->objectName()),
                     qPrintable(text), need, have);
        ++clipped;
    };
    // Only controls that are drawn in this window and visible in it are checked, so children of
    // separate windows and controls on hidden pages are skipped.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || !w->isVisibleTo(window))
            continue;
        // Widths are measured with each control's own font, which may differ from the
        // application's font.
        const QFontMetrics fm(w->font());
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // Wrapping labels, empty labels and picture labels are skipped, since none of them has
            // a single line of text that could overflow.
            if (label->wordWrap() || label->text().isEmpty() || !label->pixmap().isNull())
                continue;
            // The usable area is the contents rectangle shrunk by the margin on every side; for
            // example, a contents rectangle 100 px wide with a margin of 2 leaves 96 px.
            const QRect inside = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                                -label->margin(), -label->margin());
            // The ampersand that marks a mnemonic is not drawn, so it is removed before the text
            // is measured.
            const QString text = QString(label->text()).remove(QLatin1Char('&'));
            const int need = fm.horizontalAdvance(text);
            // Width is checked first; height is reported only when the width fits, and 2 px of
            // overrun are tolerated before a label counts as too low.
            if (need > inside.width())
                report(label, text, need, inside.width());
            else if (fm.height() > inside.height() + 2)
                report(label, text + " (height)", fm.height(), inside.height());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            const QString text = QString(button->text()).remove(QLatin1Char('&'));
            if (text.isEmpty())
                continue;
            // 8 px are added to the text width; check boxes and radio buttons also need their
            // indicator plus 4 px, so a 60 px caption with a 13 px indicator needs 60 + 8 + 13 + 4
            // = 85 px.
            int need = fm.horizontalAdvance(text) + 8;
            if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
                need += w->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 4;
            if (need > button->width())
                report(button, text, need, button->width());
        } else if (auto* list = qobject_cast<QComboBox*>(w)) {
            // A combo box must fit its widest item plus room for the arrow, taken as a scroll
            // bar's width plus 8 px; the box is reported once, as "items", not once per item.
            int widest = 0;
            for (int i = 0; i < list->count(); ++i)
                widest = std::max(widest, fm.horizontalAdvance(list->itemText(i)));
            const int arrow = w->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
            if (widest + arrow > list->width())
                report(list, "items", widest + arrow, list->width());
        }
    }
    return clipped;
}

// Every page of the parameter editor as a regulator of firmware variant 1, 2 and 3 (stations
// 1, 2, 3) shows it after the opening read; returns the number of clipped captions.
int ShotEditorPages(rk50gui::Application& app, const QString& outDir) {
    int clipped = 0;
    rk50gui::Tmenu_mod& editor = app.menu_mod();
    for (int variant = 1; variant <= 3; ++variant) {
        // Each variant is a separate simulated station at address 1, 2 or 3, added in main with a
        // firmware string that ends in that digit.
        rk50::SetDestinationAddress(app.link(), static_cast<std::uint8_t>(variant));
        // The line is opened afresh for each station and closed afterwards; a failed open counts
        // as one failure, ends the editor shots and still makes the run exit with status 1.
        if (app.line().OpenPort(1) != 0)
            return clipped + 1;
        editor.show();
        // Firing the editor's timer by hand runs it synchronously, so the pages are filled before
        // they are grabbed.
        QMetaObject::invokeMethod(editor.Timer1, "timeout", Qt::DirectConnection);
        for (int i = 0; i < editor.PageControl1->count(); ++i) {
            // Tabs that are hidden for this variant get no shot.
            if (!editor.PageControl1->isTabVisible(i))
                continue;
            editor.PageControl1->setCurrentIndex(i);
            // Lets the newly chosen page lay out and paint before grab() is called.
            QApplication::processEvents();
            // The file name carries the variant and the tab's caption; for example, variant 2 on a
            // tab named REGO gives menu_mod-v2-REGO.png.
            const QString path = QDir(outDir).filePath(QStringLiteral("menu_mod-v%1-%2.png")
                                                           .arg(variant)
                                                           .arg(editor.PageControl1->tabText(i)));
            // A failed save counts as one more problem and stops the remaining editor shots.
            if (!editor.grab().save(path))
                return clipped + 1;
            std::printf("%s (menu_mod, variant %d)\n", qPrintable(path), variant);
            clipped += ReportClipped(&editor);
        }
        // Returns to the first page, so the next variant and any later use of the editor start
        // there.
        editor.PageControl1->setCurrentIndex(0);
        editor.hide();
        app.line().ClosePort();
    }
    return clipped;
}

// The COMP page of the variant-3 regulator (station 3) with each profile that has a table.
int ShotProgramPages(rk50gui::Application& app, const QString& outDir) {
    int clipped = 0;
    rk50gui::Tmenu_mod& editor = app.menu_mod();
    rk50::SetDestinationAddress(app.link(), 3);
    // SETP is not in the list, because only profiles that have a table are shot.
    for (const char* profile : {"RAMP", "JUMP", "ETRM"}) {
        if (app.line().OpenPort(1) != 0)
            return clipped + 1;
        // The profile's number is its position in SETP, RAMP, JUMP, ETRM, so RAMP is 1, JUMP 2 and
        // ETRM 3; it is written to the station before the editor reads from it.
        const auto index = static_cast<std::uint8_t>(
            QStringList{"SETP", "RAMP", "JUMP", "ETRM"}.indexOf(QLatin1String(profile)));
        // A refused write counts as one failure and ends these shots.
        if (!rk50::WriteProfileType(app.link(), 0, index))
            return clipped + 1;
        editor.pa_okruh1Click();
        editor.show();
        QMetaObject::invokeMethod(editor.Timer1, "timeout", Qt::DirectConnection);
        // The COMP tab is chosen by its widget, not by its index.
        editor.PageControl1->setCurrentWidget(editor.tab_comp);
        QApplication::processEvents();
        const QString path =
            QDir(outDir).filePath(QStringLiteral("menu_mod-v3-COMP-%1.png").arg(profile));
        if (!editor.grab().save(path))
            return clipped + 1;
        std::printf("%s (menu_mod, variant 3, %s)\n", qPrintable(path), profile);
        clipped += ReportClipped(&editor);
        // The editor is hidden and the line closed on every pass, so each profile starts from the
        // same state as the first.
        editor.hide();
        app.line().ClosePort();
    }
    return clipped;
}

} // namespace

int main(int argc, char** argv) {
    // Uses the offscreen platform unless the caller already chose one, so the shots need no
    // display; a QT_QPA_PLATFORM that is already set is left as it is.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The folder is set before QApplication is created; it and everything written into it are
    // removed when main returns.
    QTemporaryDir settingsHome;
    qputenv("XDG_CONFIG_HOME", settingsHome.path().toUtf8());
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("RK-50"));
    rk50gui::InstallCzechQtTranslations(qapp);
    // The first argument, if given, names the output folder, which is created together with any
    // missing parents.
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("shots");
    QDir().mkpath(outDir);
    // The font is printed because every clipping check depends on it.
    std::printf("font: %s %d pt\n", qPrintable(QApplication::font().family()),
                QApplication::font().pointSize());

    ShotPlatform platform;
    // The settings file lives in the temporary folder as well.
    platform.settingsPath = QDir(settingsHome.path()).filePath(QStringLiteral("OrbelLX_T40.ini"));
    // The in-process ports run on the platform's virtual clock, so the simulated line and the
    // program share a single time.
    auto ports = std::make_shared<rk50::InProcessPorts>(platform.clock);
    auto bus = std::make_shared<vexa04::SimulatedBus>();
    // The bus holds a station built from the default configuration, one at address 58, and
    // stations 1 to 3 for the editor shots.
    vexa04::StationConfig first;
    bus->addStation(first);
    vexa04::StationConfig second;
    second.address = 58;
    bus->addStation(second);
    for (int variant = 1; variant <= 3; ++variant) {
        vexa04::StationConfig editorTarget;
        editorTarget.address = static_cast<std::uint8_t>(variant);
        editorTarget.firmware = "LX-T-40-0" + std::to_string(variant);
        bus->addStation(editorTarget);
    }
    // All the stations hang on the device that port 1 maps to by default, which is the port that
    // OpenPort(1) opens later.
    ports->addDevice(rk50::PortMap::defaultDevice(1), bus);

    // Each clipped caption and each failed editor shot adds to this count; any count above zero
    // makes the exit status 1.
    int clipped = 0;
    {
        // The application lives inside this block, so its windows are destroyed before the bus,
        // the ports and the temporary folder go.
        rk50gui::Application app(platform, std::make_unique<rk50::InProcessBackend>(ports));
        rk50gui::TVexa_04& main = app.Vexa_04();
        main.show();
        main.StartMeasuring();
        // Gives the main window 120 timer firings, one per virtual second, before it is shot.
        for (int i = 0; i < 120; ++i) {
            platform.clock.advanceUs(1'000'000);
            QMetaObject::invokeMethod(main.Timer1, "timeout", Qt::DirectConnection);
        }

        // Windows are shot in creation order, the main window first; each is shown, shot, checked
        // and hidden again, except the main window, which stays open.
        for (QWidget* window : app.windowsInOrder()) {
            window->show();
            QApplication::processEvents();
            if (window == &app.port()) {
                // The port dialog after a scan (it opened the line as it was shown).
                rk50gui::Tport& port = app.port();
                // The scan is driven by calling the timer handler until the dialog stops scanning,
                // so no real time passes.
                port.tl_najitClick();
                while (port.scanning())
                    port.Timer1Timer();
                QApplication::processEvents();
            }
            // The line is opened only for the download or the identification and closed right
            // after; if it does not open, the window is shot as it stands.
            if (window == &app.FormZaznam() || window == &app.about_ident()) {
                // The record window after a download, the identification dialog after its
                // identification, each with the line open as the menu commands leave it.
                if (app.line().OpenPort(1) == 0) {
                    if (window == &app.FormZaznam())
                        app.FormZaznam().tl_cteniClick();
                    else
                        app.about_ident().IdentifyDevice();
                    app.line().ClosePort();
                }
                QApplication::processEvents();
            }
            const QString path = QDir(outDir).filePath(FileNameFor(window));
            // A window that cannot be saved ends the run with status 2, which is distinct from
            // status 1 for clipped captions.
            if (!window->grab().save(path)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 2;
            }
            std::printf("%s (%s, \"%s\")\n", qPrintable(path), qPrintable(window->objectName()),
                        qPrintable(window->windowTitle()));
            clipped += ReportClipped(window);
            if (window != &main) {
                window->hide();
                continue;
            }
            // The error state after seven silent polls, measuring stopped: "ERROR", "STOP
            // MĚŘENÍ" and "Start" are on screen.
            for (std::size_t i = 0; i < bus->stationCount(); ++i)
                bus->stationAt(i).faults().silent = true;
            // Each of the seven firings follows one virtual second of clock advance.
            for (int i = 0; i < 7; ++i) {
                platform.clock.advanceUs(1'000'000);
                QMetaObject::invokeMethod(main.Timer1, "timeout", Qt::DirectConnection);
            }
            main.StopMeasuring();
            // The stations answer again after the stop, so the later shots find a working line.
            for (std::size_t i = 0; i < bus->stationCount(); ++i)
                bus->stationAt(i).faults().silent = false;
            QApplication::processEvents();
            const QString stopped = QDir(outDir).filePath("main-window-error.png");
            if (!main.grab().save(stopped))
                return 2;
            std::printf("%s (Vexa_04, error state, stopped)\n", qPrintable(stopped));
            clipped += ReportClipped(&main);
        }
        // The editor shots run after measuring was stopped in the error shot, with the line free
        // for the editor to open.
        clipped += ShotEditorPages(app, outDir);
        clipped += ShotProgramPages(app, outDir);
        // The traffic window: a few polls of station 0, then the port dialog's scan of the
        // first addresses, with station 1 answering and station 5 sending a bad checksum (the
        // editor's stations at 2 and 3 are taken off the line).
        for (std::size_t i = 0; i < bus->stationCount(); ++i) {
            vexa04::Vexa04Station& s = bus->stationAt(i);
            s.faults().silent = s.address() == 2 || s.address() == 3;
        }
        vexa04::StationConfig faulty;
        faulty.address = 5;
        faulty.faults.badChecksum = true;
        bus->addStation(faulty);
        // Destination 0 sends the polls to station 0 again, after the program-page shots left the
        // destination at 3.
        rk50::SetDestinationAddress(app.link(), 0);
        rk50gui::TrafficWindow& provoz = app.trafficWindow();
        provoz.Open();
        main.StartMeasuring();
        for (int i = 0; i < 3; ++i) {
            platform.clock.advanceUs(1'000'000);
            QMetaObject::invokeMethod(main.Timer1, "timeout", Qt::DirectConnection);
        }
        main.StopMeasuring();
        rk50gui::Tport& port = app.port();
        port.show();
        port.tl_najitClick();
        // The scan is cut off by hand after address 6, which is far enough to reach stations 1 and
        // 5, so the traffic window is shot in the middle of a scan.
        while (port.scanning() && port.scanAddress <= 6)
            port.Timer1Timer();
        port.hide();
        provoz.Timer1Timer();
        QApplication::processEvents();
        const QString traffic = QDir(outDir).filePath(FileNameFor(&provoz));
        if (!provoz.grab().save(traffic))
            return 2;
        std::printf("%s (%s, \"%s\", during a scan)\n", qPrintable(traffic),
                    qPrintable(provoz.objectName()), qPrintable(provoz.windowTitle()));
        clipped += ReportClipped(&provoz);

        // The progress window of a parameter-set write, part way.
        if (auto* prubeh =
                app.menu_mod().findChild<rk50gui::TFormPrubeh*>(QStringLiteral("FormPrubeh"))) {
            prubeh->Start(QStringLiteral("Zápis souboru do regulátoru"));
            // Fixed step values and a fixed remaining-time text make this shot the same on every
            // run.
            prubeh->SetStep(QStringLiteral("Okruh 2, skupina REGO"), 412, 1957,
                            QStringLiteral("Zbývá asi 2 min 5 s"));
            prubeh->show();
            QApplication::processEvents();
            const QString path = QDir(outDir).filePath(FileNameFor(prubeh));
            if (!prubeh->grab().save(path))
                return 2;
            std::printf("%s (%s, \"%s\", during a write)\n", qPrintable(path),
                        qPrintable(prubeh->objectName()), qPrintable(prubeh->windowTitle()));
            clipped += ReportClipped(prubeh);
            prubeh->hide();
        }
        provoz.hide();

        // The line overview: four stations read in turn, station 3 silent long enough to
        // show its error state, station 0 the main window's.
        main.settings.WriteString(rk50gui::LineOverviewWindow::SettingsSection(),
                                  rk50gui::LineOverviewWindow::SettingsKey(),
                                  QStringLiteral("0,1,3,58"));
        // The station list was written into the settings before Open, so the window starts with
        // stations 0, 1, 3 and 58; station 3 is still silenced from the traffic shot.
        rk50gui::LineOverviewWindow& prehled = app.lineOverview();
        prehled.Open();
        QApplication::processEvents();
        // Eight timer firings for each of the four stations, 32 in all, called directly instead of
        // waiting on the timer.
        for (int i = 0; i < 4 * 8; ++i)
            prehled.Timer1Timer();
        QApplication::processEvents();
        const QString overview = QDir(outDir).filePath(FileNameFor(&prehled));
        if (!prehled.grab().save(overview))
            return 2;
        std::printf("%s (%s, \"%s\", station 3 silent)\n", qPrintable(overview),
                    qPrintable(prehled.objectName()), qPrintable(prehled.windowTitle()));
        clipped += ReportClipped(&prehled);
        prehled.hide();

        // The change journal: a parameter-set load, an address refused, a password changed.
        {
            // The journal file lives in the temporary folder; its path goes into the settings
            // under DENIK/SOUBOR before the journal window is opened.
            const QString journalPath = settingsHome.filePath(QStringLiteral("journal.jsonl"));
            rk50::JournalFile journal(journalPath.toStdString());
            const auto write = [&journal](const char* time, const char* mnemonic,
                                          const char* caption, int circuit, const char* before,
                                          const char* sent, const char* outcome) {
                rk50::JournalRecord r;
                r.time = time;
                r.context = {"servis-pc", "technik", "rk50 1.1.0.0", "/dev/ttyUSB0"};
                r.da = 1;
                r.firmware = "LX-T-40-03";
                r.circuit = circuit;
                r.mnemonic = mnemonic;
                r.caption = caption;
                r.before = before;
                // beforeFrom is "read" only when a before value is given; the record with an empty
                // before value leaves it empty.
                r.beforeFrom = *before ? "read" : "";
                r.sent = sent;
                r.outcome = outcome;
                std::string problem;
                // The problem text from Append is not checked, so a record that fails to append is
                // simply missing from the shot.
                journal.Append(r, problem);
            };
            // The first two records share their time, mnemonic and values and differ only in
            // outcome.
            write("2026-12-15T09:01:02+01:00", "OPL_", "Optický alarm LOW", 0, "-12.5", "-10",
                  "written");
            write("2026-12-15T09:01:02+01:00", "OPL_", "Optický alarm LOW", 0, "-12.5", "-10",
                  "verified");
            write("2026-12-15T09:01:03+01:00", "INT_", "Integrační konstanta", 1, "200", "40",
                  "written");
            write("2026-12-15T09:01:04+01:00", "TEP_", "Žádaná teplota", 2, "", "65", "noanswer");
            write("2026-12-15T09:02:10+01:00", "ADR_", "Adresa regulátoru", -1, "1", "12",
                  "refused");
            main.settings.WriteString(QStringLiteral("DENIK"), QStringLiteral("SOUBOR"),
                                      journalPath);
            rk50gui::JournalWindow& denik = app.journalWindow();
            denik.Open();
            // The window is stepped by calling its timer until it reports no more work, so the
            // whole file is on screen before the grab.
            while (denik.working())
                denik.Timer1Timer();
            QApplication::processEvents();
            const QString shot = QDir(outDir).filePath(FileNameFor(&denik));
            if (!denik.grab().save(shot))
                return 2;
            std::printf("%s (%s, \"%s\", five writes)\n", qPrintable(shot),
                        qPrintable(denik.objectName()), qPrintable(denik.windowTitle()));
            clipped += ReportClipped(&denik);
            denik.hide();
        }

        // The step response: a process of 2 per % of output, 120 s lag and 5 s dead time behind
        // station 9's first circuit, stepped with the regulator's default tuning, then again with
        // INT_ shortened to the suggestion's integral time, the first capture kept for comparison.
        vexa04::StationConfig tuned;
        tuned.address = 9;
        tuned.plants[0] = vexa04::Plant{20, 200, 120, 5, 0.0};
        // addStation returns the new station, which is kept so its variables can be changed
        // directly during the test.
        vexa04::Vexa04Station& plant = bus->addStation(tuned);
        rk50::SetDestinationAddress(app.link(), 9);
        // Opens whichever port the port dialog has selected at the moment.
        app.line().OpenPort(app.port().selectedPort());
        rk50gui::StepResponseWindow& odezva = app.stepResponseWindow();
        odezva.show();
        // Without the derivative term, which the relay's ripple would drive.
        plant.writeVariable(vexa04::VarType::Dword, 23, 0, 0, 0, rk50::BitsFromFloat(0));
        const float setpoint = plant.reading(0).setpoint;
        // The step target is 10 above the station's current setpoint, with 400 entered in the time
        // field.
        odezva.ed_zadana->setText(QString::number(setpoint + 10));
        odezva.ed_cas->setText(QStringLiteral("400"));
        odezva.tl_startClick();
        // This is changed on the station itself between the two runs, so the second step starts
        // with the new value in place.
        plant.writeVariable(vexa04::VarType::Dword, 22, 0, 0, 0, rk50::BitsFromFloat(40));
        platform.clock.advanceUs(600'000'000); // settled back on the old setpoint
        odezva.tl_startClick();
        app.line().ClosePort();
        QApplication::processEvents();
        const QString tuning = QDir(outDir).filePath(FileNameFor(&odezva));
        if (!odezva.grab().save(tuning))
            return 2;
        std::printf("%s (%s, \"%s\", INT_ 200 s and 40 s)\n", qPrintable(tuning),
                    qPrintable(odezva.objectName()), qPrintable(odezva.windowTitle()));
        clipped += ReportClipped(&odezva);
        odezva.hide();
        // The main window is closed before the block ends; the application is then destroyed at
        // the closing brace.
        main.close();
    }
    // The exit status is 0 when everything fits and 1 when any caption is clipped or an editor
    // shot failed; a window that could not be saved has already returned 2.
    if (clipped > 0) {
        std::fprintf(stderr, "%d caption(s) do not fit\n", clipped);
        return 1;
    }
    return 0;
}
