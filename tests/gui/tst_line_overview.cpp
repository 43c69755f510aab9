// The line overview window: its reads interleaved with the main window's poll on the test
// clock, a failing station's state and counts, the list kept in the settings store and filled
// by the port dialog's scan, and a double-click choosing the main window's station.
#include "gui_rig.h"

#include "buslink/frame.h"
#include "buslink/traffic.h"
#include "buslink/traffic_log.h"
#include "overview/line_overview_window.h"
#include "portsetup/port_dialog.h"
#include "text/numfmt.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QtTest>

using namespace rk50test;
using rk50gui::LineOverviewWindow;

namespace {

constexpr int kCircuits = 4;

// The program with stations 0 (the main window's), 1, 2, 5 answering and 3 silent, and the
// overview's list 1-3,5 in the store.
struct Line {
    GuiRig rig;
    rk50::TrafficLog log{rig.platform.clock};

    explicit Line(const QByteArray& list = "1-3,5") {
        for (int a : {0, 1, 2, 3, 5})
            rig.addStation(a);
        rig.bus->station(3)->faults().silent = true;
        rig.writeIni("[PREHLED]\nSTANICE=" + list + "\n");
        rig.start();
        rig.app().link().observers.add(log);
        lineOverview().Open();
    }
    ~Line() { rig.app().link().observers.remove(log); }

    LineOverviewWindow& lineOverview() { return rig.app().lineOverview(); }

    int rowOf(int station) {
        const auto& readings = lineOverview().poller().readings();
        for (std::size_t i = 0; i < readings.size(); ++i)
            if (readings[i].address == station)
                return static_cast<int>(i) * kCircuits;
        return -1;
    }

    // Runs both windows' timers as the event loop would for `ms` of the test clock: a timer
    // due while an exchange held the loop fires as soon as it returns.
    void run(std::int64_t ms) {
        rk50::VirtualClock& clock = rig.platform.clock;
        const std::int64_t end = clock.nowUs() + ms * 1000;
        std::int64_t nextMain = clock.nowUs();
        std::int64_t nextOverview = clock.nowUs();
        while (clock.nowUs() < end) {
            const std::int64_t t = std::min(nextMain, nextOverview);
            clock.advanceToUs(t);
            const std::int64_t firedAt = clock.nowUs();
            if (t == nextMain) {
                Fire(rig.main().Timer1);
                nextMain = firedAt > t ? firedAt + 200'000 : t + 200'000;
            } else {
                Fire(lineOverview().Timer1);
                const std::int64_t interval = LineOverviewWindow::kTickMs * 1000;
                nextOverview = firedAt > t ? firedAt + interval : t + interval;
            }
        }
    }

    // One round of the overview alone: the clock on to the next second, then a tick for each
    // station of the list.
    void round() {
        rig.platform.advanceMs(1000);
        for (std::size_t i = 0; i < lineOverview().poller().readings().size(); ++i)
            Fire(lineOverview().Timer1);
    }

    // Every request in the log: its station and its milliseconds into the clock's second.
    struct Request {
        int station;
        int second;
        int msInSecond;
    };
    std::vector<Request> requests() {
        std::vector<Request> out;
        std::array<std::uint8_t, 256> room{};
        for (std::size_t i = 0; i < log.size(); ++i) {
            const rk50::TrafficEntry& e = log.at(i);
            if (!e.request)
                continue;
            const QTime at = rig.platform.epoch.addMSecs(e.atUs / 1000).time();
            out.push_back({rk50::RequestStation(log.bytes(i, room)), at.second(), at.msec()});
        }
        return out;
    }
};

} // namespace

