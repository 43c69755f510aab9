// The port settings dialog: settings applied at once, the "Storno" question and its revert,
// the settings written at every close, and the address scan.
#include "gui_rig.h"

#include "buslink/frame.h"
#include "buslink/serial_line.h"
#include "portsetup/port_dialog.h"
#include "system/serial_ports.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QtTest>

using namespace rk50test;
using rk50gui::Tport;

namespace {

// The exact text the dialog must put in its Yes/No question when Storno follows a change. Two
// tests compare it verbatim, so any change to the wording or the embedded newline has to be made
// here as well.
const QString kRevertQuestion = QStringLiteral(
    "Byly provedeny změny v nastavení.\nOpravdu se chceš vrátit k původnímu nastavení?");

// Runs the port dialog from the main menu, `script` playing the user.
void RunPortDialog(GuiRig& rig, const std::function<int(Tport&)>& script) {
    // The script runs inside the platform's "port" hook, so it acts while the dialog is open. The
    // tests read their results right after RunPortDialog returns, so they rely on the menu action
    // running the dialog, and the script with it, before trigger() returns.
    rig.platform.onDialog("port", [&](QDialog&) { return script(rig.port()); });
    rig.main().mn_komunikace->trigger();
}

// Ticks the scan until it stops; returns the number of ticks.
int RunScan(Tport& port, int limit = 200) {
    // Each Fire steps the scan by one address. The limit makes a scan that never stops fail on the
    // returned count instead of hanging the test. For example, after four manual ticks a full scan
    // of addresses 0..127 needs 124 more.
    int ticks = 0;
    while (port.scanning() && ticks < limit) {
        Fire(port.Timer1);
        ++ticks;
    }
    return ticks;
}

// This is the state after a scan has ended: every setting list plus OK and Storno are enabled
// again, and only the interrupt button is disabled. The find button is not checked here.
bool ScanControlsEnabled(const Tport& port) {
    return port.tl_ok->isEnabled() && port.tl_cancel->isEnabled() && port.cb_sa->isEnabled() &&
           port.cb_da->isEnabled() && port.cb_com->isEnabled() && port.cb_baudrate->isEnabled() &&
           !port.tl_prerusit->isEnabled();
}

// This is the state while a scan runs, the inverse of ScanControlsEnabled. The difference is that
// both the interrupt button and the find button must stay enabled.
bool ScanControlsDisabled(const Tport& port) {
    return !port.tl_ok->isEnabled() && !port.tl_cancel->isEnabled() && !port.cb_sa->isEnabled() &&
           !port.cb_da->isEnabled() && !port.cb_com->isEnabled() &&
           !port.cb_baudrate->isEnabled() && port.tl_prerusit->isEnabled() &&
           port.tl_najit->isEnabled();
}

} // namespace

// Each slot builds its own GuiRig, so no state carries over between tests. A slot ending in _data
// supplies the rows that QtTest feeds to the slot of the same name.
class PortDialogTest : public QObject {
    Q_OBJECT
private slots:
    void theDialogHasItsListsAndHints();
    void captionsKeepApartAndTheListsOpenWithSixteenRowsAtMost();
    void stornoAsksBeforeRevertingAndRevertsInOrder_data();
    void stornoAsksBeforeRevertingAndRevertsInOrder();
    void aRevertThatFailsStillClosesTheDialog();
    void closingWithNoPortStoresComOne();
    void theDeviceChosenForAComNumberIsWrittenToThePortMapAndOpenedAtOnce();
    void portFailuresInTheDialogAreReportedAsTheyHappen_data();
    void portFailuresInTheDialogAreReportedAsTheyHappen();
    void aScanFindsTheStationsAt1And58();
    void aStationAnsweringWithAnotherAddressIsMarkedWhereItWasAsked();
    void stoppingTheScanLeavesItsMarks();
    void closingTheDialogStopsTheScan_data();
    void closingTheDialogStopsTheScan();
};

