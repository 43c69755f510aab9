// Start-up, the settings store and the main window's skeleton.
#include "gui_rig.h"

#include "app/qt_translations.h"
#include "buslink/frame.h"
#include "ident/about_box.h"
#include "ident/identification_dialog.h"
#include "monitor/auto_start_dialog.h"
#include "monitor/chart_settings_dialog.h"
#include "monitor/sampling_dialog.h"
#include "monitor/trend_chart.h"
#include "params/parameter_editor.h"
#include "platform/qt_platform.h"
#include "portsetup/port_dialog.h"
#include "record/record_window.h"
#include "settings/settings_store.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QtTest>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace rk50test;
using rk50gui::TVexa_04;

// Each slot builds its own GuiRig, so settings files and windows never carry over from one slot to
// the next. Each slot whose name ends in _data feeds table rows to the slot of the same name
// without that ending, and Qt Test runs that slot once per row.
class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void nineWindowsAreCreatedInOrderWithTheirCaptions();
    void firstStartWithAnEmptyStoreUsesTheDefaults();
    void closingStoresEveryValueAsTextAndARestartRestoresIt();
    void unusableStoredValuesFallBackWithoutStoppingTheProgram_data();
    void unusableStoredValuesFallBackWithoutStoppingTheProgram();
    void aDamagedSettingsFileKeepsWhatCanBeRead();
    void aReadOnlyStoreIsToldOnceAtClosingWithWhereItIs();
    void theMenuHasEveryItemWithCaptionAndIcon();
    void aLongLogFileNameTakesTheRestOfTheStatusBarCutInTheMiddle();
    void theSmallestWindowStillShowsEveryControl();
    void theValuePanelHoldsEveryControlAtItsDesignedPlace_data();
    void theValuePanelHoldsEveryControlAtItsDesignedPlace();
    void thePortMapTellsWhichDeviceEachComNumberOpens();
    void theStoreReadsTextAsNumbersOnlyWhenItIsOne();
    void qtsOwnDialogsSpeakCzechAndTheFilterShowsItsNameOnce();
    void theRegionalShortDateHasAFourDigitYear_data();
    void theRegionalShortDateHasAFourDigitYear();
    void theRegionalLongTimeHasNoTimeZone_data();
    void theRegionalLongTimeHasNoTimeZone();
};

// The two lists run in parallel: index i names the same window's object name and its class, and
// windowsInOrder must return them in exactly this order.
void StartupTest::nineWindowsAreCreatedInOrderWithTheirCaptions() {
    GuiRig rig;
    rk50gui::Application& app = rig.start();
    const QList<QWidget*> windows = app.windowsInOrder();
    const QStringList names = {"Vexa_04",  "AboutBox",    "about_ident", "port",         "menu_mod",
                               "rotace3D", "form_zaznam", "FormZaznam",  "dlg_aut_start"};
    const QStringList classes = {"TVexa_04",     "TAboutBox",   "Tabout_ident",
                                 "Tport",        "Tmenu_mod",   "Trotace3D",
                                 "Tform_zaznam", "TFormZaznam", "Tdlg_aut_start"};
    // QCOMPARE returns from the slot on failure, so the loop below only indexes windows[i] once
    // the count is known to be nine.
    QCOMPARE(windows.size(), 9);
    for (int i = 0; i < 9; ++i) {
        QCOMPARE(windows[i]->objectName(), names[i]);
        // className() from the meta-object is fully qualified, so the bare class names get the
        // rk50gui namespace prefix before comparing.
        QCOMPARE(QString::fromLatin1(windows[i]->metaObject()->className()),
                 "rk50gui::" + classes[i]);
        QVERIFY(windows[i]->isWindow());
    }
    QCOMPARE(windows[0]->windowTitle(), QStringLiteral("VEXA 04"));
    QCOMPARE(app.AboutBox().windowTitle(), QStringLiteral("O aplikaci"));
    QCOMPARE(app.about_ident().windowTitle(), QStringLiteral("About"));
    QCOMPARE(app.port().windowTitle(), QStringLiteral("Komunikační port"));
    QCOMPARE(app.menu_mod().windowTitle(), QStringLiteral("MENU"));
    QCOMPARE(app.FormZaznam().windowTitle(), QStringLiteral("Záznam"));
    // The chart dialog acts on the main window's chart.
    QCOMPARE(app.rotace3D().chart(), rig.main().Chart1);
    QCOMPARE(rig.main().Chart1->objectName(), QStringLiteral("Chart1"));
}

