// End to end through a pseudo-terminal: the parameter editor opened from the main window
// against the simulator program reads all four circuits, and a page write changes the
// simulated regulator's variable.
#include "pty_simulator.h"
#include "test_platform.h"

#include "app/application.h"
#include "buslink/posix_backend.h"
#include "buslink/services.h"
#include "core/parameter_table.h"
#include "params/unitmenu.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace rk50test;

class ParamsEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void theEditorReadsAllCircuitsAndAPageWriteReachesTheRegulator();

private:
    PtySimulator sim_;
};

void ParamsEndToEndTest::init() {
    QVERIFY(sim_.start({"--station", "7", "--no-wire-time", "--seconds", "60"}, 7));
}

void ParamsEndToEndTest::cleanup() {
    sim_.stop();
}

void ParamsEndToEndTest::theEditorReadsAllCircuitsAndAPageWriteReachesTheRegulator() {
    TestPlatform platform;
    platform.realTime = true;
    rk50gui::Application app(platform, std::make_unique<rk50::PosixSerialBackend>());
    rk50gui::Tmenu_mod& m = app.menu_mod();
    std::uint32_t written = 0;
    bool readBack = false;
    int variant = -1;
    int circuitsRead = 0;
    platform.onDialog("menu_mod", [&](QDialog&) {
        // The opening sequence runs from the editor's own timer.
        for (int i = 0; i < 250 && m.Timer1->isActive(); ++i)
            QTest::qWait(20);
        variant = m.FirmwareVariant;
        for (int c = 0; c < 4; ++c)
            if (m.origins().known(*rk50::FindParameter(14), c) &&
                m.origins().known(*rk50::FindParameter(45), c))
                ++circuitsRead;
        m.pa_okruh3Click();
        auto* hyst = m.findChild<QLineEdit*>("ed_hyst");
        hyst->selectAll();
        QTest::keyClicks(hyst, "2.75");
        m.findChild<QPushButton*>("tl_write_rego")->click();
        readBack = rk50::ReadDword(app.link(), 14, 2, written);
        return int(QDialog::Rejected);
    });
    app.Vexa_04().mn_parametry->trigger();
    QCOMPARE(platform.dialogsShown, QStringList{"menu_mod"});
    QVERIFY2(platform.boxes.empty(), qPrintable(platform.boxTexts().join('|')));
    QCOMPARE(variant, 3);
    QCOMPARE(circuitsRead, 4);
    QVERIFY(readBack);
    QCOMPARE(rk50::FloatFromBits(written), 2.75f);
}

QTEST_MAIN(ParamsEndToEndTest)
#include "tst_params_e2e.moc"