void PortDialogTest::theDialogHasItsListsAndHints() {
    GuiRig rig;
    rig.start();
    Tport& port = rig.port();
    QCOMPARE(port.size(), QSize(537, 321));
    QStringList com;
    for (int i = 0; i < port.cb_com->count(); ++i)
        com << port.cb_com->itemText(i);
    // Index 0 is the no-port entry, so index n is "COM n". The tests rely on this when they call
    // Pick(port.cb_com, 2) or Pick(port.cb_com, 3).
    QCOMPARE(com, (QStringList{"žádný port", "COM 1", "COM 2", "COM 3", "COM 4", "COM 5", "COM 6",
                               "COM 7", "COM 8"}));
    QStringList rates;
    for (int i = 0; i < port.cb_baudrate->count(); ++i)
        rates << port.cb_baudrate->itemText(i);
    QCOMPARE(rates, (QStringList{"110", "300", "600", "1200", "2400", "4800", "9600", "19200",
                                 "38400", "56000", "57600", "115200", "128000", "256000"}));
    // The 127 entries hold addresses 0..126 with index equal to address. This is why the tests can
    // pick address 7 or read address 58 straight from currentIndex().
    QCOMPARE(port.cb_da->count(), 127);
    QCOMPARE(port.cb_sa->itemText(126), QStringLiteral("126"));
    const std::vector<std::pair<QWidget*, const char*>> hints = {
        {port.cb_com, "Nastaví komunikační linku"},
        {port.cb_da, "Nastaví adresu přístroje"},
        {port.cb_sa, "Nastaví adresu počítače"},
        {port.tl_ok, "Návrat a potvrzení změn"},
        {port.tl_cancel, "Storno"},
        {port.tl_najit, "Spustí vyhledávání adres"},
        {port.tl_prerusit, "Přeruší vyhledávání adres"},
    };
    // The literals are UTF-8 source text, so they are decoded explicitly before being compared
    // with the widgets' QStrings.
    for (const auto& [control, hint] : hints)
        QCOMPARE(control->toolTip(), QString::fromUtf8(hint));
    const std::vector<std::pair<QObject*, const char*>> captions = {
        {port.Label1, "Sériová linka:"},    {port.Label5, "Přenosová rychlost"},
        {port.Label2, "Adresa přístroje:"}, {port.Label3, "Adresa počítače: "},
        {port.Label4, "Tabulka adres:"},    {port.tl_ok, "OK"},
        {port.tl_cancel, "Storno"},         {port.tl_najit, "Najít adresy"},
        {port.tl_prerusit, "Přerušit"},
    };
    // property("text") works for both QLabel and QPushButton, which is why the caption list holds
    // plain QObject pointers.
    for (const auto& [control, caption] : captions)
        QCOMPARE(control->property("text").toString(), QString::fromUtf8(caption));
    QVERIFY(!port.tl_prerusit->isEnabled());
    QVERIFY(port.tl_ok->isDefault());
    // The scan timer ticks every 100 ms and stays idle until Find is clicked. The tests never wait
    // on it; they drive each tick by hand with Fire.
    QCOMPARE(port.Timer1->interval(), 100);
    QVERIFY(!port.Timer1->isActive());
    // Column 0 and row 0 are headers, which leaves 16×8 = 128 cells, one per address 0..127.
    // cell() takes the column first, so address a sits at column a%16+1, row a/16+1. For example,
    // 58 = 0x3A lands at column 11, row 4.
    QCOMPARE(port.str_tab->columnCount(), 17);
    QCOMPARE(port.str_tab->rowCount(), 9);
    QCOMPARE(port.str_tab->columnWidth(5), 28);
    QCOMPARE(port.str_tab->rowHeight(5), 20);
    QCOMPARE(port.cell(0, 0), QString());
    QCOMPARE(port.cell(1, 0), QStringLiteral("x0"));
    QCOMPARE(port.cell(11, 0), QStringLiteral("xA"));
    QCOMPARE(port.cell(16, 0), QStringLiteral("xF"));
    QCOMPARE(port.cell(0, 1), QStringLiteral("0x"));
    QCOMPARE(port.cell(0, 8), QStringLiteral("7x"));
    // Before any scan the body cells are empty strings. A scan fills them with a single space,
    // which is the "blank" used in the scan tests.
    QCOMPARE(port.cell(5, 5), QString());
}

