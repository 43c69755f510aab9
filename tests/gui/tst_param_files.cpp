// The editor's parameter files: saving the regulator, comparing it with a file (a table the
// user can copy) and writing a file into it after a question naming the file and the address;
// a damaged file refused before any telegram; a refusing regulator reported value by value.
#include "child_run.h"
#include "editor_rig.h"

#include "app/shutdown_watch.h"

#include "buslink/services.h"
#include "params/parameter_editor.h"
#include "params/parameter_files.h"
#include "platform/qt_platform.h"
#include "system/long_list.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

using namespace rk50test;
using rk50gui::Tmenu_mod;
using vexa04::VarType;

namespace {

// The editor opened on a variant-3 regulator at address 0, and a folder for the files.
struct FilesRig : EditorRig {
    // Opens the editor, then empties the message-box record and the record of telegrams written to
    // the device, so each test counts only what its own actions produce. The file path lies inside
    // the temporary folder, which QTemporaryDir removes with its contents when the rig is
    // destroyed.
    FilesRig() {
        open();
        rig.platform.clearBoxes();
        rig.ports->clearWritten(rig.device);
        path = dir.filePath(QStringLiteral("kotel.txt"));
    }
    // The file chosen in the next open dialog (compare, write), and the answers to the next
    // questions.
    void choose(const QString& file, std::initializer_list<MsgAnswer> answers = {}) {
        rig.platform.openAnswers.push_back(file);
        // Answers are appended after any that earlier calls left queued.
        for (MsgAnswer a : answers)
            rig.platform.answers.push_back(a);
    }
    // The same for the save dialog.
    void chooseToSave(const QString& file, std::initializer_list<MsgAnswer> answers = {}) {
        rig.platform.saveAnswers.push_back(file);
        for (MsgAnswer a : answers)
            rig.platform.answers.push_back(a);
    }
    // Answers the save dialog with path and the question that follows with No. The first test
    // shows that question asks whether HES1 and HES2 go into the file too, so a plain save leaves
    // the passwords out.
    void save() {
        chooseToSave(path, {MsgAnswer::No});
        m->mn_ulozit->trigger();
    }
    // Reads the file at path whole, as bytes; the tests decode it as UTF-8 before searching it for
    // lines.
    QByteArray fileText() {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // Counts telegrams written to the device since the last clearWritten; a result of zero shows
    // an action stopped before reaching the line.
    std::size_t telegrams() { return rig.ports->written(rig.device).size(); }

    // Declared before path, so the folder exists when the constructor body builds path inside it.
    QTemporaryDir dir;
    QString path;
};

// The rows of the table dialog, read while it is on screen.
struct TableSeen {
    // The window title of the table dialog at the moment the handler ran.
    QString title;
    // Five cells for each table row, in the table's own row order.
    QList<QStringList> rows;
    // The clipboard text right after the dialog's tl_copy button was clicked.
    QString copied;
};
// Registers a handler for the dialog named FormRozdily that fills seen and returns Accepted as the
// dialog's result, so no user is needed to close it. The lambda holds seen by reference, so seen
// must outlive the action that opens the dialog.
void WatchTable(FilesRig& f, TableSeen& seen) {
    f.rig.platform.onDialog(QStringLiteral("FormRozdily"), [&seen](QDialog& d) {
        auto& table = static_cast<rk50gui::TFormRozdily&>(d);
        seen.title = table.windowTitle();
        for (int r = 0; r < table.Grid->rowCount(); ++r) {
            QStringList cells;
            // Only the first five columns are read, and each of those cells must hold an item,
            // since item() gives null for an empty cell.
            for (int c = 0; c < 5; ++c)
                cells << table.Grid->item(r, c)->text();
            seen.rows << cells;
        }
        table.tl_copy->click();
        seen.copied = QApplication::clipboard()->text();
        // With RK50_SHOTS naming a folder, a picture of a stopped write's result for the
        // documentation, as the program shows it.
        const QString folder = qEnvironmentVariable("RK50_SHOTS");
        // Only the table of a stopped write gets a picture. The window is shown for the grab,
        // saved only once it is really exposed, and hidden again before the handler returns its
        // result.
        if (!folder.isEmpty() && seen.title.startsWith(QStringLiteral("přerušeno"))) {
            table.show();
            if (QTest::qWaitForWindowExposed(&table))
                table.grab().save(
                    QDir(folder).filePath(QStringLiteral("parameter-set-stopped.png")));
            table.hide();
        }
        return int(QDialog::Accepted);
    });
}

// The virtual time of every paint of a window or one of its controls.
class PaintClock : public QObject {
public:
    // Filters the window and every child it has at this moment; a child created later is not
    // watched.
    PaintClock(QWidget& window, TestPlatform& platform) : platform_(platform) {
        window.installEventFilter(this);
        for (QWidget* w : window.findChildren<QWidget*>())
            w->installEventFilter(this);
    }
    // Records the test platform's virtual clock, not wall time, for each paint, and returns false
    // so the widget still receives and handles the event.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            times.push_back(platform_.clock.nowMs());
        return false;
    }
    // In event order, so neighbouring entries give the gaps between paints.
    std::vector<std::int64_t> times;

private:
    // Held by reference: a PaintClock must not outlive the platform whose clock it reads.
    TestPlatform& platform_;
};

} // namespace

