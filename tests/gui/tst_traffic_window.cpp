// The line traffic window against the in-process line: opened from the menu without blocking
// the program, each fault's own verdict, counts that add up, the bounded history, pause and
// clear, and the saved text.
#include "gui_rig.h"

#include "buslink/frame.h"
#include "buslink/services.h"
#include "params/parameter_editor.h"
#include "traffic/traffic_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

using namespace rk50test;
using rk50gui::TrafficWindow;

namespace {

QString Cell(const TrafficWindow& w, int row, int column) {
    const QAbstractItemModel* m = w.Grid_provoz->model();
    return m->data(m->index(row, column)).toString();
}

QString LastVerdict(const TrafficWindow& w) {
    return Cell(w, w.Grid_provoz->model()->rowCount() - 1, 4);
}

// The station table's row for an address, as texts; empty when the station is not listed.
QStringList StationRow(const TrafficWindow& w, int address) {
    for (int r = 0; r < w.str_stanice->rowCount(); ++r) {
        if (w.str_stanice->item(r, 0)->text() != QString::number(address))
            continue;
        QStringList row;
        for (int c = 0; c < w.str_stanice->columnCount(); ++c)
            row << w.str_stanice->item(r, c)->text();
        return row;
    }
    return {};
}

// The program measuring station 0, with the traffic window open.
TrafficWindow& MeasuringWithWindowOpen(GuiRig& rig) {
    rig.addStation(0);
    rig.start();
    rig.main().StartMeasuring();
    TrafficWindow& w = rig.app().trafficWindow();
    w.Open();
    return w;
}

// One poll of the station at `address`, measuring.
void PollStation(GuiRig& rig, int address) {
    rk50::SetDestinationAddress(rig.app().link(), static_cast<std::uint8_t>(address));
    QVERIFY(rig.pollOnce());
}

} // namespace

class ProvozTest : public QObject {
    Q_OBJECT
private slots:
    void theToolsMenuOpensTheWindowBesideTheRunningPoll();
    void eachFaultShowsItsOwnVerdictAndTheCountsAddUp();
    void theHistoryDropsTheOldestRows();
    void pauseStopsRecordingAndClearForgetsEverything();
    void theWindowRepaintsOnlyOnItsTimerAndOnlyAfterTraffic();
    void savingWritesTheRowsAndTheTableInCodePage1250WithCrLf();
    void passwordsAreHiddenOnScreenAndInTheSavedTextUnlessAsked();
    void besideAnOpenEditorTheWindowTakesInputFollowsNewRowsAndShowsEveryColumn();
};

void ProvozTest::theToolsMenuOpensTheWindowBesideTheRunningPoll() {
    GuiRig rig;
    rig.addStation(0);
    rig.start();
    rig.main().StartMeasuring();
    TrafficWindow& w = rig.app().trafficWindow();
    QVERIFY(!w.isVisible());
    QVERIFY(rig.pollOnce()); // nothing recorded while the window is closed
    QAction* entry = nullptr;
    for (QAction* a : rig.main().mn_tool->actions())
        if (a->objectName() == QStringLiteral("mn_provoz"))
            entry = a;
    QVERIFY(entry);
    entry->trigger();
    QVERIFY(w.isVisible());
    QCOMPARE(w.windowTitle(), QStringLiteral("Provoz na lince"));
    QCOMPARE(w.windowModality(), Qt::NonModal);
    QVERIFY(w.Timer1->isActive());
    QCOMPARE(w.Grid_provoz->model()->rowCount(), 0);

    QVERIFY(rig.pollOnce()); // the poll goes on with the window open
    QVERIFY(Fire(w.Timer1));
    QCOMPARE(w.Grid_provoz->model()->rowCount(), 2);
    QCOMPARE(Cell(w, 0, 1), QStringLiteral("->"));
    QCOMPARE(Cell(w, 0, 2), QStringLiteral("68 04 04 68 00 00 6C 03 6F 16"));
    QCOMPARE(Cell(w, 0, 3), QStringLiteral("měřené hodnoty, stanice 0 (od 0)"));
    QCOMPARE(Cell(w, 1, 1), QStringLiteral("<-"));
    QVERIFY(Cell(w, 1, 3).startsWith(QStringLiteral("1: ")));
    QCOMPARE(Cell(w, 1, 4), QStringLiteral("přijato"));
    QVERIFY(Cell(w, 1, 5).endsWith(QStringLiteral(" ms")));
    QCOMPARE(w.lb_pocet->text(), QStringLiteral("2 telegramů"));
    QCOMPARE(StationRow(w, 0).mid(0, 3), (QStringList{"0", "1", "1"}));

    // Closed, it lets go of the link.
    w.close();
    QVERIFY(!rig.app().link().observers.contains(w.log()));
    QVERIFY(rig.pollOnce());
    w.Open();
    QVERIFY(Fire(w.Timer1));
    QCOMPARE(w.Grid_provoz->model()->rowCount(), 2);
    QVERIFY(rig.platform.boxes.empty());
}