void PortDialogTest::captionsKeepApartAndTheListsOpenWithSixteenRowsAtMost() {
    GuiRig rig;
    rig.start();
    Tport& port = rig.port();
    // Text widths and popup geometry are only meaningful once the window is actually shown, hence
    // the wait for exposure.
    port.show();
    QVERIFY(QTest::qWaitForWindowExposed(&port));
    const QList<QLabel*> row = {port.Label1, port.Label5, port.Label2, port.Label3};
    for (int i = 0; i + 1 < row.size(); ++i) {
        // textEnd is the label's x plus the pixel advance of its text. The next label in the row
        // must start at least 12 px further right.
        const int textEnd = row[i]->x() + row[i]->fontMetrics().horizontalAdvance(row[i]->text());
        QVERIFY2(textEnd + 12 <= row[i + 1]->x(), qPrintable(row[i]->text()));
    }
    for (QComboBox* list : {port.cb_da, port.cb_sa}) {
        list->showPopup();
        QWidget* popup = list->view()->window();
        // This is polled because the popup may become visible only after pending events run.
        QTRY_VERIFY(popup->isVisible());
        const int rowHeight = list->view()->sizeHintForRow(0);
        // The bound allows sixteen rows plus one row and 16 px for frame and margins. With 20 px
        // rows, for instance, the popup may be at most 17·20+16 = 356 px high.
        QVERIFY2(popup->height() <= 17 * rowHeight + 16,
                 qPrintable(QString("%1 px for rows of %2").arg(popup->height()).arg(rowHeight)));
        // Each popup is closed before the next list opens, so every list is measured on its own.
        list->hidePopup();
    }
    port.hide();
}

void PortDialogTest::stornoAsksBeforeRevertingAndRevertsInOrder_data() {
    QTest::addColumn<QString>("change");
    // For each row, change selects which controls the script alters and answer is the reply queued
    // for the question. The stored* columns are the INI values expected once the dialog has
    // closed.
    QTest::addColumn<int>("answer"); // -1: no question expected
    QTest::addColumn<QString>("storedDa");
    QTest::addColumn<QString>("storedBaud");
    QTest::addColumn<QString>("storedCom");
    QTest::newRow("no change asks nothing") << "" << -1 << "0"
                                            << "9600"
                                            << "1";
    QTest::newRow("device address, No keeps it") << "da" << int(MsgAnswer::No) << "7"
                                                 << "9600"
                                                 << "1";
    QTest::newRow("device address, Yes reverts") << "da" << int(MsgAnswer::Yes) << "0"
                                                 << "9600"
                                                 << "1";
    QTest::newRow("rate, Yes reverts to 9600") << "baud" << int(MsgAnswer::Yes) << "0"
                                               << "9600"
                                               << "1";
    // Here No keeps the new rate, so it is both written as BAUDRATE and left set on the line.
    // Every other row ends back at 9600.
    QTest::newRow("rate, No keeps 19200") << "baud" << int(MsgAnswer::No) << "0"
                                          << "19200"
                                          << "1";
    // storedCom is "1" in every row: the only rows that change the port answer Yes, and the revert
    // reopens COM 1.
    QTest::newRow("port, Yes reopens COM 1") << "com" << int(MsgAnswer::Yes) << "0"
                                             << "9600"
                                             << "1";
    QTest::newRow("everything, Yes reverts all") << "all" << int(MsgAnswer::Yes) << "0"
                                                 << "9600"
                                                 << "1";
    // The Escape row changes the device address and then presses Escape instead of clicking
    // Storno. It expects the same question and, on Yes, the same revert to 0.
    QTest::newRow("Escape is Storno") << "esc" << int(MsgAnswer::Yes) << "0"
                                      << "9600"
                                      << "1";
}