// Each slot builds its own FilesRig, and with it a new temporary folder, so no file or queued
// answer carries from one test to the next.
class ParamFilesTest : public QObject {
    Q_OBJECT
private slots:
    void saveWritesTheWholeRegulatorWithoutPasswordsUnlessAsked();
    void compareShowsTheOneChangedFieldInATableToCopy();
    void aValueThatCannotBeReadIsAskedTwiceAndListedApartAsNotCompared();
    void aReplyLostOnceDuringASaveIsAskedAgainAndTheFileIsWhole();
    void loadAsksNamingFileAndAddressThenWritesAndReadsBack();
    void aDamagedFileIsRefusedWithItsLineBeforeAnyTelegram();
    void aRefusingRegulatorIsReportedValueByValue();
    void manyUnknownKeysShowTheirCountAndTheFirstFewAndAreNotCompared();
    void aNamedPipeOrAnUnwritableTargetIsRefusedBeforeAnyTelegram();
    void theProgressWindowPaintsTwiceASecondAndPrerusitStopsBetweenGroups();
    void aSigtermDuringAWriteStopsAtTheNextValueClosesAndReportsOnStandardError();
    void aWriteWhoseAdapterIsPulledStopsAtOnceWithOneReport();
    void theResultWindowShowsEveryColumnOnItsScreenAndTheSummaryAboveTheTable_data();
    void theResultWindowShowsEveryColumnOnItsScreenAndTheSummaryAboveTheTable();
};

// Two values are set first: the float 0.1 stored as its bits in Dword 4/0, which the file line
// shows both as 0.1 and as those bits, and 1234 in Word 24/1, which the second save must show on
// the HES1 line.
void ParamFilesTest::saveWritesTheWholeRegulatorWithoutPasswordsUnlessAsked() {
    FilesRig f;
    f.set(VarType::Dword, 4, 0, rk50::BitsFromFloat(0.1f));
    f.set(VarType::Word, 24, 1, 1234);
    f.save();
    // The save dialog is offered this name, which carries the same 0 as the file's station line.
    QCOMPARE(f.rig.platform.saveRequests.back().fileName, QStringLiteral("regulator-0.txt"));
    const QString text = QString::fromUtf8(f.fileText());
    QVERIFY(text.startsWith(QStringLiteral("rk50-parameter-set = 1\n")));
    QVERIFY(text.contains(
        QStringLiteral("c1 OPL_ ala.alarmLow = 0.1 0x3DCCCCCD  # Optický alarm LOW\n")));
    QVERIFY(text.contains(QStringLiteral("firmware = LX-T-40-03\nvariant = 3\nstation = 0\n")));
    QVERIFY(!text.contains(QStringLiteral("HES1")));
    QCOMPARE(f.rig.platform.boxes.front().text,
             QStringLiteral("Uložit do souboru také hesla HES1 a HES2?"));
    QVERIFY(f.rig.platform.boxes.back().text.startsWith(QStringLiteral("Uloženo 1958 hodnot")));
    // The bar is hidden again once the save has finished.
    QVERIFY(!f.m->bar->isVisible());

    // The same save answered Yes to the password question, over the same file.
    f.chooseToSave(f.path, {MsgAnswer::Yes});
    f.m->mn_ulozit->trigger();
    QVERIFY(
        QString::fromUtf8(f.fileText()).contains(QStringLiteral("all HES1 ost.password1 = 1234")));

    // A silent regulator: nothing saved, and the file there is kept.
    f.station->faults().silent = true;
    f.rig.platform.clearBoxes();
    f.chooseToSave(f.path, {MsgAnswer::No});
    f.m->mn_ulozit->trigger();
    QVERIFY(f.rig.platform.boxTexts().back().startsWith(QStringLiteral("Chyba při čtení")));
    QVERIFY(QString::fromUtf8(f.fileText()).contains(QStringLiteral("HES1")));
}