void ProvozTest::eachFaultShowsItsOwnVerdictAndTheCountsAddUp() {
    GuiRig rig;
    struct Fault {
        int address;
        bool vexa04::StationFaults::*fault;
        QString verdict;
    };
    const Fault faults[] = {
        {0, nullptr, "přijato"},
        {20, &vexa04::StationFaults::silent, "bez odpovědi"},
        {22, &vexa04::StationFaults::wrongAddress, "chybné adresy"},
        {23, &vexa04::StationFaults::badChecksum, "přijato"}, // a read's checksum is not judged
        {24, &vexa04::StationFaults::truncated, "přerušeno mezerou (53 z 54 B)"},
        {26, &vexa04::StationFaults::extraBytes, "přijato"},
        {25, &vexa04::StationFaults::gap, "přerušeno mezerou (27 z 54 B)"},
    };
    for (const Fault& f : faults) {
        vexa04::Vexa04Station& s = rig.addStation(f.address);
        if (f.fault != nullptr)
            s.faults().*f.fault = true;
    }
    rig.start();
    rig.main().StartMeasuring();
    TrafficWindow& w = rig.app().trafficWindow();
    w.Open();
    for (int round = 0; round < 2; ++round) {
        for (const Fault& f : faults) {
            PollStation(rig, f.address);
            QVERIFY(Fire(w.Timer1));
            // In the second round the tail of the cut reply spoils the first reply after it.
            if (round == 0)
                QCOMPARE(LastVerdict(w), f.verdict);
        }
    }
    QVERIFY(Cell(w, 7, 3).endsWith(QStringLiteral("kontrolní součet nesedí (neposuzuje se)")));
    const QStringList silent = StationRow(w, 20);
    QCOMPARE(silent.mid(0, 4), (QStringList{"20", "2", "0", "2"}));
    QCOMPARE(silent.mid(12), (QStringList{"-", "-"}));
    // Every reply is counted under exactly one verdict.
    QCOMPARE(w.str_stanice->rowCount(), 7);
    for (int r = 0; r < w.str_stanice->rowCount(); ++r) {
        int replies = 0;
        for (int c = 2; c < 12; ++c)
            replies += w.str_stanice->item(r, c)->text().toInt();
        QCOMPARE(replies, w.str_stanice->item(r, 1)->text().toInt());
        QCOMPARE(replies, 2);
    }
    QCOMPARE(StationRow(w, 22)[6], QStringLiteral("2"));
    QCOMPARE(StationRow(w, 24)[4], QStringLiteral("2"));
    QVERIFY(StationRow(w, 0)[12] != QStringLiteral("-"));
}

void ProvozTest::theHistoryDropsTheOldestRows() {
    GuiRig rig;
    rig.addStation(0);
    rig.start();
    rig.main().StartMeasuring();
    // A window of its own with room for ten telegrams.
    rig.app().trafficWindow().close();
    TrafficWindow w(rig.platform, rig.app().link(), nullptr, 10);
    w.show();
    for (int i = 0; i < 8; ++i)
        QVERIFY(rig.pollOnce());
    w.Timer1Timer();
    QCOMPARE(w.Grid_provoz->model()->rowCount(), 10);
    QCOMPARE(w.lb_pocet->text(), QStringLiteral("10 telegramů"));
    // The oldest kept is the request of the fourth poll, four seconds after the window began.
    QCOMPARE(Cell(w, 0, 1), QStringLiteral("->"));
    QCOMPARE(Cell(w, 0, 0).left(2), QStringLiteral("4."));
    QCOMPARE(StationRow(w, 0)[1], QStringLiteral("8")); // counts are not bounded by the ring
    w.close();
}