void PortDialogTest::stornoAsksBeforeRevertingAndRevertsInOrder() {
    QFETCH(QString, change);
    QFETCH(int, answer);
    QFETCH(QString, storedDa);
    QFETCH(QString, storedBaud);
    QFETCH(QString, storedCom);
    GuiRig rig;
    // A second simulated line is mapped to COM2 in the INI before start, so picking index 2 opens
    // a real peer rather than failing.
    const std::string com2 = "/dev/serial/by-id/second-line";
    rig.attachPeer(com2, std::make_shared<vexa04::SimulatedBus>());
    rig.writeIni("[PORTMAP]\nCOM2=" + QByteArray::fromStdString(com2) + "\n");
    rig.start();
    if (answer >= 0)
        rig.platform.answers.push_back(MsgAnswer(answer));
    int result = -1;
    int opensBeforeStorno = 0;
    RunPortDialog(rig, [&](Tport& port) {
        if (change == "da" || change == "all" || change == "esc")
            Pick(port.cb_da, 7);
        if (change == "baud" || change == "all") {
            Pick(port.cb_baudrate, port.cb_baudrate->findText("19200"));
            // QCOMPARE and QVERIFY expand to a bare return on failure, which does not compile
            // inside the int-returning script. The void lambda absorbs that return, while the
            // failure is still recorded.
            [&] { QCOMPARE(rig.ports->lineSettings(rig.device).baudRate, 19200); }();
        }
        if (change == "com" || change == "all") {
            Pick(port.cb_com, 2);
            [&] { QVERIFY(rig.ports->isOpen(com2)); }();
        }
        if (change == "all")
            Pick(port.cb_sa, 9);
        opensBeforeStorno = rig.ports->openCount(rig.device);
        if (change == "esc")
            QTest::keyClick(&port, Qt::Key_Escape);
        else
            port.tl_cancel->click();
        // The result is read inside the script, right after Storno or Escape has closed the
        // dialog.
        result = port.result();
        return int(QDialog::Accepted); // not used: the dialog has closed
    });
    Tport& port = rig.port();
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(!port.isVisible());
    if (answer < 0) {
        QVERIFY(rig.platform.boxes.empty());
    } else {
        QCOMPARE(rig.platform.boxes.size(), std::size_t(1));
        QCOMPARE(rig.platform.boxes[0].text, kRevertQuestion);
        QCOMPARE(rig.platform.boxes[0].caption, QStringLiteral("Dotaz"));
        QCOMPARE(rig.platform.boxes[0].icon, MsgIcon::Question);
        QCOMPARE(rig.platform.boxes[0].buttons, MsgButtons::YesNo);
    }
    // For the no-change row the answer is -1, so reverted is false. The rate and port branches
    // below never run for that row.
    const bool reverted = answer == int(MsgAnswer::Yes);
    if (change == "baud" || change == "all") {
        QCOMPARE(port.cb_baudrate->currentText(), reverted ? "9600" : "19200");
        QCOMPARE(rig.ports->lineSettings(rig.device).baudRate, reverted ? 9600 : 19200);
    }
    if (change == "com" || change == "all") {
        QCOMPARE(port.cb_com->currentIndex(), 1);
        QCOMPARE(rig.ports->openCount(rig.device), opensBeforeStorno + 1);
        QVERIFY(!rig.ports->isOpen(com2));
    }
    // The link header, the combo and the INI must all agree. For example, "device address, No
    // keeps it" gives 7 in all three, while the Yes rows give 0.
    QCOMPARE(int(rk50::GetDestinationAddress(rig.app().link())), storedDa.toInt());
    QCOMPARE(port.cb_da->currentIndex(), storedDa.toInt());
    if (change == "all")
        QCOMPARE(int(rig.app().link().header.source), 0);
    // The main window closed the line after the dialog.
    QVERIFY(!rig.ports->isOpen(rig.device));

    // The INI is read after a rejected close, so these values show that the settings are written
    // whichever way the dialog ends.
    QSettings ini(rig.iniPath(), QSettings::IniFormat);
    QCOMPARE(ini.value("ADRESA/DA").toString(), storedDa);
    QCOMPARE(ini.value("PORT/BAUDRATE").toString(), storedBaud);
    QCOMPARE(ini.value("PORT/COM").toString(), storedCom);
    QCOMPARE(ini.value("ADRESA/SA").toString(), QStringLiteral("0"));
}