// Hysteresis is set to 4 and saved; comparing the unchanged regulator gives a single box naming
// the file and no table.
void ParamFilesTest::compareShowsTheOneChangedFieldInATableToCopy() {
    FilesRig f;
    f.set(VarType::Dword, 14, 1, rk50::BitsFromFloat(4.0f));
    f.save();
    f.rig.platform.clearBoxes();

    f.choose(f.path);
    f.m->mn_porovnat->trigger();
    QCOMPARE(f.rig.platform.boxTexts(),
             QStringList{QStringLiteral("Regulátor se shoduje se souborem\n") + f.path});

    // The file is picked in an open dialog, not a save dialog, which opens where the last
    // parameter set was saved.
    QCOMPARE(f.rig.platform.openRequests.size(), std::size_t{1});
    QCOMPARE(f.rig.platform.saveRequests.size(), std::size_t{1});
    QCOMPARE(f.rig.platform.openRequests[0].folder,
             QDir::toNativeSeparators(QFileInfo(f.path).absolutePath()));

    // Numbers in the table and its copy take the user's decimal separator.
    f.rig.platform.separator = QLatin1Char(',');
    // Two values now differ from the file: 14/1 goes from 4 to 2.5 and 4/0 from the saved value to
    // 71.5.
    f.set(VarType::Dword, 14, 1, rk50::BitsFromFloat(2.5f));
    f.set(VarType::Dword, 4, 0, rk50::BitsFromFloat(71.5f));
    TableSeen seen;
    WatchTable(f, seen);
    f.choose(f.path);
    f.m->mn_porovnat->trigger();
    QCOMPARE(seen.rows.size(), 2);
    // The rows come in no fixed order, so the HYST row is found by its key in column 1: if row 0
    // holds HYST, hyst is 0 and the OPL_ row is 1 - 0 = 1, otherwise the other way round.
    const int hyst = seen.rows[0].at(1) == QLatin1String("HYST") ? 0 : 1;
    // Columns as traced here: the group number from the file line's c prefix, the key, the
    // caption, the file's value (4) and the regulator's value (2,5 with the comma separator).
    QCOMPARE(seen.rows[hyst], (QStringList{"2", "HYST", "Hystereze", "4", "2,5"}));
    QCOMPARE(seen.rows[1 - hyst].mid(0, 2), (QStringList{"1", "OPL_"}));
    QCOMPARE(seen.rows[1 - hyst].at(4), QStringLiteral("71,5"));
    // In the copied text the cells are tab-separated and each row ends with a newline.
    QVERIFY(seen.copied.contains(QStringLiteral("\t4\t2,5\n")));
    QVERIFY(seen.copied.contains(QStringLiteral("\t71,5\n")));
    QVERIFY(seen.title.endsWith(f.path));
}

// The file holds 4 for 14/1; afterwards 4/0 changes and every reply to "read 14/1" is dropped.
void ParamFilesTest::aValueThatCannotBeReadIsAskedTwiceAndListedApartAsNotCompared() {
    FilesRig f;
    f.set(VarType::Dword, 14, 1, rk50::BitsFromFloat(4.0f));
    f.save();
    f.set(VarType::Dword, 4, 0, rk50::BitsFromFloat(71.5f));
    f.line->lost = {"read 14/1"};
    // Empties the log of sent telegrams, so the count below covers only the comparison and not the
    // save's own read of 14/1.
    f.sent();
    TableSeen seen;
    WatchTable(f, seen);
    f.choose(f.path);
    f.m->mn_porovnat->trigger();
    // The unanswered read is sent twice, the first try and one more, before the value is given up.
    QCOMPARE(f.sent().count(QStringLiteral("read 14/1")), 2);
    // The difference first, then the value that could not be compared, and the title says the
    // comparison is incomplete.
    QCOMPARE(seen.rows.size(), 2);
    QCOMPARE(seen.rows[0].mid(0, 2), (QStringList{"1", "OPL_"}));
    QCOMPARE(seen.rows[1], (QStringList{"2", "HYST", "Hystereze", "4", "neporovnáno: nepřečteno"}));
    QVERIFY2(seen.title.endsWith(
                 QStringLiteral(" (porovnání neúplné, neporovnáno 1 nepřečtených hodnot)")),
             qPrintable(seen.title));
}

