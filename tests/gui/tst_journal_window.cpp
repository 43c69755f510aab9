// The change journal window over a journal written here: opened from the menu on the file the
// settings name, the command line's filters newest first, the rows as the user reads and copies
// them, the command line's CSV, a torn last line counted, the chain verified, and a large
// journal read in pieces that can be stopped.
#include "gui_rig.h"

#include "journal/journal.h"
#include "journal/journal_window.h"
#include "settings/journal_path.h"
#include "settings/settings_store.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace rk50test;
using rk50gui::JournalWindow;

namespace {

// Five writes, appended out of time order: record 5 is the oldest, 3 and 4 share a second.
// Each is known in the view by its name column.
std::vector<rk50::JournalRecord> Fixture() {
    // Every record starts from the same values (circuit 0, variable 10, index {0}) and each push
    // below overrides only the fields that record needs, so the rows differ just where a test
    // looks.
    const auto record = [](const char* time, int da, const char* device, const char* mnemonic,
                           const char* outcome) {
        rk50::JournalRecord r;
        r.time = time;
        r.context = {"servis-pc", "technik", "rk50 1.1.0.0", device};
        r.da = da;
        r.type = "VEXA 04";
        r.firmware = "LX-T-40-03";
        r.mnemonic = mnemonic;
        r.circuit = 0;
        r.variable = 10;
        r.index = {0};
        r.outcome = outcome;
        return r;
    };
    std::vector<rk50::JournalRecord> rs;
    rs.push_back(record("2026-12-14T08:00:00+01:00", 4, "/dev/ttyUSB0", "OPL_", "written"));
    rs.back().caption = "Dolní mez alarmu";
    rs.back().before = "20.5";
    rs.back().beforeFrom = "read";
    rs.back().sent = "21";
    rs.push_back(record("2026-12-14T09:30:00+01:00", 5, "/dev/ttyUSB0", "HES1", "verified"));
    rs.back().changed = true;
    // Its empty mnemonic and circuit -1 make the name column fall back to "var200[1,2,3]" and the
    // circuit column show "-". The rows test checks that text.
    rs.push_back(record("2026-12-15T10:00:00+01:00", 4, "COM3", "", "noanswer"));
    rs.back().circuit = -1;
    rs.back().variable = 200;
    rs.back().index = {1, 2, 3};
    rs.back().sent = "7";
    // Same time as the record before it but appended later, so the newest-first order shows ZES_
    // above var200[1,2,3].
    rs.push_back(record("2026-12-15T10:00:00+01:00", 4, "/dev/ttyUSB0", "ZES_", "refused"));
    rs.back().circuit = 3;
    rs.back().sent = "3";
    // The escape byte in the device, the newline in the caption and the leading "=" in the sent
    // value feed the escaping and CSV checks further down.
    rs.push_back(record("2026-12-13T23:59:59+00:00", 7, "tty\x1b[31m", "TYP_", "stopped"));
    rs.back().caption = "Typ\nčidla";
    rs.back().sent = "=1+2";
    return rs;
}

class JournalFixture {
public:
    // `dir` is declared before `path`, so the temporary directory exists when `path` is built from
    // it. Any append failure stops the whole run with qFatal rather than failing one test.
    JournalFixture() : path(dir.filePath(QStringLiteral("journal.jsonl"))) {
        rk50::JournalFile file(path.toStdString());
        for (rk50::JournalRecord r : Fixture()) {
            std::string problem;
            if (!file.Append(r, problem))
                qFatal("the fixture journal: %s", problem.c_str());
        }
    }
    // Returns an empty array when the file can't be opened, so a later `contains` check fails
    // instead of crashing.
    QByteArray bytes() const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Truncates before writing, so a shorter content fully replaces the journal rather than
    // leaving old bytes at its end.
    void write(const QByteArray& content) const {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    QTemporaryDir dir;
    QString path;
};

// A window on its own over `path`, as the settings name it.
struct WindowRig {
    // The members are built in declaration order (dir, platform, settings, window), which gives
    // the window constructed platform and settings objects. The path is written after the window
    // is built, so the window has to read it when it opens.
    explicit WindowRig(const QString& path)
        : settings(dir.filePath(QStringLiteral("settings.ini"))), window(platform, settings) {
        settings.WriteString(QStringLiteral("DENIK"), QStringLiteral("SOUBOR"), path);
    }
    // Opens the window and lets its work run to the end, piece by piece.
    JournalWindow& open() {
        window.Open();
        finish();
        return window;
    }
    // The turn cap ends the loop even if the window never leaves working, so a stuck read fails
    // the checks instead of hanging the test.
    void finish() {
        for (int turns = 0; window.working() && turns < 100000; ++turns)
            Fire(window.Timer1);
    }
    QStringList names() const {
        QStringList names;
        // Column 4 is the name column (Údaj), the one each expected list below is written in.
        for (int r = 0; r < window.Grid_denik->model()->rowCount(); ++r)
            names << window.cellText(r, 4);
        return names;
    }