void ProvozTest::pauseStopsRecordingAndClearForgetsEverything() {
    GuiRig rig;
    TrafficWindow& w = MeasuringWithWindowOpen(rig);
    QVERIFY(rig.pollOnce());
    w.tl_pauza->click();
    QCOMPARE(w.tl_pauza->text(), QStringLiteral("&Pokračovat"));
    QVERIFY(rig.pollOnce());
    w.Timer1Timer();
    QCOMPARE(w.Grid_provoz->model()->rowCount(), 2);
    w.tl_pauza->click();
    QCOMPARE(w.tl_pauza->text(), QStringLiteral("&Pozastavit"));
    QVERIFY(rig.pollOnce());
    w.Timer1Timer();
    QCOMPARE(w.Grid_provoz->model()->rowCount(), 4);

    w.tl_vymazat->click();
    QCOMPARE(w.Grid_provoz->model()->rowCount(), 0);
    QCOMPARE(w.str_stanice->rowCount(), 0);
    QCOMPARE(w.lb_pocet->text(), QStringLiteral("0 telegramů"));
    // Times count from the clearing.
    QVERIFY(rig.pollOnce());
    w.Timer1Timer();
    QVERIFY(Cell(w, 0, 0).startsWith(QStringLiteral("1.")));
}

void ProvozTest::theWindowRepaintsOnlyOnItsTimerAndOnlyAfterTraffic() {
    GuiRig rig;
    TrafficWindow& w = MeasuringWithWindowOpen(rig);
    QCOMPARE(w.Timer1->interval(), TrafficWindow::kRepaintMs);
    const int before = w.repaintCount();
    for (int i = 0; i < 5; ++i)
        QVERIFY(rig.pollOnce());
    QCOMPARE(w.repaintCount(), before); // the exchanges themselves repaint nothing
    QVERIFY(Fire(w.Timer1));
    QCOMPARE(w.repaintCount(), before + 1);
    QCOMPARE(w.Grid_provoz->model()->rowCount(), 10);
    QVERIFY(Fire(w.Timer1)); // nothing new: nothing to do
    QCOMPARE(w.repaintCount(), before + 1);
}

void ProvozTest::savingWritesTheRowsAndTheTableInCodePage1250WithCrLf() {
    GuiRig rig;
    TrafficWindow& w = MeasuringWithWindowOpen(rig);
    QVERIFY(rig.pollOnce());
    QTemporaryDir dir;
    const QString path = dir.filePath("provoz.txt");
    rig.platform.saveAnswers.push_back(path);
    w.tl_ulozit->click();
    QCOMPARE(rig.platform.saveRequests.size(), std::size_t{1});
    QCOMPARE(rig.platform.saveRequests[0].filterName, QStringLiteral("Textový soubor [*.txt]"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QList<QByteArray> lines = bytes.split('\n');
    QCOMPARE(lines[0], QByteArray("RK-50 \x96 provoz na lince, ulo\x9E"
                                  "eno 02.03.2026 10:00:01\r"));
    QCOMPARE(lines[1], QByteArray("2 telegram\xF9\r"));
    QCOMPARE(lines[3], QByteArray("\xC8"
                                  "as [s] | Sm\xECr | Bajty | V\xFDznam | V\xFDsledek | Odezva\r"));
    QVERIFY(lines[4].contains(" | -> | 68 04 04 68 00 00 6C 03 6F 16 | m\xEC\xF8"
                              "en\xE9 hodnoty, stanice 0 (od 0)\r"));
    QVERIFY(lines[5].contains(" | p\xF8ijato | "));
    QVERIFY(lines[8].startsWith("0 | 1 | 1 | 0 | "));
    // Every line ends with CR LF and nothing is left in UTF-8.
    QCOMPARE(bytes.count("\r\n"), bytes.count('\n'));
    QVERIFY(!bytes.contains("\xC3") && !bytes.contains("\xC5"));
    QVERIFY(rig.platform.boxes.empty());

    // The next report is offered in the same folder.
    w.tl_ulozit->click();
    QCOMPARE(rig.platform.saveRequests.size(), std::size_t{2});
    QCOMPARE(rig.platform.saveRequests[1].folder, QDir::toNativeSeparators(dir.path()));
}

void ProvozTest::passwordsAreHiddenOnScreenAndInTheSavedTextUnlessAsked() {
    GuiRig rig;
    TrafficWindow& w = MeasuringWithWindowOpen(rig);
    rk50::Link& link = rig.app().link();
    rig.app().line().OpenPort(1);
    rk50::SetDestinationAddress(link, 0);
    QVERIFY(rk50::WriteWord(link, 24, 1, 4321)); // 0x10E1
    std::uint16_t read = 0;
    QVERIFY(rk50::ReadWord(link, 24, 2, read));
    w.Timer1Timer();
    const int rows = w.Grid_provoz->model()->rowCount();
    QCOMPARE(rows, 4);
    auto shown = [&] {
        QString all;
        for (int r = 0; r < rows; ++r)
            all += Cell(w, r, 2) + QLatin1Char('|') + Cell(w, r, 3) + QLatin1Char('\n');
        return all;
    };
    QString text = shown();
    QVERIFY2(!text.contains(QStringLiteral("4321")) && !text.contains(QStringLiteral("E1 10")),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("proměnná 24, index 1 = ***")));
    QVERIFY(Cell(w, 0, 2).endsWith(QStringLiteral("01 18 01 ** ** ** 16")));
    QVERIFY(Cell(w, 3, 3).startsWith(QStringLiteral("= ***, od 0")));

    QTemporaryDir dir;
    const QString path = dir.filePath("provoz.txt");
    rig.platform.saveAnswers.push_back(path);
    w.tl_ulozit->click();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    QVERIFY(!saved.contains("4321") && !saved.contains("E1 10"));
    QVERIFY(saved.contains("index 1 = ***"));
    file.close();

    w.cb_hesla->setChecked(true);
    text = shown();
    QVERIFY2(text.contains(QStringLiteral("index 1 = 4321")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("E1 10")));
    rig.platform.saveAnswers.push_back(path);
    w.tl_ulozit->click();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("index 1 = 4321"));
}

