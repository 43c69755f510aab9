// End to end through a pseudo-terminal: the parameter editor opened from the main window
// against the simulator program reads all four circuits, and a page write changes the
// simulated regulator's variable; a RAMP program typed into the COMP page runs there, its
// setpoint climbing from second to second.
#include "pty_simulator.h"
#include "test_platform.h"

#include "app/application.h"
#include "buslink/posix_backend.h"
#include "buslink/services.h"
#include "params/parameter_editor.h"
#include "regulator/parameter_table.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace rk50test;

// Each test function opens the parameter editor once through the main window's menu and drives it
// from inside the dialog script, then checks what the script recorded.
class ParamsEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void theEditorReadsAllCircuitsAndAPageWriteReachesTheRegulator();
    void aRampProgramWrittenFromThePageRunsInTheRegulator();

private:
    // The simulator on a pseudo-terminal, started by init before each test function and stopped by
    // cleanup after it, so each test meets a newly started regulator.
    PtySimulator sim_;
};

void ParamsEndToEndTest::init() {
    // QVERIFY in init fails the test function before its body runs if the simulator cannot be
    // started.
    QVERIFY(sim_.start({"--station", "7", "--no-wire-time", "--seconds", "60"}, 7));
}

void ParamsEndToEndTest::cleanup() {
    sim_.stop();
}

void ParamsEndToEndTest::theEditorReadsAllCircuitsAndAPageWriteReachesTheRegulator() {
    TestPlatform platform;
    // The waits below are real ones made with QTest::qWait against a separate process, so the
    // platform runs on real time as well.
    platform.realTime = true;
    rk50gui::Application app(platform, std::make_unique<rk50::PosixSerialBackend>());
    rk50gui::Tmenu_mod& m = app.menu_mod();
    std::uint32_t written = 0;
    bool readBack = false;
    int variant = -1;
    int circuitsRead = 0;
    // The script runs while the editor is shown as a dialog. It stores its findings in the
    // captured locals and returns Rejected to close the editor, and the checks after trigger read
    // those locals.
    platform.onDialog("menu_mod", [&](QDialog&) {
        // The opening sequence runs from the editor's own timer.
        for (int i = 0; i < 250 && m.opening(); ++i)
            QTest::qWait(20);
        variant = m.FirmwareVariant;
        // A circuit counts as read only if both parameter 14 and parameter 45 have a known origin
        // for it, so all four circuits must have delivered both.
        for (int c = 0; c < 4; ++c)
            if (m.origins().known(*rk50::FindParameter(14), c) &&
                m.origins().known(*rk50::FindParameter(45), c))
                ++circuitsRead;
        // The third circuit button selects index 2, which is the index that ReadDword reads back
        // below.
        m.pa_okruh3Click();
        auto* hyst = m.findChild<QLineEdit*>("ed_hyst");
        // Selecting first makes the typed text replace the shown value instead of being added to
        // it.
        hyst->selectAll();
        QTest::keyClicks(hyst, "2.75");
        m.findChild<QPushButton*>("tl_write_rego")->click();
        // Reads parameter 14 of circuit index 2 over the link, not through the editor, as raw
        // bits. FloatFromBits turns them back into 2.75 only if the page write reached the
        // regulator.
        readBack = rk50::ReadDword(app.link(), 14, 2, written);
        return int(QDialog::Rejected);
    });
    // Triggering the menu action opens the editor, so the script above runs inside this call.
    app.Vexa_04().mn_parametry->trigger();
    QCOMPARE(platform.dialogsShown, QStringList{"menu_mod"});
    // Any message box fails the test, and all box texts joined by '|' become the failure text.
    QVERIFY2(platform.boxes.empty(), qPrintable(platform.boxTexts().join('|')));
    QCOMPARE(variant, 3);
    QCOMPARE(circuitsRead, 4);
    QVERIFY(readBack);
    QCOMPARE(rk50::FloatFromBits(written), 2.75f);
}

void ParamsEndToEndTest::aRampProgramWrittenFromThePageRunsInTheRegulator() {
    TestPlatform platform;
    platform.realTime = true;
    rk50gui::Application app(platform, std::make_unique<rk50::PosixSerialBackend>());
    rk50gui::Tmenu_mod& m = app.menu_mod();
    float before = 0, after = 0;
    bool measured = false;
    std::uint16_t storedTime = 0;
    platform.onDialog("menu_mod", [&](QDialog&) {
        for (int i = 0; i < 250 && m.opening(); ++i)
            QTest::qWait(20);
        auto* profile = m.findChild<QComboBox*>("cb_prubeh");
        profile->setCurrentIndex(1);
        // Emitting activated by hand stands in for a user's pick, because setCurrentIndex alone
        // does not emit it.
        emit profile->activated(1); // RAMP: sent and its table read
        auto type = [&m](const char* name, const char* text) {
            auto* edit = m.findChild<QLineEdit*>(name);
            edit->selectAll();
            QTest::keyClicks(edit, text);
        };
        // Up to 400 in one minute, then the end of the program.
        type("ed_tep", "400");
        type("ed_cas", "1");
        // Each press of tl_doTabulky stores the typed temperature and time as a row. The second
        // row, with time 0, is the one the comment above calls the end of the program.
        m.findChild<QPushButton*>("tl_doTabulky")->click();
        type("ed_cas", "0");
        m.findChild<QPushButton*>("tl_doTabulky")->click();
        m.findChild<QPushButton*>("tl_write_comp")->click();
        // The setpoint of circuit 0 is taken from the link's snapshot before and after a wait of
        // just over two seconds, so a running ramp has to raise it by more than 1.
        measured = rk50::ReadMeasurements(app.link());
        before = app.link().snapshot[0].setpoint;
        QTest::qWait(2100);
        measured = measured && rk50::ReadMeasurements(app.link());
        after = app.link().snapshot[0].setpoint;
        // The stored time is read back straight from the regulator and must be 0, the value typed
        // last.
        rk50::ReadIndexedWord(app.link(), 28, 0, 1, 0, storedTime);
        return int(QDialog::Rejected);
    });
    app.Vexa_04().mn_parametry->trigger();
    QCOMPARE(platform.dialogsShown, QStringList{"menu_mod"});
    QVERIFY2(platform.boxes.empty(), qPrintable(platform.boxTexts().join('|')));
    QVERIFY(measured);
    QCOMPARE(storedTime, std::uint16_t(0));
    QVERIFY2(after > before + 1.0f, qPrintable(QString("%1 -> %2").arg(before).arg(after)));
}

QTEST_MAIN(ParamsEndToEndTest)
#include "tst_params_e2e.moc"