// Here only the first reply to "read 14/1" is dropped, so the second try answers and the save
// completes.
void ParamFilesTest::aReplyLostOnceDuringASaveIsAskedAgainAndTheFileIsWhole() {
    FilesRig f;
    f.set(VarType::Dword, 14, 1, rk50::BitsFromFloat(4.0f));
    f.line->lostOnce = {"read 14/1"};
    f.sent();
    f.save();
    QCOMPARE(f.sent().count(QStringLiteral("read 14/1")), 2);
    const QStringList boxes = f.boxes();
    QVERIFY2(boxes.back().startsWith(QStringLiteral("Uloženo 1958 hodnot")),
             qPrintable(boxes.join('\n')));
    // 4 written both as a number and as the bits BitsFromFloat stored, showing the retried value
    // reached the file.
    QVERIFY(QString::fromUtf8(f.fileText())
                .contains(QStringLiteral("c2 HYST rego.hysteresis = 4 0x40800000")));

    // Lost for good: nothing saved, and the file there is kept.
    f.set(VarType::Dword, 14, 1, rk50::BitsFromFloat(5.0f));
    f.line->lost = {"read 14/1"};
    f.save();
    QCOMPARE(f.boxes().back(),
             QStringLiteral("Chyba při čtení, soubor nebyl uložen (nepřečteno hodnot: 1)"));
    QVERIFY(QString::fromUtf8(f.fileText()).contains(QStringLiteral("rego.hysteresis = 4 ")));
}

// Word 13/2 is saved as 0xFFFB and then changed to 100, so a successful load must bring back
// 0xFFFB.
void ParamFilesTest::loadAsksNamingFileAndAddressThenWritesAndReadsBack() {
    FilesRig f;
    f.set(VarType::Word, 13, 2, 0xFFFB);
    f.save();
    f.set(VarType::Word, 13, 2, 100);
    f.rig.platform.clearBoxes();
    f.rig.ports->clearWritten(f.rig.device);

    // Answering No to the question: exactly one box, the question itself, and no telegram.
    f.choose(f.path, {MsgAnswer::No});
    f.m->mn_nahrat->trigger();
    QCOMPARE(f.rig.platform.boxes.size(), std::size_t{1});
    const auto& question = f.rig.platform.boxes.front();
    QCOMPARE(question.caption, QStringLiteral("Dotaz"));
    QVERIFY(question.text.contains(f.path));
    QVERIFY(question.text.contains(QStringLiteral("do regulátoru na adrese 0?")));
    QCOMPARE(f.telegrams(), std::size_t{0});

    f.rig.platform.clearBoxes();
    f.choose(f.path, {MsgAnswer::Yes});
    f.m->mn_nahrat->trigger();
    // Written and read back: the regulator again holds 0xFFFB.
    QCOMPARE(f.get(VarType::Word, 13, 2), 0xFFFBu);
    QCOMPARE(f.rig.platform.boxTexts().back(),
             QStringLiteral("Zapsáno a kontrolním čtením ověřeno 1957 hodnot."));
    // The editor shows what the regulator holds now.
    f.m->pa_okruh3Click();
    QCOMPARE(f.m->image().rego[2].action, std::int16_t{-5});
}

// The file from a plain save is edited by inserting an extra OPL_ line before the real one, its
// number 1 paired with all-zero bits, which the loader rejects as a value not matching the
// parameter.
void ParamFilesTest::aDamagedFileIsRefusedWithItsLineBeforeAnyTelegram() {
    FilesRig f;
    f.save();
    QByteArray text = f.fileText();
    const int at = int(text.indexOf("c1 OPL_ "));
    const int line = int(text.left(at).count('\n')) + 1;
    text.insert(at, "c1 OPL_ ala.alarmLow = 1 0x00000000\n");
    QFile out(f.path);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(text);
    out.close();
    f.rig.platform.clearBoxes();
    f.rig.ports->clearWritten(f.rig.device);

    // Both load and compare parse the file first; each refuses with the same message and the
    // SOUBOR caption, and neither writes a telegram.
    for (QAction* entry : {f.m->mn_nahrat, f.m->mn_porovnat}) {
        f.choose(f.path, {MsgAnswer::Yes});
        entry->trigger();
        QCOMPARE(f.rig.platform.boxTexts().back(),
                 QStringLiteral("Soubor nelze načíst, řádek %1: hodnota neodpovídá parametru\n"
                                "c1 OPL_ ala.alarmLow = 1 0x00000000")
                     .arg(line));
        QCOMPARE(f.rig.platform.boxes.back().caption, QStringLiteral("SOUBOR"));
        QCOMPARE(f.telegrams(), std::size_t{0});
    }
}