class PrehledTest : public QObject {
    Q_OBJECT
private slots:
    void theMainStationIsReadOncePerSecondAtItsTimeAndTheOthersInTurnBetween();
    void withoutMeasuringTheOverviewReadsEachStationOnceARound();
    void theMainStationsRowShowsTheMainPollAndGetsNoReadOfItsOwn();
    void aFailingStationKeepsItsValuesForSixReadsAndStandsOutFromTheSeventh();
    void nothingIsReadWhileADialogHasTheLine();
    void aDoubleClickMakesTheStationTheMainWindowsAsInThePortDialog();
    void addedAndRemovedStationsAreKeptAndAWrongAddressIsRefused();
    void theScanOfThePortDialogGivesTheOverviewItsStations();
};

void PrehledTest::theMainStationIsReadOncePerSecondAtItsTimeAndTheOthersInTurnBetween() {
    Line line;
    line.rig.main().StartMeasuring();
    line.run(8000);

    const auto requests = line.requests();
    QVERIFY(!requests.empty());
    // The main poll: one request a second, in the first tick of the main timer after the
    // second changed (the request is logged once written, 11.5 ms later), never pushed later
    // by an overview read.
    std::map<int, int> mainPerSecond;
    for (const auto& r : requests) {
        if (r.station != 0)
            continue;
        ++mainPerSecond[r.second];
        QVERIFY2(r.msInSecond < 200 + 12, qPrintable(QString::number(r.msInSecond)));
    }
    QCOMPARE(int(mainPerSecond.size()), 8);
    for (const auto& [second, count] : mainPerSecond)
        QCOMPARE(count, 1);

    // The others in turn, and every request answered or judged before the next one went out.
    std::vector<int> others;
    for (const auto& r : requests)
        if (r.station != 0)
            others.push_back(r.station);
    QVERIFY(others.size() >= 12);
    const int cycle[] = {1, 2, 3, 5};
    for (std::size_t i = 0; i < others.size(); ++i)
        QCOMPARE(others[i], cycle[i % 4]);
    for (std::size_t i = 0; i < line.log.size(); ++i)
        QCOMPARE(line.log.at(i).request, i % 2 == 0);
    // The port is closed between uses, as the poll leaves it.
    QVERIFY(!line.rig.app().line().isOpen());
}

void PrehledTest::withoutMeasuringTheOverviewReadsEachStationOnceARound() {
    Line line("1,2,5");
    QVERIFY(!line.rig.main().measuring());
    line.run(3000);
    // 9600 Bd: some 67 ms an exchange, the three back to back once a second, then quiet.
    const auto requests = line.requests();
    std::map<std::pair<int, int>, int> perSecond;
    for (const auto& r : requests) {
        QVERIFY(r.station != 0);
        ++perSecond[{r.second, r.station}];
    }
    QVERIFY2(requests.size() >= 9, qPrintable(QString::number(requests.size())));
    for (const auto& [when, count] : perSecond)
        QVERIFY2(count == 1, qPrintable(QStringLiteral("station %1 read %2 times in second %3")
                                            .arg(when.second)
                                            .arg(count)
                                            .arg(when.first)));
    const int row = line.rowOf(5);
    const auto& values = line.lineOverview().poller().find(5)->values;
    QCOMPARE(line.lineOverview().cell(row + 2, 2),
             QString::fromStdString(rk50::FormatMeasured(values[2].measuredValue, '.')));
    QCOMPARE(line.lineOverview().cell(row, 6), QStringLiteral("odpovídá"));
}

void PrehledTest::theMainStationsRowShowsTheMainPollAndGetsNoReadOfItsOwn() {
    Line line("0-2,5");
    line.rig.main().StartMeasuring();
    line.run(6000);
    std::map<std::pair<int, int>, int> perSecond;
    int mainReads = 0;
    for (const auto& r : line.requests()) {
        ++perSecond[{r.second, r.station}];
        mainReads += r.station == 0 ? 1 : 0;
    }
    for (const auto& [when, count] : perSecond)
        QVERIFY2(count == 1, qPrintable(QStringLiteral("station %1 read %2 times in second %3")
                                            .arg(when.second)
                                            .arg(count)
                                            .arg(when.first)));
    QCOMPARE(mainReads, 6);
    // Its row counts the main poll's reads and shows the main window's values.
    LineOverviewWindow& w = line.lineOverview();
    const int row = line.rowOf(0);
    QCOMPARE(w.cell(row, 8), QStringLiteral("6"));
    QCOMPARE(w.cell(row, 6), QStringLiteral("odpovídá"));
    for (int k = 0; k < kCircuits; ++k)
        QCOMPARE(w.cell(row + k, 2), line.rig.main().pa_meas[std::size_t(k)]->text());
    // The other stations had their round every second.
    QVERIFY(w.poller().find(5)->good >= 5);
}