// Starts with no settings file at the rig's path, so every value read at start must come from the
// built-in defaults.
void StartupTest::firstStartWithAnEmptyStoreUsesTheDefaults() {
    GuiRig rig;
    QVERIFY(!QFile::exists(rig.iniPath()));
    TVexa_04& w = rig.start().Vexa_04();
    // The store is created as the main window opens it.
    QVERIFY(QFile::exists(rig.iniPath()));

    // The default geometry is left 192, top 107, width 710 and height 530. The same 192 and 710
    // come back as the fallbacks in the unusable-value rows further down.
    QCOMPARE(w.geometry(), QRect(192, 107, 710, 530));
    // The nine status panels are described by three parallel tables indexed by panel number: the
    // expected text, the designed minimum width and the horizontal alignment.
    const QStringList panels = {"záznam do souboru:", "1", "[min]", "",
                                "záznam do grafu:",   "1", "[s]",   "zavřen soubor",
                                "VEXA04_záznam"};
    const int widths[9] = {100, 30, 30, 60, 90, 30, 30, 85, 50};
    const Qt::Alignment aligns[9] = {Qt::AlignLeft, Qt::AlignRight,   Qt::AlignLeft,
                                     Qt::AlignLeft, Qt::AlignLeft,    Qt::AlignRight,
                                     Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignLeft};
    for (int i = 0; i < 9; ++i) {
        QCOMPARE(w.statusPanelText(i), panels[i]);
        QLabel* panel = w.StatusPanels[static_cast<std::size_t>(i)];
        QCOMPARE(panel->parentWidget(), static_cast<QWidget*>(w.StatusBar1));
        // Masking with AlignHorizontal_Mask drops any vertical flags, so only the horizontal part
        // of the alignment is compared.
        QCOMPARE(panel->alignment() & Qt::AlignHorizontal_Mask, aligns[i]);
        // At least the designed width; wider where a Czech caption needs it.
        QVERIFY(panel->minimumWidth() >= widths[i]);
        // (The last panel takes the rest of the bar.)
        if (i < 8)
            QVERIFY(panel->minimumWidth() >= panel->fontMetrics().horizontalAdvance(panel->text()));
    }
    // The panels read "1" with "[min]" for the file and "1" with "[s]" for the chart, which gives
    // 1 × 60 = 60 seconds and 1 second.
    QCOMPARE(w.fileIntervalSeconds, 60);
    QCOMPARE(w.graphIntervalSeconds, 1);
    QVERIFY(w.chart3D);
    // The 3D percentage has to match in two places: the window's own field and the value pushed
    // into the chart.
    QCOMPARE(w.chart3DPercent, 35);
    QVERIFY(w.Chart1->view3D());
    QCOMPARE(w.Chart1->chart3DPercent(), 35);
    QCOMPARE(w.pointCount, 200);
    QVERIFY(!w.logging);
    QVERIFY(w.firstShow);
    QCOMPARE(w.seriesColour,
             (std::array<std::uint32_t, 4>{0x0000FF, 0x008000, 0x00FFFF, 0xFF0000}));

    // Measuring is off; the poll timer is ready at 200 ms.
    QVERIFY(!w.Timer1->isActive());
    // The poll timer is set up at start but left stopped until measuring begins.
    QCOMPARE(w.Timer1->interval(), 200);
    QVERIFY(!w.mn_start->isChecked());
    QVERIFY(!w.lb_stop->isHidden());
    QVERIFY(w.lb_error->isHidden());
    QVERIFY(w.pa_kom->isHidden());

    // The port defaults are addresses 0, COM 1 and 9600 baud. The combo box shows the port as "COM
    // 1", with a space before the number.
    rk50gui::Tport& port = rig.port();
    QCOMPARE(port.sourceAddress, 0);
    QCOMPARE(port.destinationAddress, 0);
    QCOMPARE(port.portNumber(), 1);
    QCOMPARE(port.baudRate(), 9600);
    QCOMPARE(port.cb_baudrate->currentText(), QStringLiteral("9600"));
    QCOMPARE(port.cb_com->currentText(), QStringLiteral("COM 1"));
    // The bus link takes its destination address from the port dialog, so the two must agree from
    // the start.
    QCOMPARE(rk50::GetDestinationAddress(rig.app().link()), 0);
    // The port is not opened at start.
    QVERIFY(!rig.ports->isOpen(rig.device));
}