// Every write is refused: the table lists all 1957 values as not accepted, and the title counts
// one value as skipped.
void ParamFilesTest::aRefusingRegulatorIsReportedValueByValue() {
    FilesRig f;
    f.save();
    f.station->faults().refuseWrites = true;
    TableSeen seen;
    WatchTable(f, seen);
    f.choose(f.path, {MsgAnswer::Yes});
    f.m->mn_nahrat->trigger();
    QCOMPARE(seen.rows.size(), 1957);
    QCOMPARE(seen.title, QStringLiteral("Nezapsané hodnoty (zapsáno a ověřeno čtením: 0; zapsáno, "
                                        "neověřeno: 0; nepřijato: 1957; nezapsáno: 0; "
                                        "vynecháno: 1)"));
    // The first row has "-" in the group column and the caption Filtr.
    QCOMPARE(seen.rows[0], (QStringList{"-", "FILT", "Filtr", "2", "zápis nepřijat"}));
    // The copy has 1958 line breaks, one more than the 1957 rows.
    QCOMPARE(seen.copied.count(QLatin1Char('\n')), 1958);
}

// Adds 100000 lines with keys the program does not know, after the saved values and before the end
// line.
void ParamFilesTest::manyUnknownKeysShowTheirCountAndTheFirstFewAndAreNotCompared() {
    FilesRig f;
    f.save();
    QByteArray text = f.fileText();
    const int end = int(text.indexOf("end = "));
    // 6 is the length of "end = ", so the number after it is read.
    const int count = text.mid(end + 6).trimmed().toInt();
    QByteArray unknown;
    // The first one with a terminal sequence in its name, shown written out.
    unknown += "c1 X\x1b[2J rego.future = 5\n";
    for (int i = 1; i < 100000; ++i)
        unknown += "c1 X" + QByteArray::number(i) + " rego.future = 5\n";
    // The end line's number grows by the 100000 lines added, so the file stays consistent apart
    // from its unknown keys.
    text = text.left(end) + unknown + "end = " + QByteArray::number(count + 100000) + "\n";
    QFile out(f.path);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(text);
    out.close();
    f.rig.platform.clearBoxes();

    QString label;
    QString first;
    int listed = 0;
    // Reads the unknown-keys dialog's label, list length and first entry, then accepts it.
    f.rig.platform.onDialog(QStringLiteral("FormNezname"), [&](QDialog& d) {
        auto& dialog = static_cast<rk50gui::TFormNezname&>(d);
        label = dialog.lb_text->text();
        listed = dialog.List->count();
        first = dialog.List->item(0)->text();
        return int(QDialog::Accepted);
    });
    TableSeen seen;
    WatchTable(f, seen);
    f.choose(f.path);
    f.m->mn_porovnat->trigger();
    QVERIFY2(label.contains(QStringLiteral("100000 neznámých údajů")), qPrintable(label));
    QCOMPARE(listed, 20);
    QVERIFY2(first.endsWith(QStringLiteral(": c1 X\\x1B[2J rego.future")), qPrintable(first));
    // Not "equal": the unknown values were not compared, and they take one row.
    QCOMPARE(f.rig.platform.boxes.size(), std::size_t{0});
    QCOMPARE(seen.rows.size(), 1);
    QCOMPARE(seen.rows[0],
             (QStringList{"-", "-", "Neznámé hodnoty souboru", "100000", "neporovnáno"}));
}

// A named pipe made with mkfifo and read/write rights for the owner; the call returns 0 on
// success.
void ParamFilesTest::aNamedPipeOrAnUnwritableTargetIsRefusedBeforeAnyTelegram() {
    FilesRig f;
    const QString fifo = f.dir.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // Compare and load both refuse the pipe as not a regular file.
    for (QAction* entry : {f.m->mn_porovnat, f.m->mn_nahrat}) {
        f.choose(fifo, {MsgAnswer::Yes});
        entry->trigger();
        QVERIFY2(f.rig.platform.boxTexts().back().startsWith(
                     QStringLiteral("Soubor nelze načíst (není to obyčejný soubor)")),
                 qPrintable(f.rig.platform.boxTexts().back()));
    }
    // Saving to the pipe, and into a folder "no" that does not exist, is refused too; the count of
    // zero below covers all four attempts.
    for (const QString& target : {fifo, f.dir.filePath(QStringLiteral("no/kotel.txt"))}) {
        f.chooseToSave(target, {MsgAnswer::No});
        f.m->mn_ulozit->trigger();
        QVERIFY2(f.rig.platform.boxTexts().back().startsWith(QStringLiteral("Soubor nelze uložit")),
                 qPrintable(f.rig.platform.boxTexts().back()));
    }
    QCOMPARE(f.telegrams(), std::size_t{0});
}