void PrehledTest::aFailingStationKeepsItsValuesForSixReadsAndStandsOutFromTheSeventh() {
    Line line("1,5");
    LineOverviewWindow& w = line.lineOverview();
    const int row = line.rowOf(5);
    line.round();
    line.round();
    const QString measured = w.cell(row, 2);
    QVERIFY(measured != QStringLiteral("0"));
    QCOMPARE(w.cell(row, 8), QStringLiteral("2"));

    line.rig.bus->station(5)->faults().wrongAddress = true;
    for (int failed = 1; failed <= 7; ++failed) {
        line.round();
        QCOMPARE(w.cell(row, 9), QString::number(failed));
        QCOMPARE(w.rowInError(row), failed == 7);
        QCOMPARE(w.rowInError(row + 3), failed == 7);
        if (failed < 7) {
            QCOMPARE(w.cell(row, 2), measured);
            QCOMPARE(w.cell(row, 6), QStringLiteral("odpovídá: chybné adresy"));
        }
    }
    QCOMPARE(w.cell(row, 6), QStringLiteral("chyba: chybné adresy"));
    QCOMPARE(w.cell(row, 2), QStringLiteral("0"));
    QCOMPARE(w.cell(row + 1, 3), QStringLiteral("0"));
    QCOMPARE(w.cell(row, 4), QStringLiteral("0 %"));
    QCOMPARE(w.cell(row, 8), QStringLiteral("2"));
    QVERIFY(!w.rowInError(line.rowOf(1)));

    // Silent instead: "neodpovídá"; back again: the first good read clears it.
    line.rig.bus->station(5)->faults().wrongAddress = false;
    line.rig.bus->station(5)->faults().silent = true;
    line.round();
    QCOMPARE(w.cell(row, 6), QStringLiteral("neodpovídá: bez odpovědi"));
    line.rig.bus->station(5)->faults().silent = false;
    line.round();
    QCOMPARE(w.cell(row, 6), QStringLiteral("odpovídá"));
    QVERIFY(!w.rowInError(row));
    QCOMPARE(w.cell(row, 8), QStringLiteral("3"));
    QCOMPARE(w.cell(row, 9), QStringLiteral("8"));
    QVERIFY(!w.cell(row, 7).isEmpty());

    // Whole replies with a wrong checksum fail the read too and say so from the seventh.
    line.rig.bus->station(5)->faults().badChecksum = true;
    for (int failed = 1; failed <= 7; ++failed)
        line.round();
    QCOMPARE(w.cell(row, 9), QStringLiteral("15"));
    QVERIFY2(w.cell(row, 6).startsWith(QStringLiteral("chybný součet: ")),
             qPrintable(w.cell(row, 6)));
    QVERIFY(w.rowInError(row));
}

void PrehledTest::nothingIsReadWhileADialogHasTheLine() {
    Line line;
    line.rig.main().StartMeasuring();
    std::size_t during = 0;
    line.rig.platform.onDialog("port", [&](QDialog&) {
        const std::size_t before = line.log.size();
        line.run(3000);
        during = line.log.size() - before;
        return int(QDialog::Accepted);
    });
    line.rig.main().mn_komunikace->trigger();
    QCOMPARE(during, std::size_t{0});
    // Afterwards both go on.
    line.run(2000);
    QVERIFY(line.log.size() > 4);
}