// A full round trip: values are changed in one session, the store is read raw after closing, and a
// second start in the same rig must read the values back.
void StartupTest::closingStoresEveryValueAsTextAndARestartRestoresIt() {
    GuiRig rig;
    rig.addStation(5);
    {
        TVexa_04& w = rig.start().Vexa_04();
        w.setGeometry(40, 60, 800, 600);
        w.pointCount = 500;
        w.chart3D = false;
        w.chart3DPercent = 70;
        // Unit 0 makes the text "15" mean seconds. After the restart, panel 2 shows "[s]" and
        // fileIntervalSeconds is 15, where the default unit shows "[min]" and turns "1" into 60.
        w.fileIntervalUnit = 0;
        w.fileIntervalText = QStringLiteral("15");
        w.graphIntervalText = QStringLiteral("5");
        w.SaveDialog1.fileName = QStringLiteral("/tmp/měření.txt");
        // Port settings through the dialog, as the user makes them.
        rig.platform.onDialog("port", [&](QDialog&) {
            Pick(rig.port().cb_baudrate, rig.port().cb_baudrate->findText("19200"));
            // In these combo boxes the index picked equals the address stored: index 5 gives DA=5
            // and index 3 gives SA=3, as the stored list and the restart checks show.
            Pick(rig.port().cb_da, 5);
            Pick(rig.port().cb_sa, 3);
            return int(QDialog::Accepted);
        });
        w.mn_komunikace->trigger();
        // No message box may appear while the dialog is applied.
        QVERIFY(rig.platform.boxes.empty());
    }
    rig.close();

    // The file is read back with a separate QSettings so that exactly what was written gets
    // checked, not the program's own reading of it.
    QSettings ini(rig.iniPath(), QSettings::IniFormat);
    // G3D is "0" because the chart was switched to 2D, and START is "0" because logging never ran.
    // PORT/COM stays "1", since the dialog only changed the rate and the addresses.
    const std::vector<std::pair<const char*, const char*>> stored = {
        {"DESKTOP/Left", "40"},     {"DESKTOP/Top", "60"},  {"DESKTOP/Width", "800"},
        {"DESKTOP/Height", "600"},  {"GRAF/G3D", "0"},      {"GRAF/R3D", "70"},
        {"GRAF/POCET", "500"},      {"ZAZNAM/J_SOUB", "0"}, {"ZAZNAM/SOUBOR", "15"},
        {"ZAZNAM/GRAF", "5"},       {"ZAZNAM/START", "0"},  {"ZAZNAM/NAME", "/tmp/měření.txt"},
        {"ADRESA/SA", "3"},         {"ADRESA/DA", "5"},     {"PORT/COM", "1"},
        {"PORT/BAUDRATE", "19200"},
    };
    for (const auto& [key, text] : stored) {
        const QVariant v = ini.value(QString::fromLatin1(key));
        // Each value must come back as a QString. A value saved as a typed variant or number would
        // fail this check even if its text matched.
        QCOMPARE(v.typeId(), int(QMetaType::QString));
        QCOMPARE(v.toString(), QString::fromUtf8(text));
    }
    // Plain UTF-8 in the file.
    QVERIFY(rig.readIni().contains(QStringLiteral("NAME=/tmp/měření.txt")));

    // The second start reads the file the first session wrote.
    TVexa_04& w = rig.start().Vexa_04();
    QCOMPARE(w.geometry(), QRect(40, 60, 800, 600));
    QCOMPARE(w.pointCount, 500);
    QVERIFY(!w.chart3D);
    QVERIFY(!w.Chart1->view3D());
    QCOMPARE(w.Chart1->chart3DPercent(), 70);
    QCOMPARE(w.statusPanelText(1), QStringLiteral("15"));
    QCOMPARE(w.statusPanelText(2), QStringLiteral("[s]"));
    QCOMPARE(w.statusPanelText(5), QStringLiteral("5"));
    // The stored name keeps forward slashes, but the panel shows it with the platform's
    // separators.
    QCOMPARE(w.statusPanelText(8), QDir::toNativeSeparators(QStringLiteral("/tmp/měření.txt")));
    QCOMPARE(w.fileIntervalSeconds, 15);
    QCOMPARE(w.graphIntervalSeconds, 5);
    QCOMPARE(rig.port().cb_baudrate->currentText(), QStringLiteral("19200"));
    QCOMPARE(rig.port().cb_da->currentIndex(), 5);
    QCOMPARE(rig.port().cb_sa->currentIndex(), 3);
    QCOMPARE(rk50::GetDestinationAddress(rig.app().link()), 5);
    QCOMPARE(rig.app().link().header.source, 3);
}

