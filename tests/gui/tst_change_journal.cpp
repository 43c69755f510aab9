// The window program's change journal: each place that writes to a regulator leaves its
// records, with the value the regulator held before and the one sent; the journal and the
// traffic window both watch the line; a journal that cannot be written is asked about once.
#include "editor_rig.h"

#include "app/application.h"
#include "buslink/services.h"
#include "journal/journal.h"
#include "params/parameter_files.h"
#include "record/record_window.h"
#include "traffic/traffic_window.h"
#include "writejournal/window_journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace rk50test;
using rk50::JournalRecord;
using vexa04::VarType;

namespace {

std::uint32_t Bits(float f) {
    return rk50::BitsFromFloat(f);
}

// The editor opened on a variant-1 regulator at address 0 (one plain setpoint, few values in
// a file), and the journal's records read back.
struct JournalRig : EditorRig {
    explicit JournalRig(int variant = 1) : EditorRig(variant) {}

    std::vector<JournalRecord> records() {
        return rk50::ReadJournal(rig.app().journal().path().toStdString()).records;
    }
    // The records of one bus variable and first index, in file order.
    std::vector<JournalRecord> recordsOf(int variable, int index) {
        std::vector<JournalRecord> found;
        for (JournalRecord& r : records())
            if (r.variable == variable && !r.index.empty() && r.index[0] == index)
                found.push_back(std::move(r));
        return found;
    }
    // The interval written from the record window, as the user does after a download.
    void writeInterval(const QString& seconds) {
        rig.platform.onDialog(QStringLiteral("FormZaznam"), [&](QDialog& d) {
            auto& f = static_cast<rk50gui::TFormZaznam&>(d);
            QTest::mouseClick(f.tl_cteni, Qt::LeftButton);
            f.ed_rychlost->setText(seconds);
            QTest::mouseClick(f.tl_rychlost, Qt::LeftButton);
            return int(QDialog::Rejected);
        });
        rig.main().mn_zaznamClick();
    }
};

// One write as its record must say: the value before, read from the regulator, and the value
// sent, with the program, the port and the regulator as identified.
void ExpectWrite(const JournalRecord& r, const std::string& mnemonic, const std::string& before,
                 const std::string& sent, const std::string& outcome = "written") {
    QCOMPARE(r.mnemonic, mnemonic);
    QVERIFY2(r.before == before, (r.before + " " + r.sent).c_str());
    QCOMPARE(r.beforeFrom, std::string(before.empty() ? "" : "read"));
    QCOMPARE(r.sent, sent);
    QCOMPARE(r.outcome, outcome);
    QCOMPARE(r.da, 0);
    QCOMPARE(r.context.program.rfind("rk50 ", 0), std::size_t{0});
    QCOMPARE(r.context.device, rk50::PortMap::defaultDevice(1));
    QVERIFY(!r.context.user.empty());
    QCOMPARE(r.firmware, std::string("LX-T-40-01"));
}

} // namespace

class ChangeJournalTest : public QObject {
    Q_OBJECT
private slots:
    void aPageWriteRecordsEachValueOfThePageWithWhatTheRegulatorHeld();
    void theProgramPageRecordsTheSetpointItSent();
    void aFileWrittenIntoTheRegulatorRecordsEachValueAndItsReadBack();
    void theRecordIntervalIsRecordedWithTheIntervalTheDownloadRead();
    void theTrafficWindowAndTheJournalBothSeeEveryTelegramWhicheverCameFirst();
    void anUnwritableJournalIsAskedAboutOnceAndTheAnswerDecidesTheWrite_data();
    void anUnwritableJournalIsAskedAboutOnceAndTheAnswerDecidesTheWrite();
    void aJournalThatFailsDuringAFileWriteStopsItAtTheNextGroupWhenAskedTo();
    void theJournalGoesIntoTheFileChosenInTheMenuAndStaysThere();
};