// Saves first so the load has a file; the progress window FormPrubeh already exists as a child, so
// its paints can be watched from the start.
void ParamFilesTest::theProgressWindowPaintsTwiceASecondAndPrerusitStopsBetweenGroups() {
    FilesRig f;
    f.save();
    auto* prubeh = f.m->findChild<rk50gui::TFormPrubeh*>(QStringLiteral("FormPrubeh"));
    QVERIFY(prubeh);
    PaintClock paints(*prubeh, f.rig.platform);
    f.rig.ports->clearWritten(f.rig.device);
    const std::int64_t start = f.nowMs();
    std::int64_t pressedAt = -1;
    std::size_t sentAtPress = 0;
    bool onlyTheProgressTakesInput = true;
    QString shownWhere;
    // "Přerušit" twenty seconds into the write, clicked as the user would.
    std::int64_t end = 0;
    // The platform calls this after every virtual sleep, which is where the test can act during a
    // running write.
    f.rig.platform.afterSleep = [&] {
        if (!prubeh->isVisible())
            return; // the editor's own read afterwards
        end = f.nowMs();
        // One sleep with another modal widget active turns this false, and &= keeps it false.
        onlyTheProgressTakesInput &= QApplication::activeModalWidget() == prubeh;
        // Clicks only once, on the first sleep more than 20000 virtual milliseconds after the
        // start, noting the time, the telegram count and the progress text at that moment.
        if (pressedAt < 0 && f.nowMs() - start > 20000) {
            pressedAt = f.nowMs();
            sentAtPress = f.telegrams();
            shownWhere = prubeh->lb_co->text();
            QTest::mouseClick(prubeh->tl_prerusit, Qt::LeftButton);
        }
    };
    TableSeen seen;
    WatchTable(f, seen);
    f.choose(f.path, {MsgAnswer::Yes});
    f.m->mn_nahrat->trigger();
    f.rig.platform.afterSleep = nullptr;

    QVERIFY(pressedAt > 0);
    QVERIFY(onlyTheProgressTakesInput);
    QVERIFY2(shownWhere.contains(QStringLiteral(", skupina ")), qPrintable(shownWhere));
    QVERIFY(!prubeh->isVisible());
    // Within one group: a group is at most a table of forty cells with its read-back.
    const QStringList after = [&] {
        QStringList l;
        const auto written = f.rig.ports->written(f.rig.device);
        for (std::size_t i = sentAtPress; i < written.size(); ++i)
            l << QString::fromStdString(DescribeTelegram(written[i]));
        return l;
    }();
    // At most 40 writes after the click, the size of one group.
    QVERIFY2(after.filter(QStringLiteral("write ")).size() <= 40, qPrintable(after.join('|')));
    // The write ends within 3000 virtual milliseconds of the click.
    QVERIFY2(end - pressedAt < 3000, qPrintable(QString::number(end - pressedAt)));
    // The report names what was written and what not.
    QVERIFY2(seen.title.startsWith(QStringLiteral("přerušeno: Nezapsané hodnoty (zapsáno ")),
             qPrintable(seen.title));
    int notSent = 0;
    for (const QStringList& row : seen.rows)
        notSent += row[4] == QStringLiteral("neodesláno: přerušeno") ? 1 : 0;
    QVERIFY(notSent > 1000);
    // Every row is a value never sent, so nothing was refused or left unverified.
    QCOMPARE(seen.rows.size(), notSent);
    // Painted at least twice a second, all the way through.
    QVERIFY(paints.times.size() > 2);
    // The first paint comes within half a second of the start, and no gap between two paints
    // exceeds 500 ms.
    QVERIFY(paints.times.front() <= start + 500);
    std::int64_t longest = 0;
    for (std::size_t i = 1; i < paints.times.size(); ++i)
        longest = std::max(longest, paints.times[i] - paints.times[i - 1]);
    QVERIFY2(longest <= 500, qPrintable(QString::number(longest)));
    qInfo("write %lld ms, %zu paints, longest gap %lld ms; stopped %lld ms and %lld writes after "
          "Přerušit",
          static_cast<long long>(end - start), paints.times.size(), static_cast<long long>(longest),
          static_cast<long long>(end - pressedAt),
          static_cast<long long>(after.filter(QStringLiteral("write ")).size()));
    // Paints continue after the click and reach the last half second of the write.
    QVERIFY(paints.times.back() >= pressedAt);
    QVERIFY(paints.times.back() >= end - 500);
}