void PortDialogTest::aRevertThatFailsStillClosesTheDialog() {
    GuiRig rig;
    const std::string com2 = "/dev/serial/by-id/second-line";
    rig.attachPeer(com2, std::make_shared<vexa04::SimulatedBus>());
    rig.writeIni("[PORTMAP]\nCOM2=" + QByteArray::fromStdString(com2) + "\n");
    rig.start();
    rig.platform.answers.push_back(MsgAnswer::Yes);
    RunPortDialog(rig, [&](Tport& port) {
        Pick(port.cb_com, 2);
        Pick(port.cb_da, 7);
        // COM 1 goes away: reopening it during the revert fails.
        rig.ports->unplug(rig.device);
        port.tl_cancel->click();
        return int(QDialog::Accepted);
    });
    Tport& port = rig.port();
    QVERIFY(!port.isVisible());
    // The boxes appear in order: first the revert question, then the error from reopening COM 1.
    QCOMPARE(rig.platform.boxTexts(),
             (QStringList{kRevertQuestion, "Sériový port COM1 nelze otevřít"}));
    // The rest of the revert was skipped; the failure leaves the port choice alone.
    QCOMPARE(port.destinationAddress, 7);
    // Although the reopen failed, the combo still shows COM 1, and COM is stored as 1. The device
    // address, by contrast, keeps the 7 picked before Storno, both in the dialog and in the INI.
    QCOMPARE(port.cb_com->currentText(), QStringLiteral("COM 1"));
    QSettings ini(rig.iniPath(), QSettings::IniFormat);
    QCOMPARE(ini.value("ADRESA/DA").toString(), QStringLiteral("7"));
    QCOMPARE(ini.value("PORT/COM").toString(), QStringLiteral("1"));
}

void PortDialogTest::closingWithNoPortStoresComOne() {
    GuiRig rig;
    rig.start();
    RunPortDialog(rig, [&](Tport& port) {
        // Picking index 0, the no-port entry, neither closes nor reopens the line.
        Pick(port.cb_com, 0);
        // The open port stays open.
        [&] { QVERIFY(rig.ports->isOpen(rig.device)); }();
        port.tl_ok->click();
        return int(QDialog::Accepted);
    });
    Tport& port = rig.port();
    QCOMPARE(port.result(), int(QDialog::Accepted));
    // The port number stays 1 while the combo shows no port, and it is 1 that is written to
    // PORT/COM.
    QCOMPARE(port.portNumber(), 1);
    QCOMPARE(port.cb_com->currentText(), QStringLiteral("žádný port"));
    QSettings ini(rig.iniPath(), QSettings::IniFormat);
    QCOMPARE(ini.value("PORT/COM").toString(), QStringLiteral("1"));
    QVERIFY(rig.platform.boxes.empty());
}