void ChangeJournalTest::aPageWriteRecordsEachValueOfThePageWithWhatTheRegulatorHeld() {
    JournalRig e;
    e.set(VarType::Dword, 4, 1, Bits(1.5f)); // OPL_ of circuit 2
    e.set(VarType::Dword, 5, 1, Bits(80.0f));
    e.open();
    e.m->pa_okruh2Click();
    QVERIFY(e.records().empty()); // reading records nothing

    e.type("ed_opl", "2.5");
    e.click("tl_write_ala");
    QVERIFY(e.boxes().isEmpty());
    QCOMPARE(e.get(VarType::Dword, 4, 1), Bits(2.5f));
    const std::vector<JournalRecord> all = e.records();
    QCOMPARE(all.size(), std::size_t{2});
    ExpectWrite(all[0], "OPL_", "1.5", "2.5");
    QCOMPARE(all[0].circuit, 1);
    QCOMPARE(all[0].caption, std::string("Optický alarm LOW"));
    // The unchanged field of the page goes too, and says so.
    ExpectWrite(all[1], "OPH_", "80", "80");
    QCOMPARE(rk50::VerifyJournal(e.rig.app().journal().path().toStdString()).intact, true);
}

void ChangeJournalTest::theProgramPageRecordsTheSetpointItSent() {
    JournalRig e;
    e.set(VarType::Dword, 3, 0, Bits(120.0f));
    e.open();
    e.type("ed_tep", "99.5");
    e.click("tl_write_comp");
    QVERIFY(e.boxes().isEmpty());
    QCOMPARE(e.get(VarType::Dword, 3, 0), Bits(99.5f));
    const std::vector<JournalRecord> written = e.recordsOf(3, 0);
    QCOMPARE(written.size(), std::size_t{1});
    // A value the parameter table does not name: its variable and indexes, the circuit, and
    // the float as a float.
    ExpectWrite(written[0], "", "120", "99.5");
    QCOMPARE(written[0].index, std::vector<int>{0});
    QCOMPARE(written[0].circuit, 0);
}

void ChangeJournalTest::aFileWrittenIntoTheRegulatorRecordsEachValueAndItsReadBack() {
    JournalRig e;
    e.set(VarType::Dword, 4, 0, Bits(1.5f)); // OPL_ of circuit 1
    e.open();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kotel.txt"));
    e.rig.platform.saveAnswers.push_back(path);
    e.rig.platform.answers.push_back(MsgAnswer::No); // no passwords
    e.m->mn_ulozitClick();
    QVERIFY(QFile::exists(path));
    // The regulator changed since; the editor's read sees it before the file goes back.
    e.set(VarType::Dword, 4, 0, Bits(7.25f));
    e.m->tl_readClick();
    QCOMPARE(e.m->image().ala[0].alarmLow, 7.25f);
    e.boxes();

    e.rig.platform.openAnswers.push_back(path);
    e.rig.platform.answers.push_back(MsgAnswer::Yes);
    e.m->mn_nahratClick();
    QCOMPARE(e.get(VarType::Dword, 4, 0), Bits(1.5f));
    const QStringList boxes = e.boxes();
    QCOMPARE(boxes.size(), 2);
    const QString done = boxes.back();
    QVERIFY2(done.startsWith(QStringLiteral("Zapsáno a kontrolním čtením ověřeno ")),
             qPrintable(done));
    const std::vector<JournalRecord> opl = e.recordsOf(4, 0);
    QCOMPARE(opl.size(), std::size_t{2});
    ExpectWrite(opl[0], "OPL_", "7.25", "1.5");
    // The read-back tells of the same write.
    ExpectWrite(opl[1], "OPL_", "7.25", "1.5", "verified");
    // Every value of the file once written and once read back equal.
    int written = 0, verified = 0;
    for (const JournalRecord& r : e.records()) {
        written += r.outcome == "written";
        verified += r.outcome == "verified";
        QVERIFY2(r.outcome == "written" || r.outcome == "verified", r.outcome.c_str());
    }
    const int values = done.section(QLatin1Char(' '), 5, 5).toInt();
    QVERIFY(values > 0);
    QCOMPARE(written, values);
    QCOMPARE(verified, values);
}

