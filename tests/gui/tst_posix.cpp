// What only a POSIX system has: the signals that end the program as "&Konec" does, and named
// pipes and device links in place of the settings file.
#include "child_run.h"
#include "gui_rig.h"
#include "log_rig.h"

#include "app/shutdown_watch.h"
#include "monitor/main_window.h"
#include "portsetup/port_dialog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

using namespace rk50test;
using rk50gui::TVexa_04;

namespace {

// The process has a handler of its own for SIGTERM (Linux: the caught-signals mask).
bool CatchesSigterm(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

} // namespace

class PosixTest : public QObject {
    Q_OBJECT
private slots:
    void aSignalClosesTheProgramAsKonecDoesWithoutADialog_data();
    void aSignalClosesTheProgramAsKonecDoesWithoutADialog();
    void theProgramEndsInOrderOnSigtermEvenWithADialogOpen();
    void aSettingsFileThatIsNoSaneFileIsLeftAloneAndTheDefaultsApply_data();
    void aSettingsFileThatIsNoSaneFileIsLeftAloneAndTheDefaultsApply();
};

void PosixTest::aSignalClosesTheProgramAsKonecDoesWithoutADialog_data() {
    QTest::addColumn<int>("signo");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGINT") << SIGINT;
}

void PosixTest::aSignalClosesTheProgramAsKonecDoesWithoutADialog() {
    QFETCH(int, signo);
    // The signal is raised in a child run of this test: a regression kills no more than it.
    if (RanInAChild())
        return;
    GuiRig rig;
    QTemporaryDir dir;
    rig.attachPeer(rig.device, FixedMeter());
    TVexa_04& w = StartCzechAtOneSecond(rig);
    const QString path = dir.filePath("log.txt");
    NewFile(rig, path);
    w.StartMeasuring();
    const QByteArray lines = FixedLines(rig, 10);
    Polls(rig, 10);
    int quits = 0;
    rk50gui::ShutdownWatch watch([&] { ++quits; });
    watch.watch(&w);
    QVERIFY(std::raise(signo) == 0);
    QTRY_COMPARE(quits, 1);
    QVERIFY(!w.isVisible());
    QCOMPARE(FileBytes(path), kHeader + lines + "\r\n");
    QSettings ini(rig.iniPath(), QSettings::IniFormat);
    QCOMPARE(ini.value("ZAZNAM/START").toString(), QStringLiteral("1"));
    QCOMPARE(ini.value("ZAZNAM/NAME").toString(), path);
    QVERIFY(ini.contains("DESKTOP/Width"));
    QVERIFY(rig.platform.boxes.empty());
}

void PosixTest::theProgramEndsInOrderOnSigtermEvenWithADialogOpen() {
    // The real program, with the resume countdown open (a log file was open at the last exit).
    QTemporaryDir dir;
    const QString log = dir.filePath("log.txt");
    {
        QFile file(log);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kHeader);
    }
    QVERIFY(QDir(dir.path()).mkdir("config"));
    const QString ini = dir.filePath("config/OrbelLX_T40.ini");
    {
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[ZAZNAM]\nSTART=1\nNAME=" + log.toUtf8() + "\n");
    }
    QProcess rk50;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    rk50.setProcessEnvironment(env);
    rk50.start(RK50_PATH, {});
    QVERIFY(rk50.waitForStarted(10000));
    // Once the program catches SIGTERM; then a moment for the countdown dialog to open.
    QTRY_VERIFY_WITH_TIMEOUT(CatchesSigterm(rk50.processId()), 10000);
    QTest::qWait(300);
    ::kill(static_cast<pid_t>(rk50.processId()), SIGTERM);
    QVERIFY(rk50.waitForFinished(10000));
    QCOMPARE(rk50.exitStatus(), QProcess::NormalExit);
    QCOMPARE(rk50.exitCode(), 0);
    QCOMPARE(FileBytes(log), kHeader + "\r\n");
    QSettings stored(ini, QSettings::IniFormat);
    QCOMPARE(stored.value("ZAZNAM/START").toString(), QStringLiteral("1"));
    QVERIFY(stored.contains("DESKTOP/Width"));
}

void PosixTest::aSettingsFileThatIsNoSaneFileIsLeftAloneAndTheDefaultsApply_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("a named pipe") << "pipe";
    QTest::newRow("a link to /dev/zero") << "zero";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("2 MB with a stored window edge") << "big";
}

void PosixTest::aSettingsFileThatIsNoSaneFileIsLeftAloneAndTheDefaultsApply() {
    QFETCH(QString, kind);
    GuiRig rig;
    const QByteArray path = QFile::encodeName(rig.iniPath());
    QByteArray big;
    if (kind == "pipe")
        QCOMPARE(mkfifo(path.constData(), 0600), 0);
    else if (kind == "zero")
        QVERIFY(QFile::link("/dev/zero", rig.iniPath()));
    else if (kind == "folder")
        QVERIFY(QDir().mkpath(rig.iniPath()));
    else
        rig.writeIni(big = "[DESKTOP]\nLeft=300\n" + QByteArray(2 << 20, ';'));
    TVexa_04& w = rig.start().Vexa_04();
    QCOMPARE(w.geometry().topLeft(), QPoint(192, 107));
    QCOMPARE(rig.port().baudRate(), 9600);
    // Values written go nowhere but are read back while the program runs.
    w.settings.WriteInteger("GRAF", "POCET", 500);
    QCOMPARE(w.settings.ReadInteger("GRAF", "POCET", 200), 500);
    rig.close();
    const QFileInfo info(rig.iniPath());
    if (kind == "big")
        QCOMPARE(rig.readIni().toLatin1(), big);
    else
        QVERIFY(!info.isFile());
    QVERIFY(rig.platform.boxes.empty());
}

QTEST_MAIN(PosixTest)
#include "tst_posix.moc"