// Each row gives the INI text written before start, a key that picks which value the test reads,
// and the expected text. For combo boxes the expected text is "index/value", so both the selected
// item and the value in use are checked.
void StartupTest::unusableStoredValuesFallBackWithoutStoppingTheProgram_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("expected");
    // Text that is not a number falls back to the default left of 192.
    QTest::newRow("left not a number") << QByteArray("[DESKTOP]\nLeft=abc\n") << "left"
                                       << "192";
    QTest::newRow("huge width") << QByteArray("[DESKTOP]\nWidth=2000000000\n") << "width"
                                << "710";
    // Only left is checked: a position far off screen puts the window back at the default 192.
    QTest::newRow("window far off screen")
        << QByteArray("[DESKTOP]\nLeft=-90000\nTop=90000\n") << "left"
        << "192";
    // These are the largest and smallest 32-bit integers. Both must be rejected without any
    // overflow reaching the geometry.
    QTest::newRow("left at the end of the integers")
        << QByteArray("[DESKTOP]\nLeft=2147483647\nTop=-2147483648\n") << "left"
        << "192";
    QTest::newRow("file interval not a number") << QByteArray("[ZAZNAM]\nSOUBOR=x1\n") << "panel1"
                                                << "1";
    // 99999999999 does not fit in an int, so panel 5 keeps its default "1".
    QTest::newRow("chart interval out of range")
        << QByteArray("[ZAZNAM]\nGRAF=99999999999\n") << "panel5"
        << "1";
    QTest::newRow("point count below the range") << QByteArray("[GRAF]\nPOCET=-5\n") << "pointCount"
                                                 << "200";
    QTest::newRow("3D percent above the range") << QByteArray("[GRAF]\nR3D=500\n") << "percent"
                                                << "35";
    // "-1/127" means no combo entry is selected, yet the bus link still uses the stored address
    // 127.
    QTest::newRow("device address 127 is kept, unlisted")
        << QByteArray("[ADRESA]\nDA=127\n") << "da"
        << "-1/127";
    // An address beyond the bus falls back fully: combo index 0 and link address 0.
    QTest::newRow("device address beyond the bus") << QByteArray("[ADRESA]\nDA=300\n") << "da"
                                                   << "0/0";
    // Port numbers outside 1..8 select combo index 1 and port 1. The index equals the COM number,
    // as item 3 in the port-map slot shows.
    QTest::newRow("port above 8 reads as COM 1") << QByteArray("[PORT]\nCOM=12\n") << "com"
                                                 << "1/1";
    QTest::newRow("port 0 reads as COM 1") << QByteArray("[PORT]\nCOM=0\n") << "com"
                                           << "1/1";
    QTest::newRow("port below 0 reads as COM 1") << QByteArray("[PORT]\nCOM=-3\n") << "com"
                                                 << "1/1";
    // In the rate list 9600 sits at index 6 and 256000 at index 13. Any rate not in the list falls
    // back to index 6 and 9600.
    QTest::newRow("rate not in the list reads as 9600")
        << QByteArray("[PORT]\nBAUDRATE=12345\n") << "baud"
        << "6/9600";
    QTest::newRow("rate of 1 baud (every poll minutes long) reads as 9600")
        << QByteArray("[PORT]\nBAUDRATE=1\n") << "baud"
        << "6/9600";
    QTest::newRow("the fastest listed rate is kept")
        << QByteArray("[PORT]\nBAUDRATE=256000\n") << "baud"
        << "13/256000";
    QTest::newRow("rate not a number") << QByteArray("[PORT]\nBAUDRATE=fast\n") << "baud"
                                       << "6/9600";
}

// The check key picks the value to compare. An unknown key would leave actual empty and fail the
// QCOMPARE.
void StartupTest::unusableStoredValuesFallBackWithoutStoppingTheProgram() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    GuiRig rig;
    rig.writeIni(ini);
    TVexa_04& w = rig.start().Vexa_04();
    rk50gui::Tport& port = rig.port();
    QString actual;
    if (check == "left")
        actual = QString::number(w.geometry().x());
    else if (check == "width")
        actual = QString::number(w.geometry().width());
    else if (check == "panel1")
        actual = w.statusPanelText(1);
    else if (check == "panel5")
        actual = w.statusPanelText(5);
    else if (check == "pointCount")
        actual = QString::number(w.pointCount);
    else if (check == "percent")
        actual = QString::number(w.Chart1->chart3DPercent());
    else if (check == "da")
        actual = QString("%1/%2")
                     .arg(port.cb_da->currentIndex())
                     .arg(rk50::GetDestinationAddress(rig.app().link()));
    else if (check == "com")
        actual = QString("%1/%2").arg(port.cb_com->currentIndex()).arg(port.portNumber());
    else if (check == "baud")
        actual = QString("%1/%2").arg(port.cb_baudrate->currentIndex()).arg(port.baudRate());
    QCOMPARE(actual, expected);
    // The fallbacks happen silently: no message box may be raised at start.
    QVERIFY(rig.platform.boxes.empty());
}

// The damaged file holds a readable Left, then a line of unreadable bytes, a broken section
// header, and a readable ZAZNAM section. Left 300 must be kept, Top falls back to 107, and NAME is
// still read.
void StartupTest::aDamagedSettingsFileKeepsWhatCanBeRead() {
    GuiRig rig;
    rig.writeIni(QByteArray("[DESKTOP]\nLeft=300\n\xff\xfe\x01garbage [[[\n=\n[PORT\nCOM=3\n"
                            "[ZAZNAM]\nNAME=log.txt\n"));
    TVexa_04& w = rig.start().Vexa_04();
    QCOMPARE(w.geometry().topLeft(), QPoint(300, 107));
    QCOMPARE(w.statusPanelText(8), QStringLiteral("log.txt"));
    // START was never in the damaged file, so finding it after the close shows the whole set was
    // written anew.
    rig.close();
    // The next close writes a clean file again.
    QSettings ini(rig.iniPath(), QSettings::IniFormat);
    QCOMPARE(ini.value("DESKTOP/Left").toString(), QStringLiteral("300"));
    QCOMPARE(ini.value("ZAZNAM/START").toString(), QStringLiteral("0"));
}