void ChangeJournalTest::theRecordIntervalIsRecordedWithTheIntervalTheDownloadRead() {
    JournalRig e(3); // only the third variant keeps a record
    QCOMPARE(e.station->recordInterval(), std::uint16_t{10});
    e.writeInterval(QStringLiteral("25"));
    QCOMPARE(e.station->recordInterval(), std::uint16_t{25});
    const std::vector<JournalRecord> written = e.recordsOf(46, 1);
    QCOMPARE(written.size(), std::size_t{1});
    QCOMPARE(written[0].before, std::string("10"));
    QCOMPARE(written[0].beforeFrom, std::string("read"));
    QCOMPARE(written[0].sent, std::string("25"));
    QCOMPARE(written[0].outcome, std::string("written"));
    QCOMPARE(written[0].circuit, -1);
}

void ChangeJournalTest::theTrafficWindowAndTheJournalBothSeeEveryTelegramWhicheverCameFirst() {
    JournalRig e;
    e.open();
    rk50::Link& link = e.rig.app().link();
    rk50gui::TrafficWindow& traffic = e.rig.app().trafficWindow();
    rk50::JournalTap& tap = e.rig.app().journal().tap();
    for (const bool journalFirst : {true, false}) {
        if (!journalFirst) {
            traffic.close();
            link.observers.remove(tap);
        }
        traffic.Open(); // the journal has been on the link since the start
        if (!journalFirst)
            link.observers.add(tap);
        QVERIFY(link.observers.contains(tap));
        traffic.tl_vymazatClick();
        const std::size_t before = e.records().size();
        e.m->pa_okruh1Click();
        e.type("ed_opl", journalFirst ? "3" : "4");
        e.click("tl_write_ala");
        QCOMPARE(e.records().size(), before + 2);
        // The traffic window has each write and its acknowledgement.
        QCOMPARE(traffic.log().recorded(), std::uint64_t{4});
    }
    traffic.close();
    QVERIFY(link.observers.contains(tap));
}

void ChangeJournalTest::anUnwritableJournalIsAskedAboutOnceAndTheAnswerDecidesTheWrite_data() {
    QTest::addColumn<bool>("goOn");
    QTest::newRow("go on without the journal") << true;
    QTest::newRow("stop this write") << false;
}

void ChangeJournalTest::anUnwritableJournalIsAskedAboutOnceAndTheAnswerDecidesTheWrite() {
    QFETCH(bool, goOn);
    JournalRig e(3);
    e.set(VarType::Dword, 4, 0, Bits(1.0f));
    // A folder where the file should be.
    QVERIFY(QDir().mkpath(e.rig.journalPath()));
    e.open();
    e.boxes();
    e.sent();
    e.rig.platform.answers.push_back(goOn ? MsgAnswer::Yes : MsgAnswer::No);
    e.type("ed_opl", "2");
    e.click("tl_write_ala");
    QCOMPARE(e.rig.platform.boxes.size(), std::size_t{1});
    const TestPlatform::Box box = e.rig.platform.boxes.front();
    QCOMPARE(box.caption, QStringLiteral("Deník změn"));
    QCOMPARE(box.icon, MsgIcon::Warning);
    QVERIFY2(box.text.startsWith(QStringLiteral("Deník změn ") +
                                 QDir::toNativeSeparators(e.rig.journalPath()) +
                                 QStringLiteral(" nelze zapsat (")),
             qPrintable(box.text));
    QVERIFY(box.text.contains(QStringLiteral("Pokračovat v zápisu bez deníku?")));
    e.boxes();
    // Stopped, not one telegram went.
    QCOMPARE(e.sent().isEmpty(), !goOn);
    QCOMPARE(e.get(VarType::Dword, 4, 0), Bits(goOn ? 2.0f : 1.0f));

    // Asked once a run: the next writes go without a question, from any window.
    e.type("ed_opl", "3");
    e.click("tl_write_ala");
    QCOMPARE(e.get(VarType::Dword, 4, 0), Bits(3.0f));
    e.writeInterval(QStringLiteral("30"));
    QCOMPARE(e.station->recordInterval(), std::uint16_t{30});
    QVERIFY(e.boxes().isEmpty());
    QVERIFY(e.records().empty());
}