// When RanInAChild reports true, only the text in childError is checked; the code after the branch
// is what produces that text.
void ParamFilesTest::aSigtermDuringAWriteStopsAtTheNextValueClosesAndReportsOnStandardError() {
    QString childError;
    if (RanInAChild(&childError)) {
        QVERIFY2(childError.contains(QStringLiteral("rk50: zápis souboru přerušeno: ")),
                 qPrintable(childError));
        QVERIFY(childError.contains(QStringLiteral(", zapsáno ")));
        // The first few values, then a file with all of them, not a line for each.
        const QStringList lines = childError.split(QLatin1Char('\n'));
        const QStringList listed = lines.filter(QStringLiteral("rk50: nezapsáno: "));
        // Exactly kShownListLines lines name values one by one.
        QCOMPARE(listed.size(), qsizetype(rk50::kShownListLines));
        static const QRegularExpression rest(
            QStringLiteral("^rk50: … a dalších (\\d+), úplný seznam v souboru (.+)$"));
        // One more line gives the count of the rest and the path of a file listing all of them.
        const QStringList restLines = lines.filter(rest);
        QCOMPARE(restLines.size(), qsizetype(1));
        const QRegularExpressionMatch m = rest.match(restLines.front());
        QFile all(m.captured(2));
        QVERIFY2(all.open(QIODevice::ReadOnly), qPrintable(m.captured(2)));
        const QStringList keys =
            QString::fromUtf8(all.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        all.remove();
        // With kShownListLines lines shown and N in the rest line, the file must hold
        // kShownListLines + N keys, and its first key must match the first line shown.
        QCOMPARE(keys.size(), qsizetype(rk50::kShownListLines) + m.captured(1).toInt());
        QVERIFY(m.captured(1).toInt() > 1000);
        QCOMPARE(QStringLiteral("rk50: nezapsáno: ") + keys.front(), listed.front());
        return;
    }
    FilesRig f;
    f.save();
    auto* prubeh = f.m->findChild<rk50gui::TFormPrubeh*>(QStringLiteral("FormPrubeh"));
    QVERIFY(prubeh);
    int quits = 0;
    // ShutdownWatch watches the main window and the long-running work; its callback counts how
    // many times it asks the program to quit.
    rk50gui::ShutdownWatch watch([&] { ++quits; });
    watch.watch(&f.rig.main(), &f.rig.platform.longWork());
    const std::int64_t start = f.nowMs();
    std::int64_t raisedAt = -1;
    std::int64_t end = 0;
    std::size_t sentAtSignal = 0;
    std::size_t sentAtEnd = 0;
    // SIGTERM ten seconds into the write, as a session manager sends it.
    f.rig.platform.afterSleep = [&] {
        if (!prubeh->isVisible())
            return;
        end = f.nowMs();
        sentAtEnd = f.telegrams();
        if (raisedAt < 0 && f.nowMs() - start > 10000) {
            raisedAt = f.nowMs();
            sentAtSignal = f.telegrams();
            std::raise(SIGTERM);
        }
    };
    f.rig.platform.clearBoxes();
    f.choose(f.path, {MsgAnswer::Yes});
    f.m->mn_nahrat->trigger();
    f.rig.platform.afterSleep = nullptr;
    QVERIFY(raisedAt > 0);
    // Taken at the next value boundary, not at the end of the group or the transfer.
    QVERIFY2(sentAtEnd - sentAtSignal <= 2, qPrintable(QString::number(sentAtEnd - sentAtSignal)));
    QVERIFY(end - raisedAt < 2000);
    // No box but the question before the write; then the program closes as "&Konec" does.
    QCOMPARE(f.rig.platform.boxes.size(), std::size_t(1));
    // QTRY_COMPARE keeps running the event loop until the quit request has arrived once.
    QTRY_COMPARE(quits, 1);
    QVERIFY(!f.rig.main().isVisible());
}

// The adapter is unplugged on the first sleep past 20000 virtual milliseconds; pulledAt keeps this
// to one time.
void ParamFilesTest::aWriteWhoseAdapterIsPulledStopsAtOnceWithOneReport() {
    FilesRig f;
    f.save();
    f.rig.platform.clearBoxes();
    const std::int64_t start = f.nowMs();
    std::int64_t pulledAt = -1;
    f.rig.platform.afterSleep = [&] {
        if (pulledAt < 0 && f.nowMs() - start > 20000) {
            pulledAt = f.nowMs();
            f.rig.ports->unplug(f.rig.device);
        }
    };
    TableSeen seen;
    WatchTable(f, seen);
    f.choose(f.path, {MsgAnswer::Yes});
    f.m->mn_nahrat->trigger();
    f.rig.platform.afterSleep = nullptr;
    QVERIFY(pulledAt > 0);
    // No pause for every value left: the write ends with the telegram that found it gone.
    QVERIFY2(f.nowMs() - pulledAt < 1000, qPrintable(QString::number(f.nowMs() - pulledAt)));
    // One report, the table: what was written before, and every value not sent.
    QCOMPARE(f.rig.platform.boxes.size(), std::size_t(1)); // the question before the write
    QVERIFY2(seen.title.startsWith(QStringLiteral("přístroj odpojen: Nezapsané hodnoty (zapsáno ")),
             qPrintable(seen.title));
    int notSent = 0;
    for (const QStringList& row : seen.rows)
        notSent += row[4] == QStringLiteral("neodesláno: přístroj odpojen") ? 1 : 0;
    QVERIFY(notSent > 1000);
    // At most one group's worth of rows, 40, is anything other than a value not sent.
    QVERIFY(seen.rows.size() - notSent <= 40);
}

// A normal caption, and a 300-character one that no screen can fit.
void ParamFilesTest::theResultWindowShowsEveryColumnOnItsScreenAndTheSummaryAboveTheTable_data() {
    QTest::addColumn<QString>("caption");
    QTest::newRow("the values a stop left") << QStringLiteral("Teplota, program 4, úsek 2");
    QTest::newRow("a caption wider than the screen") << QString(300, QLatin1Char('W'));
}

// Builds the result window directly with 1800 equal rows, without a write.
void ParamFilesTest::theResultWindowShowsEveryColumnOnItsScreenAndTheSummaryAboveTheTable() {
    QFETCH(QString, caption);
    QList<QStringList> rows;
    for (int i = 0; i < 1800; ++i)
        rows << QStringList{QStringLiteral("2"), QStringLiteral("RAMP"), caption,
                            QStringLiteral("105"), QStringLiteral("neodesláno: přerušeno")};
    const QString summary =
        QStringLiteral("přerušeno: Nezapsané hodnoty (zapsáno 157, nezapsáno 1800)");
    rk50gui::TFormRozdily dialog;
    dialog.SetRows(summary, QStringLiteral("Výsledek"), rows);
    // As the program opens it: centred on its screen, then shown.
    rk50gui::CentreOnScreen(dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect screen = dialog.screen()->availableGeometry();
    // The whole frame, title bar included, lies within the screen's available area.
    QVERIFY2(screen.contains(dialog.frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                     .arg(dialog.x())
                                                                     .arg(dialog.y())
                                                                     .arg(dialog.width())
                                                                     .arg(dialog.height())));
    QTableWidget* grid = dialog.Grid;
    // Each column starts at or after the viewport's left edge and ends within its width, so no
    // column is scrolled off.
    for (int c = 0; c < grid->columnCount(); ++c) {
        QVERIFY2(grid->columnViewportPosition(c) >= 0, qPrintable(QString::number(c)));
        QVERIFY2(grid->columnViewportPosition(c) + grid->columnWidth(c) <=
                     grid->viewport()->width(),
                 qPrintable(QString::number(c)));
    }
    // Only a caption that cannot fit gives way; the rest keep their whole texts.
    for (int c = 0; c < grid->columnCount() - 1; ++c)
        if (c != 2 || caption.size() < 100)
            QVERIFY2(grid->columnWidth(c) >
                         grid->fontMetrics().horizontalAdvance(grid->item(0, c)->text()),
                     qPrintable(QString::number(c)));
    // The viewport is tall enough for at least ten rows at the default row height.
    QVERIFY(grid->viewport()->height() >= 10 * grid->verticalHeader()->defaultSectionSize());
    QCOMPARE(dialog.lb_souhrn->text(), summary);
    QVERIFY(dialog.lb_souhrn->isVisible());
    // The summary label ends above the table's top edge.
    QVERIFY(dialog.lb_souhrn->geometry().bottom() < grid->geometry().top());
}

// QTEST_MAIN creates the QApplication and runs every private slot in turn.
QTEST_MAIN(ParamFilesTest)
#include "tst_param_files.moc"