// The slot makes the store unwritable and expects exactly one message box at close, naming the
// file's path.
void StartupTest::aReadOnlyStoreIsToldOnceAtClosingWithWhereItIs() {
#ifdef _WIN32
    QSKIP("the program's own store is the registry; a read-only INI file is a POSIX case");
#else
    GuiRig rig;
    rig.start();
    // The folder and the file made read-only; root writes past modes, so for root the file
    // gives way to a folder of its name, which no one can write as a file.
    const QString ini = rig.iniPath();
    const QString folder = QFileInfo(ini).absolutePath();
    QVERIFY(QFile::exists(ini));
    QVERIFY(QFile::setPermissions(ini, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    // A process running as root ignores permission bits, so the file is moved aside and a folder
    // of the same name takes its place, which no one can write as a file.
    if (::geteuid() == 0) {
        QVERIFY(QFile::rename(ini, ini + QStringLiteral(".kept")));
        QVERIFY(QDir().mkdir(ini));
    }
    const auto readOnlyFolder = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(folder, readOnlyFolder));
    // Boxes raised during start are cleared first, so the count below only sees those raised by
    // the close.
    rig.platform.clearBoxes();
    rig.main().pointCount = 500;
    rig.close();
    // Owner write access goes back on the folder after the close, so files in it can be removed
    // again.
    QFile::setPermissions(folder, readOnlyFolder | QFile::WriteOwner);
    int told = 0;
    // Only boxes whose text starts with the Czech "cannot save" prefix are counted. Each one must
    // contain the store's path with native separators.
    for (const rk50test::TestPlatform::Box& box : rig.platform.boxes) {
        if (box.text.startsWith(QStringLiteral("Nastavení programu nelze uložit do "))) {
            ++told;
            QVERIFY2(box.text.contains(QDir::toNativeSeparators(ini)), qPrintable(box.text));
        }
    }
    QCOMPARE(told, 1);
#endif
}

// Twenty 'ž' characters in the path make it wider than the panel can show in full at the starting
// size.
void StartupTest::aLongLogFileNameTakesTheRestOfTheStatusBarCutInTheMiddle() {
    const QString path = "/home/technik/měření/" + QString(20, QChar(u'ž')) +
                         "/kotelna jih/okruhy 1 až 4/prosinec 2026/záznam.txt";
    GuiRig rig;
    rig.writeIni("[ZAZNAM]\nNAME=" + path.toUtf8() + "\n");
    TVexa_04& w = rig.start().Vexa_04();
    w.show();
    // Waiting until the window is exposed means the layout has run and the label widths are real
    // before the eliding is checked.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QLabel* panel = w.StatusPanels[8];
    // Shown with the system's separators.
    const QString native = QDir::toNativeSeparators(path);
    QCOMPARE(w.statusPanelText(8), native);
    QCOMPARE(panel->toolTip(), native);
    // The panel reaches the end of the bar, and what it shows fits it.
    QVERIFY2(
        panel->geometry().right() >= w.StatusBar1->width() - 30,
        qPrintable(QString("%1 of %2").arg(panel->geometry().right()).arg(w.StatusBar1->width())));
    const QString shown = panel->text();
    // The shown text must fit inside the label's contents rect, not just its outer geometry.
    QVERIFY(panel->fontMetrics().horizontalAdvance(shown) <= panel->contentsRect().width());
    // Cut in the middle: the path's start, an ellipsis, the path's end. How much of each fits
    // depends on the font (under Wine the file name itself loses its first letter).
    const qsizetype cut = shown.indexOf(QChar(0x2026));
    QVERIFY2(cut >= 5 && shown.size() - cut - 1 >= 5, qPrintable(shown));
    QVERIFY(native.startsWith(shown.left(cut)));
    QVERIFY(native.endsWith(shown.mid(cut + 1)));
    // A wider window shows more of it; a short name shows whole.
    const qsizetype before = shown.size();
    // QTRY_VERIFY polls until the resize event has been handled and the label has re-elided into
    // the extra 300 pixels.
    w.resize(w.width() + 300, w.height());
    QTRY_VERIFY(panel->text().size() > before);
    // saveAnswers queues the path the next save dialog returns. The shorter name then fits and
    // must be shown whole, with no ellipsis.
    rig.platform.saveAnswers.push_back(QStringLiteral("/tmp/log.txt"));
    w.mn_open->trigger();
    QCOMPARE(panel->text(), QDir::toNativeSeparators(QStringLiteral("/tmp/log.txt")));
}

// The stored 120×120 size and the later resize to 1×1 push the window down to its minimum size.
// Every visible control and each status panel must still lie inside it, with the chart at least
// 150 pixels high.
void StartupTest::theSmallestWindowStillShowsEveryControl() {
    GuiRig rig;
    rig.writeIni("[DESKTOP]\nWidth=120\nHeight=120\n");
    TVexa_04& w = rig.start().Vexa_04();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.resize(1, 1);
    QApplication::processEvents();
    QVERIFY(w.width() < 710);
    const QRect inside = w.rect();
    for (QWidget* control : w.Panel4->findChildren<QWidget*>()) {
        if (control->isHidden())
            continue;
        // mapTo gives the control's top-left corner in window coordinates, so its rect can be
        // compared with w.rect().
        const QRect at(control->mapTo(&w, QPoint(0, 0)), control->size());
        QVERIFY2(inside.contains(at), qPrintable(control->objectName()));
    }
    for (QLabel* panel : w.StatusPanels) {
        const QRect at(panel->mapTo(&w, QPoint(0, 0)), panel->size());
        QVERIFY2(inside.contains(at), qPrintable(panel->objectName()));
    }
    QVERIFY(w.Chart1->height() >= 150);
}

void StartupTest::theMenuHasEveryItemWithCaptionAndIcon() {
    GuiRig rig;
    TVexa_04& w = rig.start().Vexa_04();
    // An empty caption marks a separator; otherwise the caption must match the action text
    // exactly, including the & accelerator.
    struct Item {
        const char* menu;
        const char* name;
        const char* caption;
    };
    const std::vector<Item> items = {
        {"mn_soubor", "mn_new", "&Nový.."},
        {"mn_soubor", "mn_open", "&Otevřít soubor.."},
        {"mn_soubor", "N2", ""},
        {"mn_soubor", "mn_close", "&Zavřít soubor"},
        {"mn_soubor", "N1", ""},
        {"mn_soubor", "mn_exit", "&Konec"},
        {"mn_tool", "mn_komunikace", "&Komunikace"},
        {"mn_tool", "mn_parametry", "&Parametry regulátoru"},
        {"mn_tool", "mn_graf", "N&astavení grafu"},
        {"mn_tool", "mn_vzorkovani", "&Vzorkování"},
        {"mn_tool", "mn_zaznam", "Záznam  z regulátoru"},
        {"mn_tool", "mn_start", "&Start měření"},
        {"mn_tool", "mn_provoz", "Provoz na &lince"},
        {"mn_tool", "mn_prehled", "Pře&hled linky"},
        {"mn_tool", "mn_odezva", "&Odezva okruhu..."},
        {"mn_tool", "mn_denik", "&Deník změn"},
        {"mn_tool", "mn_denik_soubor", "Soubor deníku &změn..."},
        {"mn_help", "mn_about", "O aplikaci"},
        {"mn_help", "mn_ident", "Identifikace"},
    };
    QStringList menus;
    // Each top-level action in the menu bar carries a submenu. The submenu's object name is paired
    // with the action's text so both are checked together.
    for (QAction* top : w.MainMenu1->actions())
        menus << top->menu()->objectName() + "=" + top->text();
    QCOMPARE(menus, (QStringList{"mn_soubor=&Soubor", "mn_tool=&Nástroje", "mn_help=Nápověda"}));
    std::map<QString, QStringList> seen;
    for (const Item& item : items) {
        auto* menu = Control<QMenu>(&w, item.menu);
        QVERIFY(menu);
        // seen gathers the expected action names in order for each menu, for the full-list check
        // below.
        seen[item.menu] << item.name;
        QAction* action = nullptr;
        for (QAction* a : menu->actions())
            if (a->objectName() == item.name)
                action = a;
        QVERIFY2(action, item.name);
        const bool separator = QByteArray(item.caption).isEmpty();
        QCOMPARE(action->isSeparator(), separator);
        if (separator)
            continue;
        QCOMPARE(action->text(), QString::fromUtf8(item.caption));
        // Only mn_exit may lack an icon. Every other non-separator item must have one.
        QCOMPARE(action->icon().isNull(), QByteArray(item.name) == "mn_exit");
    }
    // This second pass compares each menu's whole action list with the expected names, so an extra
    // or reordered action also fails.
    for (const auto& [menu, names] : seen) {
        QStringList actual;
        for (QAction* a : Control<QMenu>(&w, menu)->actions())
            actual << a->objectName();
        QCOMPARE(actual, names);
    }
}

// The values come in four columns at x = 16, 96, 176 and 256, 80 pixels apart. The RE labels sit
// at 344 + 32k, so k = 2 gives 408, and progress bar k sits at y = 24 + 16k, so k = 3 gives 72.
void StartupTest::theValuePanelHoldsEveryControlAtItsDesignedPlace_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("bounds"); // width and height 0: not designed
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("shown");
    const int lefts[4] = {16, 96, 176, 256};
    const char* measured[4] = {"Label2", "Label3", "Label4", "Label5"};
    const char* setpoint[4] = {"Label1", "Label6", "Label7", "Label8"};
    for (int k = 0; k < 4; ++k) {
        const QString n = QString::number(k + 1);
        QTest::newRow(measured[k])
            << QString(measured[k]) << QRect(lefts[k], 8, 0, 0) << "naměřená " + n << false << true;
        QTest::newRow(qPrintable("pa_meas" + n))
            << "pa_meas" + n << QRect(lefts[k], 24, 73, 25) << "0" << true << true;
        QTest::newRow(setpoint[k])
            << QString(setpoint[k]) << QRect(lefts[k], 52, 0, 0) << "žádaná " + n << false << true;
        QTest::newRow(qPrintable("pa_sp" + n))
            << "pa_sp" + n << QRect(lefts[k], 66, 73, 25) << "0" << true << true;
        QTest::newRow(qPrintable("Label" + QString::number(9 + k)))
            << "Label" + QString::number(9 + k) << QRect(344 + 32 * k, 8, 0, 0) << "RE " + n
            << false << true;
        QTest::newRow(qPrintable("pa_re" + n))
            << "pa_re" + n << QRect(344 + 32 * k, 24, 25, 17) << "" << false << true;
        QTest::newRow(qPrintable("ProgressBar" + n))
            << "ProgressBar" + n << QRect(480, 24 + 16 * k, 81, 9) << "" << false << true;
        QTest::newRow(qPrintable("lb_yout" + n))
            << "lb_yout" + n << QRect(568, 24 + 16 * k, 0, 0) << "0 %" << false << true;
    }
    QTest::newRow("Label13") << "Label13" << QRect(480, 10, 0, 0) << "akční zásah" << false << true;
    QTest::newRow("lb_error") << "lb_error" << QRect(16, 96, 0, 0) << "ERROR" << true << false;
    QTest::newRow("lb_stop") << "lb_stop" << QRect(360, 96, 0, 0) << "STOP MĚŘENÍ" << true << true;
    QTest::newRow("tl_start") << "tl_start" << QRect(648, 82, 50, 25) << "Start" << true << true;
}

