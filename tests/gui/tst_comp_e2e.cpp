// End to end through a pseudo-terminal: a RAMP program typed into the COMP page and written
// to the simulator program runs there, its setpoint climbing from second to second.
#include "test_platform.h"

#include "app/application.h"
#include "buslink/posix_backend.h"
#include "buslink/services.h"
#include "params/unitmenu.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace rk50test;

// Each test function gets a fresh simulator process and a fresh temporary folder from init, and
// cleanup stops that process again afterwards.
class CompEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void aRampProgramWrittenFromThePageRunsInTheRegulator();

private:
    // Holds both the simulator's link and the ini file; its path is also exported as
    // XDG_CONFIG_HOME, so the application built in the test reads that ini.
    QTemporaryDir dir_;
    QProcess sim_;
    QString link_;
};

// Runs before each test, so the link and the ini mapping COM1 to it with address 4, the same
// station the simulator serves, exist before the test builds its Application.
void CompEndToEndTest::init() {
    QVERIFY(dir_.isValid());
    link_ = dir_.filePath("ttyVEXA");
    sim_.setProgram(QStringLiteral(VEXA04_SIM_PATH));
    sim_.setArguments({"--link", link_, "--station", "4", "--no-wire-time", "--seconds", "60"});
    sim_.start();
    QVERIFY(sim_.waitForStarted(5000));
    // The link is looked for only after the simulator has written some output, not merely after
    // the process started.
    QVERIFY(sim_.waitForReadyRead(5000));
    QVERIFY(QFileInfo::exists(link_));
    qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
    QFile ini(dir_.filePath("OrbelLX_T40.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[PORTMAP]\nCOM1=" + link_.toUtf8() + "\n[PORT]\nCOM=1\n[ADRESA]\nDA=4\n");
}

// Asks the simulator to end, kills it if it has not finished within 3 s, then waits once more for
// the killed process.
void CompEndToEndTest::cleanup() {
    sim_.terminate();
    if (!sim_.waitForFinished(3000))
        sim_.kill();
    sim_.waitForFinished(3000);
}

// The parameters menu shows the page as a dialog, so all the work happens in the handler; its
// findings are kept in locals and checked once trigger returns.
void CompEndToEndTest::aRampProgramWrittenFromThePageRunsInTheRegulator() {
    TestPlatform platform;
    platform.realTime = true;
    rk50gui::Application app(platform, std::make_unique<rk50::PosixSerialBackend>());
    rk50gui::Tmenu_mod& m = app.menu_mod();
    float before = 0, after = 0;
    bool measured = false;
    std::uint16_t storedTime = 0;
    platform.onDialog("menu_mod", [&](QDialog&) {
        // Waits at most 250 × 20 ms = 5 s for the page's own Timer1 to stop before its controls
        // are touched.
        for (int i = 0; i < 250 && m.Timer1->isActive(); ++i)
            QTest::qWait(20);
        auto* profile = m.findChild<QComboBox*>("cb_prubeh");
        profile->setCurrentIndex(1);
        // setCurrentIndex alone does not emit activated, so the signal is raised by hand, as a
        // user's choice would raise it.
        emit profile->activated(1); // RAMP: sent and its table read
        auto type = [&m](const char* name, const char* text) {
            auto* edit = m.findChild<QLineEdit*>(name);
            edit->selectAll();
            QTest::keyClicks(edit, text);
        };
        // Up to 400 in one minute, then the end of the program.
        type("ed_tep", "400");
        type("ed_cas", "1");
        m.findChild<QPushButton*>("tl_doTabulky")->click();
        type("ed_cas", "0");
        m.findChild<QPushButton*>("tl_doTabulky")->click();
        // Only after this write are the two readings taken, so the rise below comes from the
        // program that was just written.
        m.findChild<QPushButton*>("tl_write_comp")->click();
        measured = rk50::ReadMeasurements(app.link());
        before = app.link().snapshot[0].setpoint;
        // Spans more than two of the simulator's seconds; the check below needs the setpoint to
        // rise by more than 1.0 over this wait.
        QTest::qWait(2100);
        measured = measured && rk50::ReadMeasurements(app.link());
        after = app.link().snapshot[0].setpoint;
        rk50::ReadIndexedWord(app.link(), 28, 0, 1, 0, storedTime);
        return int(QDialog::Rejected);
    });
    app.Vexa_04().mn_parametry->trigger();
    // Exactly one dialog, the page, and no message box at all; the box texts are printed if any
    // appear.
    QCOMPARE(platform.dialogsShown, QStringList{"menu_mod"});
    QVERIFY2(platform.boxes.empty(), qPrintable(platform.boxTexts().join('|')));
    QVERIFY(measured);
    // The word read back inside the handler must be 0, the time typed for the table's second row.
    QCOMPARE(storedTime, std::uint16_t(0));
    QVERIFY2(after > before + 1.0f, qPrintable(QString("%1 -> %2").arg(before).arg(after)));
}

QTEST_MAIN(CompEndToEndTest)
#include "tst_comp_e2e.moc"
