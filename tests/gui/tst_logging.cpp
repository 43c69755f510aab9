// The measurement log file: its bytes, the batches it is written in, the file commands, a
// target that cannot be written, and the offer to resume logging after a restart.
#include "child_run.h"
#include "gui_rig.h"
#include "log_rig.h"

#include "monitor/auto_start_dialog.h"
#include "monitor/sampling_dialog.h"
#include "monitor/trend_chart.h"
#include "text/numfmt.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

using namespace rk50test;
using rk50gui::TVexa_04;

namespace {

int LinesInMemory(const TVexa_04& w) {
    return static_cast<int>(w.logBuffer.count(QLatin1Char('\n')));
}

int LineCount(const QByteArray& bytes) {
    return static_cast<int>(bytes.count("\r\n"));
}

// The text files in a folder and below it.
QStringList TextFilesIn(const QString& folder) {
    // Searches subfolders as well. Callers take this list before and after a run, so only files
    // that the run created count as new.
    QStringList files;
    for (QDirIterator it(folder, {"*.txt"}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();)
        files << it.next();
    return files;
}

// The sampling dialog as the user fills it, ended with OK.
void SetFileInterval(GuiRig& rig, int unit, const QString& text) {
    // Registers the handler before triggering the menu action, so it is in place when the dialog
    // opens. Unit 0 clicks rg_soubor_0 (seconds) and any other value clicks rg_soubor_1 (minutes);
    // the caller's checks show unit 1 with "2" giving 120 seconds. The OK click applies the
    // values. The lambda captures rig by reference, so the rig must outlive the dialog.
    rig.platform.onDialog("form_zaznam", [&rig, unit, text](QDialog&) {
        // The fields are reached through the application's own form object, not through the
        // QDialog passed in.
        rk50gui::Tform_zaznam& d = rig.app().form_zaznam();
        (unit == 0 ? d.rg_soubor_0 : d.rg_soubor_1)->click();
        d.ed_soubor->setText(text);
        QTest::mouseClick(d.tl_ok, Qt::LeftButton);
        // The OK click has already ended the dialog, so the returned code only completes the
        // handler and is not what applies the values.
        return int(QDialog::Rejected);
    });
    rig.main().mn_vzorkovani->trigger();
}

} // namespace

// Each private slot is run by QTest as one test. A slot ending in _data supplies the rows for the
// slot of the same name, which reads them with QFETCH.
class LoggingTest : public QObject {
    Q_OBJECT
private slots:
    void aNewFileHoldsTheHeaderAndThenSixtyOneLinesAtATime();
    void closingTheFileWritesThePendingLinesAndOneEmptyLineOnce();
    void theFileIntervalDecidesWhenLinesAreMadeAndWritten_data();
    void theFileIntervalDecidesWhenLinesAreMadeAndWritten();
    void aShorterFileIntervalMakesALineAtTheNextPoll();
    void theFileDialogsAskAsDesignedWhileThePollWaits_data();
    void theFileDialogsAskAsDesignedWhileThePollWaits();
    void theFileDialogOpensInTheFilesFolderElseTheLastOneElseDocuments_data();
    void theFileDialogOpensInTheFilesFolderElseTheLastOneElseDocuments();
    void theFileCommandsDecideWhetherLoggingGoesOn_data();
    void theFileCommandsDecideWhetherLoggingGoesOn();
    void aTargetThatCannotBeWrittenStopsLoggingOnceAndItsLinesReachTheNextFile_data();
    void aTargetThatCannotBeWrittenStopsLoggingOnceAndItsLinesReachTheNextFile();
    void pollsGoOnOnceASecondWhileTheFileErrorBoxIsOpen();
    void aFullDiskIsToldAsAFullDiskNotAsAFileThatCannotBeOpened();
    void valuesThatAreNoNumbersAreLoggedAsShown();
    void failedReadsRepeatTheLastValuesInChartAndLogUntilTheSeventhGivesZeros();
    void aRestartWhileLoggingOffersToResumeAfterTheCountdown_data();
    void aRestartWhileLoggingOffersToResumeAfterTheCountdown();
    void twoMinutesAgainstTheSimulatedRegulatorLeaveALineForEveryPoll();
    void keptLinesGetOneMoreTryAtExitThenARescueFile_data();
    void keptLinesGetOneMoreTryAtExitThenARescueFile();
};

// Shows the batch size at a one-second interval. Sixty polls leave only the header on disk, and
// the 61st poll writes all 61 lines in one go. The next batch repeats the same count, starting
// with one line held in memory.
void LoggingTest::aNewFileHoldsTheHeaderAndThenSixtyOneLinesAtATime() {
    GuiRig rig;
    QTemporaryDir dir;
    rig.attachPeer(rig.device, FixedMeter());
    TVexa_04& w = StartCzechAtOneSecond(rig);
    const QString path = dir.filePath("měření.txt");
    NewFile(rig, path);
    QVERIFY(w.logging);
    QCOMPARE(FileBytes(path), kHeader);
    QCOMPARE(w.statusPanelText(7), QStringLiteral("otevřen soubor"));
    QCOMPARE(w.statusPanelText(8), QDir::toNativeSeparators(path));

    // Measuring starts only after the file exists, so the first poll already produces a logged
    // line.
    w.StartMeasuring();
    QCOMPARE(rig.platform.now().time().second(), 0);
    const QByteArray first = FixedLines(rig, 61);
    Polls(rig, 60);
    // FixedLines only predicts the lines; nothing is on disk until the batch completes.
    QCOMPARE(FileBytes(path), kHeader); // sixty lines wait in memory
    Polls(rig, 1);
    QCOMPARE(FileBytes(path), kHeader + first);
    QVERIFY(first.startsWith(FixedLine(QTime(10, 0, 1))));
    QVERIFY(first.endsWith(FixedLine(QTime(10, 1, 1))));

    // The 62nd line stays in memory until the 122nd poll.
    const QByteArray second = FixedLines(rig, 61);
    Polls(rig, 1);
    QCOMPARE(FileBytes(path), kHeader + first);
    // After poll 62 the buffer holds exactly the first line of the second batch, stored with LF
    // only. That is why the expected text drops its CR.
    QCOMPARE(w.logBuffer.toLatin1(), second.left(second.indexOf('\n') + 1).replace("\r", ""));
    // Polls 63 through 121 still write nothing; poll 122 completes the second batch.
    Polls(rig, 59);
    QCOMPARE(FileBytes(path), kHeader + first);
    Polls(rig, 1);
    QCOMPARE(FileBytes(path), kHeader + first + second);
    // A written batch leaves the buffer empty, so no line is written twice.
    QVERIFY(w.logBuffer.isEmpty());
    QVERIFY(rig.platform.boxes.empty());
}

// Closing with 10 lines pending writes those lines and then one empty CRLF line. A second close,
// and 70 more polls with no file open, add nothing.
void LoggingTest::closingTheFileWritesThePendingLinesAndOneEmptyLineOnce() {
    GuiRig rig;
    QTemporaryDir dir;
    rig.attachPeer(rig.device, FixedMeter());
    TVexa_04& w = StartCzechAtOneSecond(rig);
    const QString path = dir.filePath("log.txt");
    NewFile(rig, path);
    w.StartMeasuring();
    const QByteArray lines = FixedLines(rig, 10);
    Polls(rig, 10);
    QCOMPARE(FileBytes(path), kHeader);
    // The first close turns logging off, while Timer1 keeps polling.
    w.mn_close->trigger();
    QCOMPARE(FileBytes(path), kHeader + lines + "\r\n");
    QVERIFY(!w.logging);
    QVERIFY(w.logBuffer.isEmpty());
    QCOMPARE(w.statusPanelText(7), QStringLiteral("zavřen soubor"));
    QVERIFY(w.Timer1->isActive()); // measuring goes on

    // The repeated close must not add another empty line. The buffer stays empty during the
    // following polls because no line is gathered while no file is open.
    w.mn_close->trigger();
    Polls(rig, 70);
    QCOMPARE(FileBytes(path), kHeader + lines + "\r\n");
    QVERIFY(w.logBuffer.isEmpty());
    QVERIFY(rig.platform.boxes.empty());
}

// Each row gives the dialog unit (0 for seconds, 1 for minutes), the text typed, the seconds
// expected in fileIntervalSeconds, and the number of one-second polls. It also gives the data
// lines expected on disk and in memory afterwards.
void LoggingTest::theFileIntervalDecidesWhenLinesAreMadeAndWritten_data() {
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("interval");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("polls");
    QTest::addColumn<int>("inFile");
    QTest::addColumn<int>("inMemory");
    // At 1 s one line is made each poll, and the batch of 61 is written on the 61st poll.
    QTest::newRow("1 s, 60 polls: all in memory") << 0 << "1" << 1 << 60 << 0 << 60;
    QTest::newRow("1 s, 61 polls: 61 written") << 0 << "1" << 1 << 61 << 61 << 0;
    // At 30 s, lines are made at polls 30, 60 and 90, and all three are on disk after poll 90 with
    // none left in memory.
    QTest::newRow("30 s, 90 polls: three written together") << 0 << "30" << 30 << 90 << 3 << 0;
    // At 1 min, the line made at poll 60 is still in memory. By poll 120 both that line and the
    // one made at poll 120 are on disk.
    QTest::newRow("1 min, 60 polls: one in memory") << 1 << "1" << 60 << 60 << 0 << 1;
    QTest::newRow("1 min, 120 polls: every second line") << 1 << "1" << 60 << 120 << 2 << 0;
    // At 2 min, poll 119 is one short of the first line. At poll 120 the line goes straight to
    // disk, and so does the second one at 240.
    QTest::newRow("2 min, 119 polls: no line yet") << 1 << "2" << 120 << 119 << 0 << 0;
    QTest::newRow("2 min, 120 polls: written at once") << 1 << "2" << 120 << 120 << 1 << 0;
    QTest::newRow("2 min, 240 polls: each written at once") << 1 << "2" << 120 << 240 << 2 << 0;
    // The largest interval accepted is 1000 minutes. It is stored as 60000 seconds, so 61 polls
    // produce no line.
    QTest::newRow("1000 min, the longest: 60000 s, no line in 61 polls")
        << 1 << "1000" << 60000 << 61 << 0 << 0;
}

void LoggingTest::theFileIntervalDecidesWhenLinesAreMadeAndWritten() {
    QFETCH(int, unit);
    QFETCH(QString, interval);
    QFETCH(int, seconds);
    QFETCH(int, polls);
    QFETCH(int, inFile);
    QFETCH(int, inMemory);
    GuiRig rig;
    QTemporaryDir dir;
    rig.addStation(0);
    TVexa_04& w = rig.start().Vexa_04();
    // The interval is set before the file is opened and measuring starts, so every poll counts
    // against the new interval.
    SetFileInterval(rig, unit, interval);
    QCOMPARE(w.fileIntervalUnit, unit);
    QCOMPARE(w.fileIntervalSeconds, seconds);
    // Panel 1 shows the text exactly as typed, and panel 2 shows the unit chosen.
    QCOMPARE(w.statusPanelText(1), interval);
    QCOMPARE(w.statusPanelText(2), unit == 0 ? QStringLiteral("[s]") : QStringLiteral("[min]"));
    const QString path = dir.filePath("log.txt");
    NewFile(rig, path);
    w.StartMeasuring();
    Polls(rig, polls);
    // Subtracting 1 removes the header line, so only data lines are compared.
    QCOMPARE(LineCount(FileBytes(path)) - 1, inFile);
    QCOMPARE(LinesInMemory(w), inMemory);
    QVERIFY(rig.platform.boxes.empty());
}

// The tick counter keeps its value when the interval gets shorter. At tick 31, which is past a 10
// s interval, the very next poll makes a line. After that the counter starts again and lines come
// every 10 polls.
void LoggingTest::aShorterFileIntervalMakesALineAtTheNextPoll() {
    GuiRig rig;
    QTemporaryDir dir;
    rig.addStation(0);
    TVexa_04& w = rig.start().Vexa_04();
    NewFile(rig, dir.filePath("log.txt"));
    w.StartMeasuring();
    // Thirty polls against a one-minute interval make no line.
    Polls(rig, 30); // default interval: 1 minute
    QVERIFY(w.logBuffer.isEmpty());
    SetFileInterval(rig, 0, "10");
    QCOMPARE(w.fileTicks, 30); // the counters are not reset
    // Poll 31 makes a line at once, because 31 ticks already exceed 10 seconds.
    Polls(rig, 1);
    QCOMPARE(LinesInMemory(w), 1);
    // Nine more polls do not reach 10 ticks since the last line; the eleventh poll after the
    // change does.
    Polls(rig, 9);
    QCOMPARE(LinesInMemory(w), 1);
    Polls(rig, 1);
    QCOMPARE(LinesInMemory(w), 2);
}

// Only the new-file command sets the overwrite question on its save dialog.
void LoggingTest::theFileDialogsAskAsDesignedWhileThePollWaits_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("overwriteQuestion");
    QTest::newRow("a new file asks before overwriting") << "mn_new" << true;
    QTest::newRow("opening a file does not") << "mn_open" << false;
}