void StartupTest::theValuePanelHoldsEveryControlAtItsDesignedPlace() {
    QFETCH(QString, name);
    QFETCH(QRect, bounds);
    QFETCH(QString, text);
    QFETCH(bool, bold);
    QFETCH(bool, shown);
    GuiRig rig;
    TVexa_04& w = rig.start().Vexa_04();
    QCOMPARE(w.Panel4->height(), 113);
    // The control is looked up by object name under Panel4, and it must be a direct child, not
    // nested deeper.
    auto* control = Control<QWidget>(w.Panel4, name);
    QVERIFY(control);
    QCOMPARE(control->parentWidget(), w.Panel4);
    QCOMPARE(control->pos(), bounds.topLeft());
    if (bounds.width() > 0)
        QCOMPARE(control->size(), bounds.size());
    // QProgressBar's text property is its formatted value, so text is compared only for the other
    // controls.
    if (!qobject_cast<QProgressBar*>(control))
        QCOMPARE(control->property("text").toString(), text);
    QCOMPARE(control->font().bold(), bold);
    QCOMPARE(!control->isHidden(), shown);
    if (auto* bar = qobject_cast<QProgressBar*>(control)) {
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->value(), 0);
    }
    // The activity square sits in the chart's lower right corner.
    w.resize(900, 640);
    QCOMPARE(w.pa_kom->parentWidget(), static_cast<QWidget*>(w.Chart1));
    QCOMPARE(w.pa_kom->size(), QSize(17, 17));
    QVERIFY(w.Chart1->rect().contains(w.pa_kom->geometry()));
    QVERIFY(w.pa_kom->geometry().right() > w.Chart1->width() - 12);
    QVERIFY(w.pa_kom->geometry().bottom() > w.Chart1->height() - 12);
}