void PortDialogTest::theDeviceChosenForAComNumberIsWrittenToThePortMapAndOpenedAtOnce() {
    GuiRig rig;
    const std::string adapter = "/dev/serial/by-id/usb-FTDI_USB-RS485_Cable_FT9XYZ-if00-port0";
    rig.attachPeer(adapter, std::make_shared<vexa04::SimulatedBus>());
    rig.start();
    RunPortDialog(rig, [&](Tport& port) {
        // Refreshing lists what the system has now, each port with its description.
        port.tl_obnovit->click();
        // The system is enumerated at the same moment as the refresh. The combo must list the same
        // ports in the same order, each with its description as the item tooltip.
        const std::vector<rk50::SerialPortInfo> listed = rk50::ListSerialPorts();
        [&] {
            QCOMPARE(port.cb_zarizeni->count(), int(listed.size()));
            for (int i = 0; i < port.cb_zarizeni->count(); ++i)
                QCOMPARE(port.cb_zarizeni->itemData(i, Qt::ToolTipRole).toString(),
                         QString::fromStdString(listed[std::size_t(i)].description));
        }();
        Pick(port.cb_com, 3);
        [&] {
            QCOMPARE(port.cb_zarizeni->currentText(),
                     QString::fromStdString(rk50::PortMap::defaultDevice(3)));
            QVERIFY(port.cb_zarizeni->isEnabled());
        }();
        // selectAll makes the typed path replace the default text rather than append to it. Return
        // then commits the choice.
        port.cb_zarizeni->lineEdit()->selectAll();
        QTest::keyClicks(port.cb_zarizeni->lineEdit(), QString::fromStdString(adapter));
        QTest::keyClick(port.cb_zarizeni->lineEdit(), Qt::Key_Return);
        // All of these effects must hold before the dialog closes: the adapter is open, COM 3's
        // item tooltip and the label name it, and PORTMAP/COM3 is already in the INI.
        [&] {
            QVERIFY(rig.ports->isOpen(adapter));
            QCOMPARE(port.cb_com->itemData(3, Qt::ToolTipRole).toString(),
                     QString::fromStdString(adapter));
            QCOMPARE(port.lb_zarizeni->text(), "COM 3: " + QString::fromStdString(adapter));
            QSettings ini(rig.iniPath(), QSettings::IniFormat);
            QCOMPARE(ini.value("PORTMAP/COM3").toString(), QString::fromStdString(adapter));
        }();
        // "žádný port" has no device to choose.
        Pick(port.cb_com, 0);
        [&] { QVERIFY(!port.cb_zarizeni->isEnabled()); }();
        // Going back to COM 3 now opens the adapter, so no second error box appears.
        Pick(port.cb_com, 3);
        port.tl_ok->click();
        return int(QDialog::Accepted);
    });
    // Only COM 3's own device, missing before the adapter was chosen, was reported.
    QCOMPARE(rig.platform.boxes.size(), std::size_t(1));
    QVERIFY(
        rig.platform.boxes[0].text.startsWith(QStringLiteral("Sériový port COM3 nelze otevřít")));
    // The next run opens COM 3 as the adapter.
    rig.restart();
    QCOMPARE(rig.port().cb_com->itemData(3, Qt::ToolTipRole).toString(),
             QString::fromStdString(adapter));
    // The baseline is taken after the restart. The first poll of a measurement must then open the
    // adapter exactly once more.
    const int opens = rig.ports->openCount(adapter);
    rig.main().StartMeasuring();
    QVERIFY(rig.pollOnce());
    QCOMPARE(rig.ports->openCount(adapter), opens + 1);
}

void PortDialogTest::portFailuresInTheDialogAreReportedAsTheyHappen_data() {
    // The action column names the scenario, messages lists the exact box texts in order, and
    // comShown is the text the port combo shows afterward.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("comShown");
    // A failure never takes the user's port choice away.
    QTest::newRow("port that cannot be created when shown says nothing")
        << "unplugged before" << QStringList{} << "COM 1";
    QTest::newRow("picking a port that cannot be created")
        << "pick COM 3" << QStringList{"Sériový port COM3 nelze otevřít"} << "COM 3";
    QTest::newRow("a rate for a port that is not open")
        << "unplugged before, then rate" << QStringList{"Nepodařila se reinicializace portu COM1"}
        << "COM 1";
    QTest::newRow("a rate the port refuses")
        << "refuse rate" << QStringList{"Nepodařila se reinicializace portu COM1"} << "COM 1";
}