// Both file commands stop the polling timer while the save dialog is open, and start it again
// afterwards only if it was running before. The dialog's options are reset for the next "Nový..".
// The next dialog opens in the previous file's folder, showing that file's name.
void LoggingTest::theFileDialogsAskAsDesignedWhileThePollWaits() {
    QFETCH(QString, command);
    QFETCH(bool, overwriteQuestion);
    GuiRig rig;
    QTemporaryDir dir;
    rig.addStation(0);
    TVexa_04& w = rig.start().Vexa_04();
    w.StartMeasuring();
    bool pollRan = true;
    // Runs while the save dialog is open. It records whether the poll timer was still running at
    // that moment.
    rig.platform.onSave = [&](const rk50gui::SaveDialogRequest&) {
        pollRan = w.Timer1->isActive();
    };
    rig.platform.saveAnswers.push_back(dir.filePath("a.txt"));
    // The command is looked up by its object name, so each row's string must match a QAction name.
    Control<QAction>(&w, command)->trigger();
    QVERIFY(!pollRan);
    QVERIFY(w.Timer1->isActive());
    QCOMPARE(rig.platform.saveRequests.size(), std::size_t(1));
    const rk50gui::SaveDialogRequest& asked = rig.platform.saveRequests.front();
    QCOMPARE(asked.title, QStringLiteral("Uložit jako.."));
    QCOMPARE(asked.defaultSuffix, QStringLiteral("TXT"));
    QCOMPARE(asked.filterName, QStringLiteral("Textový soubor [*.txt]"));
    QCOMPARE(asked.filterPattern, QStringLiteral("*.txt"));
    QCOMPARE(asked.fileName, QStringLiteral("VEXA04_záznam"));
    QCOMPARE(asked.confirmOverwrite, overwriteQuestion);
    QVERIFY(asked.hideReadOnly);
    // The options are back for the next "Nový..".
    QVERIFY(w.SaveDialog1.confirmOverwrite);
    QVERIFY(w.SaveDialog1.hideReadOnly);
    // The chosen path is stored with native separators.
    QCOMPARE(w.SaveDialog1.fileName, QDir::toNativeSeparators(dir.filePath("a.txt")));

    // Stopped, it stays stopped.
    w.StopMeasuring();
    // nullopt stands for the user cancelling the dialog.
    rig.platform.saveAnswers.push_back(std::nullopt);
    Control<QAction>(&w, command)->trigger();
    // A timer that was stopped before the dialog stays stopped after a cancel.
    QVERIFY(!w.Timer1->isActive());
    // The dialog opens where the file is.
    QCOMPARE(rig.platform.saveRequests.back().fileName, QStringLiteral("a.txt"));
    QCOMPARE(rig.platform.saveRequests.back().folder, QDir::toNativeSeparators(dir.path()));
}