// COM3 is mapped to a by-id device path that has a simulated bus with one station attached, and
// COM=3 selects it.
void StartupTest::thePortMapTellsWhichDeviceEachComNumberOpens() {
    GuiRig rig;
    const std::string path = "/dev/serial/by-id/usb-RS485-if00";
    auto line3 = std::make_shared<vexa04::SimulatedBus>();
    line3->addStation(vexa04::StationConfig{});
    rig.attachPeer(path, line3);
    rig.writeIni("[PORTMAP]\nCOM3=" + QByteArray::fromStdString(path) + "\n[PORT]\nCOM=3\n");
    TVexa_04& w = rig.start().Vexa_04();
    rk50gui::Tport& port = rig.port();
    // Each port entry's tooltip shows the device that COM number opens.
    QCOMPARE(port.cb_com->itemData(3, Qt::ToolTipRole).toString(), QString::fromStdString(path));
    // Missing keys keep the default device.
    QCOMPARE(port.cb_com->itemData(1, Qt::ToolTipRole).toString(),
             QString::fromStdString(DefaultCom1()));
    QCOMPARE(port.cb_com->itemData(8, Qt::ToolTipRole).toString(),
             QString::fromStdString(rk50::PortMap::defaultDevice(8)));

    // Starting measuring and running one poll must open the mapped path exactly once, with no
    // error label and no message box.
    w.StartMeasuring();
    QVERIFY(rig.pollOnce());
    QCOMPARE(rig.ports->openCount(path), 1);
    QVERIFY(w.lb_error->isHidden());
    QVERIFY(rig.platform.boxes.empty());
    rig.close();
    // The map is the user's: the program does not rewrite it.
    QVERIFY(rig.readIni().contains(QStringLiteral("COM3=") + QString::fromStdString(path)));
}