void PortDialogTest::portFailuresInTheDialogAreReportedAsTheyHappen() {
    QFETCH(QString, action);
    QFETCH(QStringList, messages);
    QFETCH(QString, comShown);
    GuiRig rig;
    rig.start();
    // startsWith matches both "unplugged before" rows, so the device is gone before the dialog
    // opens in each of them.
    if (action.startsWith("unplugged before"))
        rig.ports->unplug(rig.device);
    bool stillOpen = false;
    RunPortDialog(rig, [&](Tport& port) {
        if (action == "pick COM 3")
            Pick(port.cb_com, 3);
        if (action.endsWith("then rate"))
            Pick(port.cb_baudrate, 0);
        if (action == "refuse rate") {
            // The fault makes the port refuse new line settings, so the rate change fails even
            // though the port is open.
            rig.ports->faults(rig.device).setLineSettings = true;
            Pick(port.cb_baudrate, 0);
        }
        // Visibility is read inside the script, while the dialog would still be open. The script
        // never clicks OK.
        stillOpen = port.isVisible();
        return int(QDialog::Accepted);
    });
    QVERIFY(stillOpen); // errors leave the dialog open
    QCOMPARE(rig.platform.boxTexts(), messages);
    // Every failure box must carry the program caption and the error icon, whatever its text.
    for (const TestPlatform::Box& box : rig.platform.boxes) {
        QCOMPARE(box.caption, QStringLiteral("RK-50"));
        QCOMPARE(box.icon, MsgIcon::Error);
    }
    QCOMPARE(rig.port().cb_com->currentText(), comShown);
}

void PortDialogTest::aScanFindsTheStationsAt1And58() {
    GuiRig rig;
    rig.addStation(1);
    rig.addStation(58);
    // DA=58 is the user's own choice. The test checks that the scan, which asks every address,
    // leaves it unchanged at the end.
    rig.writeIni("[ADRESA]\nDA=58\nSA=0\n");
    rig.start();
    const QString blank = QStringLiteral(" ");
    RunPortDialog(rig, [&](Tport& port) {
        port.tl_najit->click();
        [&] {
            // Clicking Find starts the scan at once and fills all 128 cells with the blank.
            QVERIFY(port.scanning());
            QVERIFY(ScanControlsDisabled(port));
            for (int a = 0; a < 128; ++a)
                QCOMPARE(port.cell(a % 16 + 1, a / 16 + 1), blank);
            // The "*" sits on the last silent address only.
            for (int a = 0; a < 4; ++a)
                Fire(port.Timer1);
            QCOMPARE(port.cell(1, 1), blank);               // 0: silent, passed
            QCOMPARE(port.cell(2, 1), QStringLiteral("1")); // 1 answered
            QCOMPARE(port.cell(3, 1), blank);               // 2: silent, passed
            QCOMPARE(port.cell(4, 1), QStringLiteral("*")); // 3: silent, the last tested
            // The current cell follows the last tested address: address 3 is at row 1, column 4.
            QCOMPARE(port.str_tab->currentRow(), 1);
            QCOMPARE(port.str_tab->currentColumn(), 4);
            QCOMPARE(int(rk50::GetDestinationAddress(rig.app().link())), 58);
            // 4 + 124 = 128 ticks, one for each address 0..127.
            QCOMPARE(RunScan(port), 124);
            QVERIFY(ScanControlsEnabled(port));
        }();
        port.tl_ok->click();
        return int(QDialog::Accepted);
    });
    Tport& port = rig.port();
    // An address that answered shows its own number, and only the last tested address shows "*".
    // At the end that is 127, at column 16, row 8.
    const std::map<std::pair<int, int>, QString> marked = {
        {{2, 1}, "1"},   // row 0x, column x1
        {{11, 4}, "58"}, // row 3x, column xA
        {{16, 8}, "*"},  // 127, tested too, silent and last
    };
    for (int r = 1; r <= 8; ++r) {
        for (int c = 1; c <= 16; ++c) {
            const auto it = marked.find({c, r});
            QCOMPARE(port.cell(c, r), it == marked.end() ? blank : it->second);
        }
    }
    // The device address is the user's again.
    QCOMPARE(port.cb_da->currentIndex(), 58);
    QCOMPARE(int(rk50::GetDestinationAddress(rig.app().link())), 58);
    QVERIFY(rig.platform.boxes.empty());
    // A new scan starts from a blank table.
    RunPortDialog(rig, [&](Tport& p) {
        p.tl_najit->click();
        [&] { QCOMPARE(p.cell(11, 4), blank); }();
        p.tl_prerusit->click();
        return int(QDialog::Accepted);
    });
}