// The first two columns are written into the settings file before start. Folder names are relative
// to the test's temporary folder.
void LoggingTest::theFileDialogOpensInTheFilesFolderElseTheLastOneElseDocuments_data() {
    // Folders of the test's temporary folder: "last" and "own" exist, "gone" does not.
    QTest::addColumn<QString>("name");       // ZAZNAM/NAME in the store; "" none
    QTest::addColumn<QString>("remembered"); // SLOZKY/MERENI in the store; "" none
    QTest::addColumn<QString>("opensIn");    // "documents" for the user's Documents
    QTest::newRow("nothing stored") << ""
                                    << ""
                                    << "documents";
    QTest::newRow("the folder last chosen") << ""
                                            << "last"
                                            << "last";
    QTest::newRow("a remembered folder that is gone") << ""
                                                      << "gone"
                                                      << "documents";
    QTest::newRow("the log file's own folder first") << "own/log.txt"
                                                     << "last"
                                                     << "own";
    QTest::newRow("a log file whose folder is gone") << "gone/log.txt"
                                                     << "last"
                                                     << "last";
}

// The save dialog's folder is taken in this order: the folder of the stored log file if it exists,
// then the remembered folder if it exists, then Documents. The dialog's file name is the stored
// file's name, or the default name when none is stored.
void LoggingTest::theFileDialogOpensInTheFilesFolderElseTheLastOneElseDocuments() {
    QFETCH(QString, name);
    QFETCH(QString, remembered);
    QFETCH(QString, opensIn);
    QTemporaryDir dir;
    // "chosen" is created so that the answer given to the dialog can be written.
    QVERIFY(QDir(dir.path()).mkpath("last") && QDir(dir.path()).mkpath("own") &&
            QDir(dir.path()).mkpath("chosen"));
    GuiRig rig;
    QByteArray ini;
    // Each section is added only for a non-empty column, so "" leaves the key out of the store
    // completely.
    if (!name.isEmpty())
        ini += "[ZAZNAM]\nNAME=" + dir.filePath(name).toUtf8() + "\n";
    if (!remembered.isEmpty())
        ini += "[SLOZKY]\nMERENI=" + dir.filePath(remembered).toUtf8() + "\n";
    rig.writeIni(ini);
    TVexa_04& w = rig.start().Vexa_04();
    const QString chosen = dir.filePath("chosen/měření.txt");
    rig.platform.saveAnswers.push_back(chosen);
    w.mn_new->trigger();

    // Falls back to the home folder when Documents is not a folder, so the expected value does not
    // depend on the machine.
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!QFileInfo(documents).isDir())
        documents = QDir::homePath();
    const QString expected =
        opensIn == QLatin1String("documents") ? documents : dir.filePath(opensIn);
    QCOMPARE(rig.platform.saveRequests.size(), std::size_t(1));
    QCOMPARE(rig.platform.saveRequests[0].folder, QDir::toNativeSeparators(expected));
    QCOMPARE(rig.platform.saveRequests[0].fileName,
             name.isEmpty() ? QStringLiteral("VEXA04_záznam") : QStringLiteral("log.txt"));

    // The chosen path is shown and kept with the system's separators, and its folder is the
    // one remembered for the next time.
    const QString native = QDir::toNativeSeparators(chosen);