void PrehledTest::aDoubleClickMakesTheStationTheMainWindowsAsInThePortDialog() {
    Line line;
    LineOverviewWindow& w = line.lineOverview();
    const int row = line.rowOf(5);
    QVERIFY(!w.rowIsMainStation(row));
    QTableWidget* table = w.str_stanice;
    table->scrollToItem(table->item(row + 1, 3));
    // A double-click as the view sees it: the press that picks the row, then the second one.
    const QPoint at = table->visualItemRect(table->item(row + 1, 3)).center();
    QTest::mousePress(table->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(int(rk50::GetDestinationAddress(line.rig.app().link())), 5);
    QCOMPARE(line.rig.port().cb_da->currentIndex(), 5);
    QSettings ini(line.rig.iniPath(), QSettings::IniFormat);
    QCOMPARE(ini.value("ADRESA/DA").toString(), QStringLiteral("5"));
    Fire(w.Timer1);
    QVERIFY(w.rowIsMainStation(row));
    QVERIFY(w.rowIsMainStation(row + 3));
    QVERIFY(!w.rowIsMainStation(line.rowOf(1)));

    // The main window's poll now reads station 5.
    line.rig.main().StartMeasuring();
    line.log.clear();
    QVERIFY(line.rig.pollOnSecond());
    QCOMPARE(line.requests().front().station, 5);
}

void PrehledTest::addedAndRemovedStationsAreKeptAndAWrongAddressIsRefused() {
    Line line("1");
    LineOverviewWindow& w = line.lineOverview();
    for (const char* typed : {"7", "2", "7"}) {
        w.ed_adresa->setText(QString::fromLatin1(typed));
        w.tl_pridat->click();
    }
    QCOMPARE(w.poller().stations(), (std::vector<std::uint8_t>{1, 2, 7}));
    QCOMPARE(w.str_stanice->rowCount(), 12);
    QCOMPARE(w.cell(4, 0), QStringLiteral("2"));
    for (const char* typed : {"128", "-1", "x", ""}) {
        w.ed_adresa->setText(QString::fromLatin1(typed));
        w.tl_pridat->click();
        QCOMPARE(line.rig.platform.boxes.back().caption, QStringLiteral("CHYBA"));
    }
    QCOMPARE(int(line.rig.platform.boxes.size()), 4);
    w.str_stanice->setCurrentCell(5, 0);
    w.tl_odebrat->click();
    QCOMPARE(w.poller().stations(), (std::vector<std::uint8_t>{1, 7}));
    QSettings ini(line.rig.iniPath(), QSettings::IniFormat);
    QCOMPARE(ini.value("PREHLED/STANICE").toString(), QStringLiteral("1,7"));

    // A list in the store that does not read gives an empty list, no fault.
    line.rig.app().link().observers.remove(line.log);
    line.rig.close();
    line.rig.writeIni("[PREHLED]\nSTANICE=1,500,x\n");
    line.rig.start();
    line.rig.app().lineOverview().Open();
    QVERIFY(line.rig.app().lineOverview().poller().stations().empty());
    Fire(line.rig.app().lineOverview().Timer1);
}

void PrehledTest::theScanOfThePortDialogGivesTheOverviewItsStations() {
    Line line("1");
    line.rig.platform.onDialog("port", [&](QDialog&) {
        rk50gui::Tport& port = line.rig.port();
        port.tl_najit->click();
        for (int i = 0; i < 200 && port.scanning(); ++i)
            Fire(port.Timer1);
        return int(QDialog::Accepted);
    });
    line.rig.main().mn_komunikace->trigger();
    line.lineOverview().Open();
    QCOMPARE(line.lineOverview().poller().stations(), (std::vector<std::uint8_t>{0, 1, 2, 5}));
}

QTEST_MAIN(PrehledTest)
#include "tst_line_overview.moc"