void ChangeJournalTest::aJournalThatFailsDuringAFileWriteStopsItAtTheNextGroupWhenAskedTo() {
    JournalRig e;
    e.open();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("kotel.txt"));
    e.rig.platform.saveAnswers.push_back(file);
    e.rig.platform.answers.push_back(MsgAnswer::No); // no passwords
    e.m->mn_ulozitClick();
    e.boxes();
    const QString journal = e.rig.journalPath();
    const QString aside = journal + QStringLiteral(".aside");

    // A folder takes the journal's place once the first write is recorded; the question comes
    // before the next group, and while it is open the journal comes back, so that the stop is
    // recorded after the records made before the failure.
    bool replaced = false;
    e.rig.platform.afterSleep = [&] {
        if (replaced || e.records().empty())
            return;
        replaced = QFile::rename(journal, aside) && QDir().mkpath(journal);
    };
    int questions = 0;
    e.rig.platform.onBox = [&](const TestPlatform::Box& box) {
        if (box.caption != QStringLiteral("Deník změn"))
            return;
        ++questions;
        QDir(journal).removeRecursively();
        QFile::rename(aside, journal);
    };
    int notSentRows = 0;
    e.rig.platform.onDialog(QStringLiteral("FormRozdily"), [&](QDialog& d) {
        auto& table = static_cast<rk50gui::TFormRozdily&>(d);
        for (int r = 0; r < table.Grid->rowCount(); ++r)
            notSentRows += table.Grid->item(r, 4)->text().startsWith(QStringLiteral("neodesláno"));
        return int(QDialog::Accepted);
    });
    e.rig.platform.openAnswers.push_back(file);
    e.rig.platform.answers.push_back(MsgAnswer::Yes); // write the file
    e.rig.platform.answers.push_back(MsgAnswer::No);  // stop without the journal
    e.m->mn_nahratClick();
    e.rig.platform.onBox = nullptr;
    e.rig.platform.afterSleep = nullptr;

    QVERIFY(replaced);
    QCOMPARE(questions, 1);
    QVERIFY(notSentRows > 0);
    int stopped = 0;
    for (const JournalRecord& r : e.records())
        stopped += r.outcome == "stopped";
    QCOMPARE(stopped, notSentRows);
    QVERIFY(rk50::VerifyJournal(journal.toStdString()).intact);
}

void ChangeJournalTest::theJournalGoesIntoTheFileChosenInTheMenuAndStaysThere() {
    JournalRig e(3);
    QTemporaryDir dir;
    const QString chosen = QDir::toNativeSeparators(dir.filePath(QStringLiteral("kotelna.jsonl")));
    QCOMPARE(e.rig.app().journal().path(), e.rig.journalPath());
    e.rig.platform.saveAnswers.push_back(chosen);
    e.rig.main().findChild<QAction*>(QStringLiteral("mn_denik_soubor"))->trigger();
    QCOMPARE(e.rig.app().journal().path(), chosen);
    e.writeInterval(QStringLiteral("20"));
    QCOMPARE(rk50::ReadJournal(chosen.toStdString()).records.size(), std::size_t{1});
    QVERIFY(!QFile::exists(e.rig.journalPath()));

    e.rig.restart();
    QCOMPARE(e.rig.app().journal().path(), chosen);
    // The default chosen again follows the data folder, wherever that is on the next run.
    e.rig.platform.saveAnswers.push_back(e.rig.journalPath());
    e.rig.main().findChild<QAction*>(QStringLiteral("mn_denik_soubor"))->trigger();
    e.rig.restart();
    QCOMPARE(e.rig.app().journal().path(), e.rig.journalPath());
}

QTEST_MAIN(ChangeJournalTest)
#include "tst_change_journal.moc"