#ifdef Q_OS_WIN
    QVERIFY(native.contains(QLatin1Char('\\')) && !native.contains(QLatin1Char('/')));
#endif
    QCOMPARE(w.SaveDialog1.fileName, native);
    QCOMPARE(w.statusPanelText(8), native);
    QCOMPARE(QSettings(rig.iniPath(), QSettings::IniFormat).value("SLOZKY/MERENI").toString(),
             QDir::toNativeSeparators(dir.filePath("chosen")));
}

// Each row starts from either no file open or an open "old.txt", runs one file command and answers
// its dialog. It then checks whether logging is on, what the chosen file holds, and which message
// box text appears, if any.
void LoggingTest::theFileCommandsDecideWhetherLoggingGoesOn_data() {
    QTest::addColumn<QString>("before"); // "" nothing open, else a file already open
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("answer"); // "" cancelled, "new.txt", "folder-is-a-file"
    QTest::addColumn<bool>("logging");
    QTest::addColumn<QByteArray>("content"); // of the chosen file; "(no file)" when none
    QTest::addColumn<QString>("box");
    const QByteArray none = "(no file)";
    QTest::newRow("new, confirmed: a file with its header") << ""
                                                            << "mn_new"
                                                            << "new.txt" << true << kHeader << "";
    QTest::newRow("new over an existing file: replaced by the header")
        << ""
        << "mn_new"
        << "old.txt" << true << kHeader << "";
    QTest::newRow("new, cancelled, the name is no file: logging stays off")
        << ""
        << "mn_new"
        << "" << false << none << "";
    QTest::newRow("new, cancelled while a file is open: logging goes on")
        << "old.txt"
        << "mn_new"
        << "" << true << none << "";
    QTest::newRow("new in a folder that is a file: a clear message, logging off")
        << "old.txt"
        << "mn_new"
        << "folder-is-a-file" << false << none << "nelze vytvořit";
    // Opening a name that does not exist creates nothing. FileBytes reports "(no file)" until the
    // first batch is written.
    QTest::newRow("open, a file not there yet: nothing written until the first batch")
        << ""
        << "mn_open"
        << "new.txt" << true << none << "";
    QTest::newRow("open, an existing file: left as it is")
        << ""
        << "mn_open"
        << "old.txt" << true << QByteArray("old content\r\n") << "";
    QTest::newRow("open, cancelled, the name is no file: logging stays off")
        << ""
        << "mn_open"
        << "" << false << none << "";
}