    QTemporaryDir dir;
    TestPlatform platform;
    rk50gui::SettingsStore settings;
    JournalWindow window;
};

} // namespace

class JournalWindowTest : public QObject {
    Q_OBJECT
private slots:
    void theToolsMenuOpensTheWindowOnTheJournalTheSettingsName();
    void theFiltersSelectAsTheCommandLineDoesNewestFirst_data();
    void theFiltersSelectAsTheCommandLineDoesNewestFirst();
    void aTimeThatIsNoTimeIsRefusedAndTheFieldCleared();
    void theRowsSayTheOutcomeInWordsEscapeControlsAndNeverShowAPassword();
    void ctrlCCopiesTheSelectedRowsTabSeparatedUnderTheTitles();
    void theExportedCsvIsTheCommandLinesByteForByte();
    void aTornLastLineIsSkippedAndCountedInTheStatusLine();
    void verifyFindsTheRecordAfterAnEditAndSelectsIt_data();
    void verifyFindsTheRecordAfterAnEditAndSelectsIt();
    void aLongReadShowsItsProgressAndStopsWhenAsked();
    void aJournalThatCannotBeReadIsSaidAndNotWaitedOn_data();
    void aJournalThatCannotBeReadIsSaidAndNotWaitedOn();
};

// Goes through the whole application: the journal path comes from the ini written before start,
// and the window is reached only through its menu action.
void JournalWindowTest::theToolsMenuOpensTheWindowOnTheJournalTheSettingsName() {
    JournalFixture journal;
    GuiRig rig;
    rig.writeIni("[DENIK]\nSOUBOR=" + journal.path.toUtf8() + "\n");
    rig.start();
    JournalWindow& w = rig.app().journalWindow();
    QVERIFY(!w.isVisible());
    QAction* entry = rig.main().findChild<QAction*>(QStringLiteral("mn_denik"));
    QVERIFY(entry);
    entry->trigger();
    QVERIFY(w.isVisible());
    QCOMPARE(w.windowTitle(), QStringLiteral("Deník změn"));
    QCOMPARE(w.windowModality(), Qt::NonModal);
    QCOMPARE(w.journalPath(), journal.path);
    // Painted first: the reading starts on the next turn of the event loop.
    QVERIFY(w.working());
    QCOMPARE(w.Grid_denik->model()->rowCount(), 0);
    // Each Fire must report that the timer went off. The loop runs until the reading ends, which
    // here takes more than one turn.
    while (w.working())
        QVERIFY(Fire(w.Timer1));
    QCOMPARE(w.Grid_denik->model()->rowCount(), 5);
    QVERIFY(w.lb_soubor->text().contains(journal.path));
    QCOMPARE(w.lb_stav->text(), QStringLiteral("Zobrazeno 5 z 5 záznamů"));
    QCOMPARE(w.columnTitles(), (QStringList{"Čas", "Stanice", "Zařízení", "Okruh", "Údaj", "Popis",
                                            "Před", "Odesláno", "Výsledek"}));

    // Without the setting, the journal the command line writes by default.
    rk50gui::SettingsStore bare(rig.iniPath() + QStringLiteral(".bare"));
    // A store with no journal setting must resolve to the same default path the command line
    // library gives.
    QCOMPARE(rk50gui::JournalPathFromSettings(bare),
             QString::fromStdString(rk50::DefaultJournalPath()));
}

void JournalWindowTest::theFiltersSelectAsTheCommandLineDoesNewestFirst_data() {
    QTest::addColumn<QString>("since");
    QTest::addColumn<QString>("until");
    QTest::addColumn<int>("da"); // -1: any
    QTest::addColumn<QString>("device");
    QTest::addColumn<QStringList>("shown");
    const QString any;
    // With no filter all five rows come newest first. ZES_ and var200[1,2,3] share a second, and
    // the one appended later comes first.
    QTest::newRow("none") << any << any << -1 << any
                          << QStringList{"ZES_", "var200[1,2,3]", "HES1", "OPL_", "TYP_"};
    QTest::newRow("since a day") << "2026-12-14" << any << -1 << any
                                 << QStringList{"ZES_", "var200[1,2,3]", "HES1", "OPL_"};
    QTest::newRow("until a day means the whole day")
        << any << "2026-12-14" << -1 << any << QStringList{"HES1", "OPL_", "TYP_"};
    // Read as UTC, OPL_ is at 07:00:00 and ZES_ at 09:00:00. These bounds sit one second past the
    // first and one second before the second, so only HES1 falls between them.
    QTest::newRow("both bounds to the second")
        << "2026-12-14T07:00:01"
        << "2026-12-15T08:59:59" << -1 << any << QStringList{"HES1"};
    QTest::newRow("station") << any << any << 4 << any
                             << QStringList{"ZES_", "var200[1,2,3]", "OPL_"};
    QTest::newRow("device") << any << any << -1 << "COM3" << QStringList{"var200[1,2,3]"};
    QTest::newRow("station and device")
        << any << any << 4 << "/dev/ttyUSB0" << QStringList{"ZES_", "OPL_"};
    // A since bound after every record plus a station filter leaves an empty view, and the status
    // line still counts all five.
    QTest::newRow("nothing left") << "2027-01-01" << any << 4 << any << QStringList{};
}

void JournalWindowTest::theFiltersSelectAsTheCommandLineDoesNewestFirst() {
    QFETCH(QString, since);
    QFETCH(QString, until);
    QFETCH(int, da);
    QFETCH(QString, device);
    QFETCH(QStringList, shown);
    JournalFixture journal;
    WindowRig rig(journal.path);
    JournalWindow& w = rig.open();
    // Empty `since`/`until` strings type nothing, and Return with an empty field must leave that
    // bound open.
    QTest::keyClicks(w.ed_od, since);
    QTest::keyClick(w.ed_od, Qt::Key_Return);
    QTest::keyClicks(w.ed_do, until);
    QTest::keyClick(w.ed_do, Qt::Key_Return);
    if (da >= 0)
        Pick(w.cb_stanice, w.cb_stanice->findText(QString::number(da)));
    if (!device.isEmpty())
        Pick(w.cb_zarizeni, w.cb_zarizeni->findText(device));
    QCOMPARE(rig.names(), shown);
    QCOMPARE(w.lb_stav->text(), QStringLiteral("Zobrazeno %1 z 5 záznamů").arg(shown.size()));
    // Valid filters must not raise any message box.
    QVERIFY(rig.platform.boxes.empty());
    // Reading the journal again keeps the filters.
    QTest::mouseClick(w.tl_nacist, Qt::LeftButton);
    rig.finish();
    QCOMPARE(rig.names(), shown);
}

void JournalWindowTest::aTimeThatIsNoTimeIsRefusedAndTheFieldCleared() {
    JournalFixture journal;
    WindowRig rig(journal.path);
    JournalWindow& w = rig.open();
    // A day-first date doesn't match the required form. It raises exactly one warning box, empties
    // the field and leaves all five rows in the view.
    QTest::keyClicks(w.ed_do, QStringLiteral("15.12.2026"));
    QTest::keyClick(w.ed_do, Qt::Key_Return);
    QCOMPARE(rig.platform.boxTexts(),
             QStringList{QStringLiteral("Čas je nutné zadat ve tvaru RRRR-MM-DD[THH:MM[:SS]]")});
    QCOMPARE(rig.platform.boxes[0].caption, QStringLiteral("CHYBA"));
    QCOMPARE(rig.platform.boxes[0].icon, MsgIcon::Warning);
    QCOMPARE(w.ed_do->text(), QString());
    QCOMPARE(w.Grid_denik->model()->rowCount(), 5);
}

void JournalWindowTest::theRowsSayTheOutcomeInWordsEscapeControlsAndNeverShowAPassword() {
    JournalFixture journal;
    WindowRig rig(journal.path);
    JournalWindow& w = rig.open();
    const auto row = [&w](int r) {
        QStringList cells;
        // Walks as many columns as there are titles, so each row list has one cell per title.
        for (int c = 0; c < JournalWindow::columnTitles().size(); ++c)
            cells << w.cellText(r, c);
        return cells;
    };
    // Circuits show one higher than stored (3 gives "4", 0 gives "1"). An empty `before` shows
    // "?".
    QCOMPARE(row(0), (QStringList{"2026-12-15T10:00:00+01:00", "4", "/dev/ttyUSB0", "4", "ZES_", "",
                                  "?", "3", "odmítnuto regulátorem"}));
    QCOMPARE(row(1), (QStringList{"2026-12-15T10:00:00+01:00", "4", "COM3", "-", "var200[1,2,3]",
                                  "", "?", "7", "bez odpovědi"}));
    // With `changed` set, the before column shows "-" and the sent column shows "(změněno)"
    // instead of a value.
    QCOMPARE(row(2), (QStringList{"2026-12-14T09:30:00+01:00", "5", "/dev/ttyUSB0", "1", "HES1", "",
                                  "-", "(změněno)", "zapsáno a ověřeno"}));
    QCOMPARE(row(3), (QStringList{"2026-12-14T08:00:00+01:00", "4", "/dev/ttyUSB0", "1", "OPL_",
                                  "Dolní mez alarmu", "20.5", "21", "zapsáno"}));
    // Control bytes appear escaped as \x1B and \x0A, while the "=1+2" sent value is shown as it
    // stands.
    QCOMPARE(row(4), (QStringList{"2026-12-13T23:59:59+00:00", "7", "tty\\x1B[31m", "1", "TYP_",
                                  "Typ\\x0Ačidla", "?", "=1+2", "neodesláno, přerušeno"}));
    // The device list offers the escaped name and still selects the record by its own bytes.
    Pick(w.cb_zarizeni, w.cb_zarizeni->findText(QStringLiteral("tty\\x1B[31m")));
    QCOMPARE(rig.names(), QStringList{"TYP_"});
}

void JournalWindowTest::ctrlCCopiesTheSelectedRowsTabSeparatedUnderTheTitles() {
    JournalFixture journal;
    WindowRig rig(journal.path);
    JournalWindow& w = rig.open();
    // Rows 3 and 1 are selected in that order, and the clipboard text lists row 1 first, so the
    // copy follows view order, not selection order.
    w.Grid_denik->selectRow(3);
    w.Grid_denik->selectionModel()->select(w.Grid_denik->model()->index(1, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Clearing first means the comparison can't pass on text left over from an earlier test.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(w.Grid_denik, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("Čas\tStanice\tZařízení\tOkruh\tÚdaj\tPopis\tPřed\tOdesláno\tVýsledek\n"
                            "2026-12-15T10:00:00+01:00\t4\tCOM3\t-\tvar200[1,2,3]\t\t?\t7\t"
                            "bez odpovědi\n"
                            "2026-12-14T08:00:00+01:00\t4\t/dev/ttyUSB0\t1\tOPL_\tDolní mez "
                            "alarmu\t20.5\t21\tzapsáno\n"));
}

void JournalWindowTest::theExportedCsvIsTheCommandLinesByteForByte() {
#ifndef RK50_CLI_PATH
    QSKIP("the command line runs here only where it is built natively");
#else
    JournalFixture journal;
    WindowRig rig(journal.path);
    JournalWindow& w = rig.open();
    QTest::keyClicks(w.ed_do, QStringLiteral("2026-12-14"));
    QTest::keyClick(w.ed_do, Qt::Key_Return);
    const QString out = rig.dir.filePath(QStringLiteral("export.csv"));
    QFile old(out);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // The old export is longer than the new CSV will be. Any bytes left past the new end would
    // break the byte-for-byte comparison, so this also shows the file is truncated.
    old.write("an older export, longer than the new one will be ........................."
              "...........................................................................\n"
              "...........................................................................\n"
              "...........................................................................\n");
    old.close();
    // The save dialog is answered with `out`, and exactly one save request with the CSV suffix
    // must be made.
    rig.platform.saveAnswers.push_back(out);
    QTest::mouseClick(w.tl_export, Qt::LeftButton);
    QCOMPARE(rig.platform.saveRequests.size(), std::size_t{1});
    QCOMPARE(rig.platform.saveRequests[0].defaultSuffix, QStringLiteral("CSV"));
    QVERIFY(rig.platform.boxes.empty());
    QFile exported(out);
    QVERIFY(exported.open(QIODevice::ReadOnly));
    const QByteArray csv = exported.readAll();

    QProcess cli;
    // Runs the command line on the same journal with the same bound the window was given, and
    // takes its standard output as the expected bytes.
    cli.start(QStringLiteral(RK50_CLI_PATH),
              {"--journal", journal.path, "journal", "--until", "2026-12-14", "--csv"});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    const QByteArray expected = cli.readAllStandardOutput();
    QCOMPARE(csv, expected);
    // The header, then OPL_, HES1 and TYP_ in the file's order: a password, control characters
    // and a formula sign among them.
    QCOMPARE(csv.count('\n'), 4);
#endif
}

void JournalWindowTest::aTornLastLineIsSkippedAndCountedInTheStatusLine() {
    JournalFixture journal;
    const QByteArray whole = journal.bytes();
    // The search starts at size-2 to skip the final newline, which finds the start of the last
    // line. For example, if that line spans bytes 800 to 999 of 1000, 900 bytes are kept.
    const qsizetype lastStart = whole.lastIndexOf('\n', whole.size() - 2) + 1;
    // A crash in the middle of a record: the last line cut short, no line end.
    journal.write(whole.left(lastStart + (whole.size() - lastStart) / 2));
    WindowRig rig(journal.path);
    JournalWindow& w = rig.open();
    // The last appended record, TYP_, is the torn one. It vanishes from both counts and is
    // reported separately as one skipped line.
    QCOMPARE(rig.names(), (QStringList{"ZES_", "var200[1,2,3]", "HES1", "OPL_"}));
    QCOMPARE(w.lb_stav->text(),
             QStringLiteral("Zobrazeno 4 z 4 záznamů; přeskočeno neúplných řádků: 1"));
}

void JournalWindowTest::verifyFindsTheRecordAfterAnEditAndSelectsIt_data() {
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("selected"); // the name of the row selected, empty: none
    // An untouched journal verifies with no row selected.
    QTest::newRow("intact") << QByteArray() << QByteArray() << QStringLiteral("5 záznamů v pořádku")
                            << QString();
    // The second record's value changed: the third's link to it breaks.
    QTest::newRow("edited") << QByteArray("\"mnemonic\":\"HES1\"")
                            << QByteArray("\"mnemonic\":\"HES2\"")
                            << QStringLiteral(
                                   "řádek 3: záznam nenavazuje na předchozí (změněn, odebrán nebo "
                                   "přesunut)")
                            << QStringLiteral("var200[1,2,3]");
}

void JournalWindowTest::verifyFindsTheRecordAfterAnEditAndSelectsIt() {
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, verdict);
    QFETCH(QString, selected);
    JournalFixture journal;
    if (!from.isEmpty()) {
        QByteArray bytes = journal.bytes();
        QVERIFY(bytes.contains(from));
        // Only the second appended record holds this text, so exactly that record changes.
        journal.write(bytes.replace(from, to));
    }
    WindowRig rig(journal.path);
    JournalWindow& w = rig.open();
    QTest::mouseClick(w.tl_overit, Qt::LeftButton);
    QVERIFY(w.working());
    rig.finish();
    // Only the first line of the verdict is compared. The record found follows on later lines.
    QCOMPARE(w.lb_overeni->text().section(QLatin1Char('\n'), 0, 0), verdict);
    const QModelIndexList rows = w.Grid_denik->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        QVERIFY(rows.isEmpty());
        return;
    }
    QCOMPARE(rows.size(), 1);
    QCOMPARE(w.cellText(rows[0].row(), 4), selected);
    // The record found follows its verdict, escaped as the command line shows it whole.
    QVERIFY(w.lb_overeni->text()
                .section(QLatin1Char('\n'), 1)
                .contains(QStringLiteral("\"mnemonic\":\"\"")));
}