void PortDialogTest::aStationAnsweringWithAnotherAddressIsMarkedWhereItWasAsked() {
    GuiRig rig;
    // The wrongAddress fault makes station 20 answer as if it were 21.
    rig.addStation(20).faults().wrongAddress = true; // replies as if from 21
    rig.start();
    RunPortDialog(rig, [&](Tport& port) {
        port.tl_najit->click();
        // scanAddress goes past 21 only after 21 has been asked. That is why 21 carries the "*".
        while (port.scanAddress <= 21)
            Fire(port.Timer1);
        port.tl_prerusit->click();
        return int(QDialog::Accepted);
    });
    Tport& port = rig.port();
    // The reply is placed at the address that was asked, 20, and not at the address the reply
    // claims.
    QCOMPARE(port.cell(5, 2), QStringLiteral("20")); // row 1x, column x4
    QCOMPARE(port.cell(6, 2), QStringLiteral("*"));  // 21 itself is silent
    QCOMPARE(port.cell(4, 2), QStringLiteral(" "));
    QVERIFY(rig.platform.boxes.empty());
}

void PortDialogTest::stoppingTheScanLeavesItsMarks() {
    GuiRig rig;
    rig.addStation(1);
    rig.start();
    RunPortDialog(rig, [&](Tport& port) {
        port.tl_najit->click();
        // The loop stops once address 40 has been asked. Address 40 = row 3, column 9 then carries
        // the "*".
        while (port.scanAddress <= 40)
            Fire(port.Timer1);
        port.tl_prerusit->click();
        [&] {
            QVERIFY(!port.scanning());
            QVERIFY(ScanControlsEnabled(port));
            QCOMPARE(port.cell(9, 3), QStringLiteral("*")); // 40: row 2x, column x8
            QCOMPARE(port.cell(2, 1), QStringLiteral("1"));
            QCOMPARE(port.cell(8, 3), QStringLiteral(" "));
            QCOMPARE(port.cell(10, 3), QStringLiteral(" "));
            // Fire must report that nothing fired, showing that the timer is stopped after the
            // interrupt.
            QVERIFY(!Fire(port.Timer1));
        }();
        port.tl_ok->click();
        return int(QDialog::Accepted);
    });
    QVERIFY(rig.platform.boxes.empty());
}

void PortDialogTest::closingTheDialogStopsTheScan_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("close box") << "close";
    // With this row, Escape is pressed during the scan before the close box is used.
    QTest::newRow("Escape does nothing while scanning, then the close box") << "escape";
}

void PortDialogTest::closingTheDialogStopsTheScan() {
    QFETCH(QString, how);
    GuiRig rig;
    rig.start();
    RunPortDialog(rig, [&](Tport& port) {
        port.tl_najit->click();
        // One tick puts the scan in mid-run before the dialog is closed.
        Fire(port.Timer1);
        if (how == "escape") {
            // While scanning, Escape is ignored: the dialog stays visible and the scan keeps
            // running.
            QTest::keyClick(&port, Qt::Key_Escape);
            [&] {
                QVERIFY(port.isVisible());
                QVERIFY(port.scanning());
            }();
        }
        port.close();
        return int(QDialog::Accepted);
    });
    Tport& port = rig.port();
    QVERIFY(!port.isVisible());
    // Closing stops the scan and re-enables the setting controls, exactly as the interrupt button
    // does.
    QVERIFY(!port.scanning());
    QVERIFY(ScanControlsEnabled(port));
    // Closed without the revert question, and the settings are written.
    QVERIFY(rig.platform.boxes.empty());
    QSettings ini(rig.iniPath(), QSettings::IniFormat);
    // The settings are written even on this close, with COM still 1.
    QCOMPARE(ini.value("PORT/COM").toString(), QStringLiteral("1"));
}

// QTEST_MAIN creates the application and runs the private slots in declaration order, each
// data-driven slot once per row.
QTEST_MAIN(PortDialogTest)
#include "tst_portdialog.moc"