// Logging state is set up, then one file command runs with fixed lines and counters placed in
// memory. The checks confirm that no outcome, whether confirmed, cancelled or failed, changes
// those lines or counters, and that the poll timer always ends up running again.
void LoggingTest::theFileCommandsDecideWhetherLoggingGoesOn() {
    QFETCH(QString, before);
    QFETCH(QString, command);
    QFETCH(QString, answer);
    QFETCH(bool, logging);
    QFETCH(QByteArray, content);
    QFETCH(QString, box);
    GuiRig rig;
    QTemporaryDir dir;
    {
        QFile old(dir.filePath("old.txt"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content\r\n");
        QFile blocker(dir.filePath("plain"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    TVexa_04& w = rig.start().Vexa_04();
    w.StartMeasuring();
    // Opens "before" through mn_open first, so the row starts with logging on and a file open.
    if (!before.isEmpty()) {
        rig.platform.saveAnswers.push_back(dir.filePath(before));
        w.mn_open->trigger();
        QVERIFY(w.logging);
    }
    // Lines gathered and counters part way, as a write that failed leaves them when nothing
    // is open.
    const QString gathered = QStringLiteral("21.50; -3.25; 0.00; 1234.60; 10:00:01;   2.3.2026\n"
                                            "21.50; -3.25; 0.00; 1234.60; 10:00:02;   2.3.2026\n");
    w.logBuffer = gathered;
    w.fileTicks = 17;
    w.ticksSinceFlush = 42;
    QString chosen;
    if (answer == QLatin1String("folder-is-a-file"))
        chosen = dir.filePath("plain/new.txt");
    else if (!answer.isEmpty())
        chosen = dir.filePath(answer);
    // An empty chosen path becomes nullopt, which means the dialog was cancelled.
    rig.platform.saveAnswers.push_back(chosen.isEmpty() ? std::optional<QString>()
                                                        : std::optional<QString>(chosen));
    Control<QAction>(&w, command)->trigger();
    QCOMPARE(w.logging, logging);
    QCOMPARE(w.statusPanelText(7),
             logging ? QStringLiteral("otevřen soubor") : QStringLiteral("zavřen soubor"));
    // A cancel has no path to check, so the file content and panel 8 are compared only when a path
    // was given.
    if (!chosen.isEmpty()) {
        QCOMPARE(w.statusPanelText(8), QDir::toNativeSeparators(chosen));
        QCOMPARE(FileBytes(chosen), content);
    }
    if (box.isEmpty()) {
        QVERIFY2(rig.platform.boxes.empty(), qPrintable(rig.platform.boxTexts().join('|')));
    } else {
        QCOMPARE(rig.platform.boxes.size(), std::size_t(1));
        QVERIFY(rig.platform.boxes[0].text.contains(box));
        // The error text must name the path that could not be created, shown with native
        // separators.
        QVERIFY(rig.platform.boxes[0].text.contains(QDir::toNativeSeparators(chosen)));
        QCOMPARE(rig.platform.boxes[0].icon, MsgIcon::Error);
    }
    QVERIFY(w.Timer1->isActive()); // back as it was, on every path
    // Nothing in memory was touched.
    QCOMPARE(w.logBuffer, gathered);
    QCOMPARE(w.fileTicks, 17);
    QCOMPARE(w.ticksSinceFlush, 42);
}

// A row either replaces the log file with a folder or turns its parent folder into a plain file.
// The write then fails at the 61st poll's batch, or at closing when atClose is set.
void LoggingTest::aTargetThatCannotBeWrittenStopsLoggingOnceAndItsLinesReachTheNextFile_data() {
    QTest::addColumn<QString>("breakage");
    QTest::addColumn<bool>("atClose");
    QTest::newRow("a folder in place of the file, at a batch") << "folder" << false;
    QTest::newRow("the file's folder turned into a file, at a batch") << "parent" << false;
    QTest::newRow("a folder in place of the file, at closing") << "folder" << true;
}

// After a failed write, logging turns off before the single warning appears, and the lines already
// gathered stay in memory. Further polls and closes neither add lines nor show more boxes. The
// next file opened receives the kept lines after its header.
void LoggingTest::aTargetThatCannotBeWrittenStopsLoggingOnceAndItsLinesReachTheNextFile() {
    QFETCH(QString, breakage);
    QFETCH(bool, atClose);
    GuiRig rig;
    QTemporaryDir dir;
    // The program's data folder (%APPDATA% on Windows, which no variable moves): only the files
    // this run adds count, and they go again.
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QStringList before = TextFilesIn(dataFolder);
    rig.attachPeer(rig.device, FixedMeter());
    TVexa_04& w = StartCzechAtOneSecond(rig);
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    const QString target = dir.filePath("sub/log.txt");
    NewFile(rig, target);
    QVERIFY(w.logging);
    w.StartMeasuring();
    // With atClose, 10 lines are made and the close is what writes them. Otherwise 61 lines are
    // made and the 61st poll writes them as a batch.
    const int made = atClose ? 10 : 61;
    const QByteArray lines = FixedLines(rig, made);
    // The target is broken after all polls but the last one, so the first write attempt meets the
    // broken target.
    Polls(rig, made - 1);
    // Taken away behind the program's back; permissions would not stop a root user.
    if (breakage == QLatin1String("folder")) {
        QVERIFY(QFile::remove(target));
        QVERIFY(QDir(dir.path()).mkdir("sub/log.txt"));
    } else {
        // The folder is replaced by a plain file of the same name, so the log path now runs
        // through a file.
        QVERIFY(QDir(dir.filePath("sub")).removeRecursively());
        QFile plain(dir.filePath("sub"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }
    bool loggingAtBox = true;
    // Records the logging flag at the moment the box is shown, which proves logging was already
    // off by then.
    rig.platform.onBox = [&](const TestPlatform::Box&) { loggingAtBox = w.logging; };
    Polls(rig, 1);
    QCoreApplication::processEvents(); // a poll's box comes once the poll has returned
    // Under atClose, the 10th poll did not complete a batch, so the close is the first write and
    // the one that fails.
    if (atClose)
        w.mn_close->trigger();
    QCOMPARE(rig.platform.boxes.size(), std::size_t(1));
    QCOMPARE(rig.platform.boxes[0].text, QStringLiteral("Nemůže otevřít výstupní soubor"));
    QCOMPARE(rig.platform.boxes[0].caption, QStringLiteral("CHYBA"));
    QCOMPARE(rig.platform.boxes[0].icon, MsgIcon::Warning);
    QVERIFY(rig.platform.boxes[0].hasOwner);
    QVERIFY(!loggingAtBox);
    QVERIFY(!w.logging);
    QCOMPARE(w.statusPanelText(7), QStringLiteral("zavřen soubor"));
    QVERIFY(w.Timer1->isActive()); // measuring goes on

    // No further message and no growth while measuring goes on without a file.
    const QString kept = w.logBuffer;
    // All the lines made are still in memory, stored with LF only.
    QCOMPARE(kept.toLatin1(), QByteArray(lines).replace("\r", ""));
    // One hundred thirty polls with no file open would have made more than two batches. The buffer
    // stays unchanged, so no lines are gathered while logging is off.
    Polls(rig, 130);
    QCOMPARE(rig.platform.boxes.size(), std::size_t(1));
    QCOMPARE(w.logBuffer, kept);
    w.mn_close->trigger();
    QCOMPARE(rig.platform.boxes.size(), std::size_t(1));

    // The kept lines go into the next file chosen, after its header.
    const QString next = dir.filePath("next.txt");
    // Opening a new file does not write the kept lines yet. The close writes them after the
    // header, followed by the empty line.
    NewFile(rig, next);
    QVERIFY(w.logging);
    w.mn_close->trigger();
    QCOMPARE(FileBytes(next), kHeader + lines + "\r\n");
    QCOMPARE(rig.platform.boxes.size(), std::size_t(1));
}

// Only runs as root on a non-Windows system. A private 64 KiB tmpfs is filled after the first
// batch, and the next batch must fail with the full-disk message, not the cannot-open one. That
// batch must leave no partial bytes in the file.
void LoggingTest::aFullDiskIsToldAsAFullDiskNotAsAFileThatCannotBeOpened() {
#ifdef _WIN32
    QSKIP("a small file system of its own needs a mount namespace");
#else
    if (RanInAChild())
        return;
    // In the child: a 64 KiB file system that only this process sees, where root may mount.
    QTemporaryDir dir;
    // The checks run in order: root, a new mount namespace, all mounts made private so the tmpfs
    // stays inside this process, then the mount itself. The first failure skips the test.
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("rk50test", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP("no file system of its own can be mounted here");
    // Detaches the tmpfs on every way out of the test, including a failed check.
    const auto unmount =
        qScopeGuard([&] { ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH); });
    GuiRig rig;
    rig.attachPeer(rig.device, FixedMeter());
    TVexa_04& w = StartCzechAtOneSecond(rig);
    const QString target = dir.filePath("log.txt");
    NewFile(rig, target);
    w.StartMeasuring();
    // The first 61 polls write one batch, so the file is no longer empty.
    Polls(rig, 61);
    const qint64 logged = QFileInfo(target).size();
    QVERIFY(logged > 0);
    // The disk fills up behind the program's back.
    QFile filler(dir.filePath("filler"));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    // Writes 4 KiB blocks until a write or flush comes up short, which means the file system is
    // full.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    // The next 61 polls produce the second batch, which does not fit.
    Polls(rig, 61);
    // QTRY_COMPARE lets events run, because the box appears only after the poll has returned.
    QTRY_COMPARE(rig.platform.boxes.size(), std::size_t(1));
    QCOMPARE(rig.platform.boxes[0].text,
             QStringLiteral("Disk je plný, do výstupního souboru nelze zapsat"));
    QVERIFY(!w.logging);
    // The batch that did not fit left nothing of itself behind; with room again, the kept
    // lines go into the file at the end.
    QCOMPARE(QFileInfo(target).size(), logged);
    // Frees the space again before the program shuts down.
    QFile::remove(dir.filePath("filler"));
#endif
}

// While the file error box is open, polling still reaches the regulator once each second. Ten
// simulated seconds inside the box must each write to the device port.
void LoggingTest::pollsGoOnOnceASecondWhileTheFileErrorBoxIsOpen() {
    GuiRig rig;
    QTemporaryDir dir;
    rig.attachPeer(rig.device, FixedMeter());
    TVexa_04& w = StartCzechAtOneSecond(rig);
    const QString target = dir.filePath("log.txt");
    NewFile(rig, target);
    w.StartMeasuring();
    // Sixty polls leave the batch one line short, so the next poll attempts the write.
    Polls(rig, 60);
    QVERIFY(QFile::remove(target));
    QVERIFY(QDir(dir.path()).mkdir("log.txt"));
    // Ten seconds with the box open: each second's poll still reaches the regulator.
    int polled = -1;
    rig.platform.onBox = [&](const TestPlatform::Box&) {
        polled = 0;
        for (int i = 0; i < 10; ++i) {
            // A poll is counted only when it adds bytes written to the device port.
            const std::size_t before = rig.ports->written(rig.device).size();
            rig.pollOnSecond();
            polled += rig.ports->written(rig.device).size() > before ? 1 : 0;
        }
    };
    Polls(rig, 1);
    QTRY_COMPARE(rig.platform.boxes.size(), std::size_t(1));
    QCOMPARE(rig.platform.boxes[0].text, QStringLiteral("Nemůže otevřít výstupní soubor"));
    QCOMPARE(polled, 10);
}

// A NaN and a negative infinity from the regulator are logged the way the window shows them
// ("NaN", "-INF"), alongside comma decimals from the Czech formats. The chart still gets a point
// for each poll.
void LoggingTest::valuesThatAreNoNumbersAreLoggedAsShown() {
    GuiRig rig;
    QTemporaryDir dir;
    auto meter = FixedMeter();
    meter->circuits[1].measuredValue = std::numeric_limits<float>::quiet_NaN();
    meter->circuits[3].measuredValue = -std::numeric_limits<float>::infinity();
    rig.attachPeer(rig.device, meter);
    TVexa_04& w = StartCzechAtOneSecond(rig);
    const QString path = dir.filePath("log.txt");
    NewFile(rig, path);
    w.StartMeasuring();
    Polls(rig, 2);
    w.mn_close->trigger();
    QCOMPARE(FileBytes(path), kHeader + "21,50; NaN; 0,00; -INF; 10:00:01;   2.3.2026\r\n" +
                                  "21,50; NaN; 0,00; -INF; 10:00:02;   2.3.2026\r\n\r\n");
    // The NaN channel still has one chart point per poll.
    QCOMPARE(w.Chart1->count(1), 2);
    QVERIFY(rig.platform.boxes.empty());
}

// After a good poll, the regulator stops answering. Six failed polls repeat the last values in
// both log and chart with no error shown. The seventh and eighth failures log zeros, plot zeros
// and show the error label.
void LoggingTest::failedReadsRepeatTheLastValuesInChartAndLogUntilTheSeventhGivesZeros() {
    GuiRig rig;
    QTemporaryDir dir;
    auto meter = FixedMeter();
    rig.attachPeer(rig.device, meter);
    TVexa_04& w = StartCzechAtOneSecond(rig);
    const QString path = dir.filePath("log.txt");
    NewFile(rig, path);
    w.StartMeasuring();
    const QByteArray good = FixedLines(rig, 1);
    Polls(rig, 1);
    // Changing the meter's address makes the regulator stop answering.
    meter->address = 1; // the regulator falls silent
    const QByteArray frozen = FixedLines(rig, 6);
    Polls(rig, 6);
    QVERIFY(w.lb_error->isHidden());
    QByteArray zeros;
    // The expected zero lines use the clock at each poll, in the same H:mm:ss form as the log.
    for (int i = 1; i <= 2; ++i) {
        QVERIFY(rig.pollOnSecond());
        zeros += "0; 0; 0; 0; " + rig.platform.now().time().toString("H:mm:ss").toLatin1() +
                 ";   2.3.2026\r\n";
    }
    QVERIFY(!w.lb_error->isHidden());
    w.mn_close->trigger();
    QCOMPARE(FileBytes(path), kHeader + good + frozen + zeros + "\r\n");
    const QList<double> expected{21.5, -3.25, 0.0, 1234.6};
    for (int k = 0; k < 4; ++k) {
        // Nine points per channel: one good, six repeated, then two zeros.
        QCOMPARE(w.Chart1->count(k), 9);
        for (int i = 0; i < 7; ++i)
            QCOMPARE(w.Chart1->yAt(k, i), expected[k]);
        QCOMPARE(w.Chart1->yAt(k, 7), 0.0);
        QCOMPARE(w.Chart1->yAt(k, 8), 0.0);
    }
    QVERIFY(rig.platform.boxes.empty());
}

// The answer names a dialog button to click after five ticks, or "countdown" for leaving the
// dialog alone for twenty ticks, or "close" for closing the dialog window.
void LoggingTest::aRestartWhileLoggingOffersToResumeAfterTheCountdown_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("measuring");
    QTest::newRow("left alone: measuring after 20 ticks") << "countdown" << true;
    QTest::newRow("ANO after 5 ticks") << "OKBtn" << true;
    QTest::newRow("NE: the file stays open, Start resumes") << "CancelBtn" << false;
    QTest::newRow("the close box: as NE") << "close" << false;
}

// One session logs 10 lines and ends. The settings keep the file and the start flag. The next
// start reopens the file and, on first show, offers to resume measuring through a countdown
// dialog. Whatever the answer, new lines follow the old empty line with no second header.
void LoggingTest::aRestartWhileLoggingOffersToResumeAfterTheCountdown() {
    QFETCH(QString, answer);
    QFETCH(bool, measuring);
    GuiRig rig;
    QTemporaryDir dir;
    rig.attachPeer(rig.device, FixedMeter());
    CzechFormats(rig.platform);
    OneSecondInStore(rig);
    const QString path = dir.filePath("log.txt");
    {
        TVexa_04& w = rig.start().Vexa_04();
        NewFile(rig, path);
        w.StartMeasuring();
    }
    const QByteArray before = FixedLines(rig, 10);
    Polls(rig, 10);
    rig.close();
    // Closing the program writes the pending lines and the empty line, as mn_close does.
    QCOMPARE(FileBytes(path), kHeader + before + "\r\n");
    {
        QSettings ini(rig.iniPath(), QSettings::IniFormat);
        QCOMPARE(ini.value("ZAZNAM/START").toString(), QStringLiteral("1"));
        // Stored and shown with the system's separators.
        QCOMPARE(ini.value("ZAZNAM/NAME").toString(), QDir::toNativeSeparators(path));
    }

    TVexa_04& w = rig.start().Vexa_04();
    // The file is open again straight after start, before any dialog appears.
    QVERIFY(w.logging);
    QVERIFY(!w.Timer2->isActive());
    QString shownName;
    QStringList labels;
    bool countdownRan = false;
    // Drives the dialog's own timer one second at a time. The loop stops early if the dialog hides
    // itself, so a countdown that finishes cannot be ticked further.
    rig.platform.onDialog("dlg_aut_start", [&](QDialog& shown) {
        auto& dlg = static_cast<rk50gui::Tdlg_aut_start&>(shown);
        shownName = dlg.lb_soubor->text();
        countdownRan = dlg.Timer1->isActive();
        const int ticks = answer == QLatin1String("countdown") ? 20 : 5;
        for (int tick = 0; tick < ticks && dlg.isVisible(); ++tick) {
            rig.platform.advanceMs(1000);
            Fire(dlg.Timer1);
            labels << dlg.lb_cas->text();
        }
        if (answer == QLatin1String("close"))
            dlg.close();
        else if (answer != QLatin1String("countdown"))
            QTest::mouseClick(Control<QPushButton>(&dlg, answer), Qt::LeftButton);
        return int(QDialog::Rejected); // the dialog has ended itself
    });
    w.show();
    QVERIFY(w.Timer2->isActive());
    // The offer is delayed by a 10 ms single-shot timer after show, not made inside show itself.
    QCOMPARE(w.Timer2->interval(), 10);
    QVERIFY(w.Timer2->isSingleShot());
    QVERIFY(rig.platform.dialogsShown.isEmpty());
    QVERIFY(Fire(w.Timer2));
    QVERIFY(!w.Timer2->isActive());
    QCOMPARE(rig.platform.dialogsShown, QStringList{"dlg_aut_start"});
    QCOMPARE(shownName, QDir::toNativeSeparators(path));
    QVERIFY(countdownRan);
    // The first tick shows "19 s", so the countdown starts from 20. Twenty ticks reach "0 s".
    QCOMPARE(labels.first(), QStringLiteral("19 s"));
    if (answer == QLatin1String("countdown"))
        QCOMPARE(labels.last(), QStringLiteral("0 s"));

    QCOMPARE(w.Timer1->isActive(), measuring);
    QCOMPARE(w.mn_start->isChecked(), measuring);
    QCOMPARE(w.lb_stop->isHidden(), measuring);
    QVERIFY(w.logging);
    QCOMPARE(w.statusPanelText(7), QStringLiteral("otevřen soubor"));
    if (!measuring) {
        // Without measuring, a second's poll does not happen, which is what pollOnSecond reports
        // here.
        QVERIFY(!rig.pollOnSecond());
        QTest::mouseClick(w.tl_start, Qt::LeftButton);
        QVERIFY(w.Timer1->isActive());
    }
    QVERIFY2(rig.platform.boxes.empty(), qPrintable(rig.platform.boxTexts().join('|')));

    // Lines land after the empty line that ended the last stretch.
    const QByteArray after = FixedLines(rig, 61);
    Polls(rig, 61);
    QCOMPARE(FileBytes(path), kHeader + before + "\r\n" + after);

    // Only the first showing offers it.
    w.hide();
    w.show();
    QVERIFY(!w.Timer2->isActive());
    QVERIFY(rig.platform.boxes.empty());
}

// Runs 120 polls against the simulated station. Each shown value must match the station's reading
// in comma format. The file must hold exactly one line per poll with that value, time and date,
// and the chart must hold the same numbers.
void LoggingTest::twoMinutesAgainstTheSimulatedRegulatorLeaveALineForEveryPoll() {
    GuiRig rig;
    QTemporaryDir dir;
    vexa04::Vexa04Station& station = rig.addStation(0);
    TVexa_04& w = StartCzechAtOneSecond(rig);
    const QString path = dir.filePath("dva minuty.txt");
    NewFile(rig, path);
    w.StartMeasuring();
    QStringList expected;
    QSet<QString> distinct;
    for (int poll = 0; poll < 120; ++poll) {
        QVERIFY(rig.pollOnSecond());
        QStringList values;
        for (std::size_t k = 0; k < 4; ++k) {
            const QString shown = w.pa_meas[k]->text();
            // What the regulator said, as the window shows it.
            QCOMPARE(shown, QString::fromStdString(rk50::FormatMeasured(
                                station.reading(static_cast<int>(k)).measuredValue, ',')));
            values << shown;
        }
        distinct.insert(values.join(' '));
        const QDateTime now = rig.platform.now();
        // The line layout is the four values joined by "; ", then the time, then the date after
        // three spaces.
        expected << values.join("; ") + "; " + now.time().toString("H:mm:ss") + ";   " +
                        now.date().toString("d.M.yyyy");
    }
    w.mn_close->trigger();
    // More than 10 distinct readings show the values really changed over time, rather than one
    // value repeated.
    QVERIFY(distinct.size() > 10); // the simulated process moves
    const QByteArray bytes = FileBytes(path);
    QList<QByteArray> lines = bytes.split('\n');
    // Splitting on LF gives 123 parts: the header, 120 data lines, "\r" from the empty line, and
    // "" after the final LF.
    QCOMPARE(lines.size(), 1 + 120 + 1 + 1); // header, data, empty line, after the last end
    QCOMPARE(lines.takeFirst(), kHeader.chopped(1));
    QCOMPARE(lines.takeLast(), QByteArray());
    QCOMPARE(lines.takeLast(), QByteArray("\r"));
    for (int i = 0; i < 120; ++i)
        QCOMPARE(QString::fromLatin1(lines[i].chopped(1)), expected[i]);
    // The chart got the same values.
    for (int k = 0; k < 4; ++k) {
        QCOMPARE(w.Chart1->count(k), 120);
        for (int i = 0; i < 120; ++i)
            QCOMPARE(
                w.Chart1->yAt(k, i),
                rk50::ParseLocaleNumber(expected[i].split("; ")[k].toStdString(), ',').value());
    }
    QVERIFY(rig.platform.boxes.empty());
}

// The columns set whether the log's folder exists again at exit and whether the program ends
// through closeForShutdown rather than the exit menu.
void LoggingTest::keptLinesGetOneMoreTryAtExitThenARescueFile_data() {
    QTest::addColumn<bool>("fileBackAtExit");
    QTest::addColumn<bool>("bySignal");
    QTest::newRow("the file is writable again: the lines go there") << true << false;
    QTest::newRow("still not: a rescue file, the user is told once") << false << false;
    QTest::newRow("still not, ended by a signal: a rescue file, no box") << false << true;
}

// After a failed batch, ending the program tries the log file once more. If the file still cannot
// be written, the lines go to a rescue file in the data folder, and the user is told unless the
// program ended through closeForShutdown.
void LoggingTest::keptLinesGetOneMoreTryAtExitThenARescueFile() {
    QFETCH(bool, fileBackAtExit);
    QFETCH(bool, bySignal);
    GuiRig rig;
    QTemporaryDir dir;
    QTemporaryDir data;
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    // Redirects the data folder to a temporary one on systems that read XDG_DATA_HOME. It is set
    // before the program starts and restored after it ends.
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    // The program's data folder (%APPDATA% on Windows, which no variable moves): only the files
    // this run adds count, and they go again.
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QStringList before = TextFilesIn(dataFolder);
    rig.attachPeer(rig.device, FixedMeter());
    TVexa_04& w = StartCzechAtOneSecond(rig);
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    const QString target = dir.filePath("sub/log.txt");
    NewFile(rig, target);
    w.StartMeasuring();
    const QByteArray lines = FixedLines(rig, 61);
    Polls(rig, 60);
    // The file's folder taken away behind the program's back: the batch write fails.
    QVERIFY(QDir(dir.filePath("sub")).removeRecursively());
    Polls(rig, 1);
    QCoreApplication::processEvents(); // a poll's box comes once the poll has returned
    QCOMPARE(rig.platform.boxes.size(), std::size_t(1));
    QVERIFY(!w.logging);
    if (fileBackAtExit)
        QVERIFY(QDir(dir.path()).mkdir("sub"));
    if (bySignal)
        w.closeForShutdown();
    else
        w.mn_exit->trigger();
    qputenv("XDG_DATA_HOME", oldData);

    QStringList rescued;
    for (const QString& file : TextFilesIn(dataFolder))
        if (!before.contains(file))
            rescued << file;
    // Deletes the rescue files on any return, including a failed check.
    const auto removeRescued = qScopeGuard([&rescued] {
        for (const QString& file : rescued)
            QFile::remove(file);
    });
    if (fileBackAtExit) {
        // At exit, the retry writes the kept lines and the empty line into a file without the
        // header, since the old file went with its folder.
        QCOMPARE(FileBytes(target), lines + "\r\n");
        QVERIFY(rescued.isEmpty());
        QCOMPARE(rig.platform.boxes.size(), std::size_t(1));
        return;
    }
    QCOMPARE(rescued.size(), 1);
    QVERIFY(QFileInfo(rescued[0]).fileName().startsWith("log-"));
    QCOMPARE(FileBytes(rescued[0]), kHeader + lines + "\r\n");
    // The rescue message is a second box, shown only on a normal exit.
    QCOMPARE(rig.platform.boxes.size(), std::size_t(bySignal ? 1 : 2));
    if (!bySignal) {
        // The message names the rescue file by its native path.
        QVERIFY(rig.platform.boxes[1].text.contains(QDir::toNativeSeparators(rescued[0])));
        QCOMPARE(rig.platform.boxes[1].caption, QStringLiteral("CHYBA"));
    }
}

QTEST_MAIN(LoggingTest)
#include "tst_logging.moc"