// The store is used directly, without the GUI. Its constructor creates the file and any missing
// folders on the path.
void StartupTest::theStoreReadsTextAsNumbersOnlyWhenItIsOne() {
    QTemporaryDir dir;
    const QString path = dir.filePath("nested/folder/OrbelLX_T40.ini");
    {
        rk50gui::SettingsStore store(path);
        QVERIFY(QFile::exists(path));
        store.WriteString("S", "text", "12x");
        store.WriteString("S", "big", "99999999999");
        store.WriteString("S", "neg", "-42");
        store.WriteString("S", "list", "a, b");
        store.WriteInteger("S", "n", 7);
        // ReadInteger returns the default for text that is not a whole number ("12x") and for text
        // beyond the int range (99999999999). A missing key or section also gives the default,
        // while "-42" reads as a number.
        QCOMPARE(store.ReadInteger("S", "text", 5), 5);
        QCOMPARE(store.ReadInteger("S", "big", 5), 5);
        QCOMPARE(store.ReadInteger("S", "neg", 5), -42);
        QCOMPARE(store.ReadInteger("S", "n", 5), 7);
        QCOMPARE(store.ReadInteger("S", "missing", 5), 5);
        QCOMPARE(store.ReadInteger("Missing", "n", 5), 5);
        // ReadString returns an integer as its text. The comma-separated value comes back as one
        // unchanged string.
        QCOMPARE(store.ReadString("S", "n", "d"), QStringLiteral("7"));
        QCOMPARE(store.ReadString("S", "missing", "d"), QStringLiteral("d"));
        QCOMPARE(store.ReadString("S", "list", "d"), QStringLiteral("a, b"));
    }
    // A store where no file can be made (its folder is a file) runs on defaults.
    QFile blocker(dir.filePath("blocked"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    rk50gui::SettingsStore broken(dir.filePath("blocked/OrbelLX_T40.ini"));
    QCOMPARE(broken.ReadInteger("DESKTOP", "Left", 192), 192);
    broken.WriteInteger("DESKTOP", "Left", 5);
    QVERIFY(!broken.flush());
}

void StartupTest::qtsOwnDialogsSpeakCzechAndTheFilterShowsItsNameOnce() {
    // The Czech Qt translations must be installed before the file dialog is built, or its own
    // buttons would keep Qt's English texts.
    QVERIFY(rk50gui::InstallCzechQtTranslations(*QCoreApplication::instance()));
    GuiRig rig;
    TVexa_04& w = rig.start().Vexa_04();
    rk50gui::QtPlatform platform;
    QString filter;
    QString save;
    QString cancel;
    // A zero-delay timer fires once the modal dialog's event loop is running. It reads the filter
    // and button texts, then rejects the dialog.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // If no modal file dialog is up at that moment, the strings stay empty and the comparisons
        // below fail.
        if (!dialog)
            return;
        if (auto* types = dialog->findChild<QComboBox*>("fileTypeCombo"))
            filter = types->currentText();
        if (auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox")) {
            save = buttons->button(QDialogButtonBox::Save)->text();
            cancel = buttons->button(QDialogButtonBox::Cancel)->text();
        }
        dialog->reject();
    });
    // Rejecting the dialog makes saveFileName return false.
    QVERIFY(!platform.saveFileName(&w, w.SaveDialog1));
    QCOMPARE(filter, QStringLiteral("Textový soubor [*.txt]"));
    QCOMPARE(save, QStringLiteral("&Uložit"));
    QCOMPARE(cancel, QStringLiteral("Zrušit"));
}

// Each row formats the time 7:05:09 in one locale. Czech drops the leading zero of the hour,
// German keeps it, and US English adds AM.
void StartupTest::theRegionalLongTimeHasNoTimeZone_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Czech") << "cs_CZ"
                           << "7:05:09";
    QTest::newRow("German") << "de_DE"
                            << "07:05:09";
    QTest::newRow("US English") << "en_US"
                                << "7:05:09\u202fAM";
    QTest::newRow("C locale: 24-hour ISO time") << "C"
                                                << "07:05:09";
}

// Each row formats the same day in one locale's short date. Every row shows the year with four
// digits.
void StartupTest::theRegionalShortDateHasAFourDigitYear_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Czech") << "cs_CZ"
                           << "14.12.2026";
    QTest::newRow("German") << "de_DE"
                            << "14.12.2026";
    QTest::newRow("US English") << "en_US"
                                << "12/14/2026";
    QTest::newRow("C locale: ISO 8601, no month names") << "C"
                                                        << "2026-12-14";
}

void StartupTest::theRegionalShortDateHasAFourDigitYear() {
    QFETCH(QString, locale);
    QFETCH(QString, shown);
    // ShortDateFormat returns a format string for the locale, and QLocale::toString applies it.
    const QLocale region(locale);
    QCOMPARE(region.toString(QDate(2026, 12, 14), rk50gui::ShortDateFormat(region)), shown);
}

void StartupTest::theRegionalLongTimeHasNoTimeZone() {
    QFETCH(QString, locale);
    QFETCH(QString, shown);
    const QLocale region(locale);
    // LongTimeFormat returns the format string; the comparison then relies on it having no
    // time-zone field.
    const QString text = region.toString(QTime(7, 5, 9), rk50gui::LongTimeFormat(region));
    // Some locale data put a plain blank before AM/PM, newer data a narrow one.
    QCOMPARE(QString(text).replace(QChar(0x202F), QLatin1Char(' ')),
             QString(shown).replace(QChar(0x202F), QLatin1Char(' ')));
}

// QTEST_MAIN creates the application object and runs each private slot. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