void JournalWindowTest::aLongReadShowsItsProgressAndStopsWhenAsked() {
    JournalFixture journal;
    {
        rk50::JournalFile file(journal.path.toStdString());
        // Forty-five copies of OPL_ are added to the five fixture records, making fifty.
        for (int i = 0; i < 45; ++i) {
            rk50::JournalRecord r = Fixture()[0];
            r.time.clear();
            std::string problem;
            QVERIFY(file.Append(r, problem));
        }
    }
    WindowRig rig(journal.path);
    JournalWindow& w = rig.window;
    // Ten lines a step and zero delays make the reading advance by a fixed amount on each timer
    // turn.
    w.linesPerStep = 10;
    w.turnMs = 0;
    w.progressAfterMs = 0;
    w.Open();
    // The file comes in on a thread: the first ten lines are taken in the turn it is there.
    while (w.bar_prubeh->value() == 0)
        QVERIFY(Fire(w.Timer1));
    // One more step after the first progress, so two steps of ten lines have been taken when Stop
    // is pressed.
    QVERIFY(Fire(w.Timer1));
    QVERIFY(w.working());
    QVERIFY(w.bar_prubeh->isVisible());
    QVERIFY(w.tl_zastavit->isVisible());
    QVERIFY(!w.tl_export->isEnabled());
    QVERIFY(!w.ed_od->isEnabled());
    // The progress bar must show a partial value, neither empty nor at its top.
    QVERIFY(w.bar_prubeh->value() > 0 && w.bar_prubeh->value() < 1000);
    QTest::mouseClick(w.tl_zastavit, Qt::LeftButton);
    QVERIFY(!w.working());
    QVERIFY(!w.Timer1->isActive());
    QVERIFY(!w.bar_prubeh->isVisible());
    QVERIFY(w.tl_export->isEnabled());
    // Stopping keeps the twenty lines already taken and puts the timer, bar and controls back to
    // idle.
    QCOMPARE(w.Grid_denik->model()->rowCount(), 20);
    QVERIFY(w.lb_stav->text().startsWith(
        QStringLiteral("Zobrazeno 20 z 20 záznamů. Čtení zastaveno po ")));

    // Verification stops the same way, and a new reading runs to the end.
    QTest::mouseClick(w.tl_overit, Qt::LeftButton);
    // Verification is stopped after its first progress, and the verdict label then says only that
    // it was stopped.
    while (w.bar_prubeh->value() == 0)
        QVERIFY(Fire(w.Timer1));
    QTest::mouseClick(w.tl_zastavit, Qt::LeftButton);
    QCOMPARE(w.lb_overeni->text(), QStringLiteral("Ověření zastaveno."));
    // A fresh read after both stops runs to the end and shows all fifty records.
    QTest::mouseClick(w.tl_nacist, Qt::LeftButton);
    rig.finish();
    QCOMPARE(w.Grid_denik->model()->rowCount(), 50);
    QCOMPARE(w.lb_stav->text(), QStringLiteral("Zobrazeno 50 z 50 záznamů"));
}