void ProvozTest::besideAnOpenEditorTheWindowTakesInputFollowsNewRowsAndShowsEveryColumn() {
    GuiRig rig;
    rig.addStation(0);
    rig.start();
    rig.main().show();
    TrafficWindow& w = rig.app().trafficWindow();
    const QSize designed = w.size();
    w.Open();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The editor as exec() shows it: modal, to the main window only.
    rk50gui::Tmenu_mod& m = rig.app().menu_mod();
    m.setAttribute(Qt::WA_ShowModal, true);
    m.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m));
    QCOMPARE(QApplication::activeModalWidget(), &m);
    // The editor's own opening read and its message, whatever it finds, come first.
    QTRY_VERIFY(!m.opening());
    rig.platform.clearBoxes();
    // Clicks through the window system, where modality decides who gets them.
    auto click = [](QWidget* button) {
        QWidget* window = button->window();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          button->mapTo(window, button->rect().center()));
    };
    click(w.tl_pauza);
    QVERIFY(w.tl_pauza->isChecked());
    click(w.tl_pauza);
    QVERIFY(!w.tl_pauza->isChecked());
    // The main window takes nothing meanwhile.
    QVERIFY(rig.main().tl_start->isVisible());
    click(rig.main().tl_start);
    QVERIFY(!rig.main().Timer1->isActive());
    QVERIFY(rig.platform.boxes.empty());

    // New rows are followed, unless the user has scrolled back.
    rig.main().StartMeasuring();
    for (int i = 0; i < 30; ++i)
        QVERIFY(rig.pollOnce());
    QVERIFY(Fire(w.Timer1));
    QScrollBar* rows = w.Grid_provoz->verticalScrollBar();
    QVERIFY(rows->maximum() > 0);
    QCOMPARE(rows->value(), rows->maximum());
    rows->setValue(0);
    for (int i = 0; i < 5; ++i)
        QVERIFY(rig.pollOnce());
    QVERIFY(Fire(w.Timer1));
    QCOMPARE(rows->value(), 0);
    rows->setValue(rows->maximum());
    QVERIFY(rig.pollOnce());
    QVERIFY(Fire(w.Timer1));
    QCOMPARE(rows->value(), rows->maximum());

    // Every column of the station table, its title whole, without scrolling sideways, at the
    // window's own size (the test screen is narrower: the window opened within it).
    w.resize(designed);
    QCoreApplication::processEvents();
    QCOMPARE(w.str_stanice->horizontalScrollBar()->maximum(), 0);
    QHeaderView* header = w.str_stanice->horizontalHeader();
    for (int c = 0; c < w.str_stanice->columnCount(); ++c) {
        const QString title = w.str_stanice->horizontalHeaderItem(c)->text();
        QVERIFY2(header->sectionSize(c) >= header->fontMetrics().horizontalAdvance(title),
                 qPrintable(title));
    }
    m.hide();
}

QTEST_MAIN(ProvozTest)
#include "tst_traffic_window.moc"