void JournalWindowTest::aJournalThatCannotBeReadIsSaidAndNotWaitedOn_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("missing") << "missing"
                             << "Deník je prázdný: soubor %1 zatím neexistuje.";
    QTest::newRow("a folder") << "folder"
                              << "Deník %1 nelze přečíst (není to obyčejný soubor).";
#ifndef _WIN32
    QTest::newRow("a named pipe") << "pipe"
                                  << "Deník %1 nelze přečíst (není to obyčejný soubor).";
#endif
}

void JournalWindowTest::aJournalThatCannotBeReadIsSaidAndNotWaitedOn() {
    QFETCH(QString, kind);
    QFETCH(QString, said);
    JournalFixture journal;
    // The fixture's file is removed first, so each case starts from an absent path before the
    // folder or pipe is made there.
    QFile::remove(journal.path);
    if (kind == QStringLiteral("folder"))
        QVERIFY(QDir().mkdir(journal.path));
#ifndef _WIN32
    if (kind == QStringLiteral("pipe"))
        QCOMPARE(::mkfifo(journal.path.toLocal8Bit().constData(), 0600), 0);
#endif
    WindowRig rig(journal.path);
    JournalWindow& w = rig.open();
    QCOMPARE(w.Grid_denik->model()->rowCount(), 0);
    // The status line adds the reason after its counts, and the verify label shows the same reason
    // alone with no message box.
    QCOMPARE(w.lb_stav->text(),
             QStringLiteral("Zobrazeno 0 z 0 záznamů. ") + said.arg(journal.path));
    QTest::mouseClick(w.tl_overit, Qt::LeftButton);
    rig.finish();
    QCOMPARE(w.lb_overeni->text(), said.arg(journal.path));
    QVERIFY(rig.platform.boxes.empty());
}

QTEST_MAIN(JournalWindowTest)
#include "tst_journal_window.moc"
