// What the parameter editor shows while it talks to the regulator: only the chosen circuit's
// values during a read, what the regulator kept after a refused write, a word for a write that
// went through, its device found again after it was away, and its designed size on screen.
#include "editor_rig.h"

#include "buslink/services.h"
#include "platform/qt_platform.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <map>
#include <set>

using namespace rk50test;
using rk50gui::Tmenu_mod;
using vexa04::VarType;

namespace {

// Calls `onRequest` as each request reaches the regulator, before it answers.
class WatchingPeer final : public rk50::BusPeer {
public:
    WatchingPeer(rk50::BusPeer& inner, std::function<void()> onRequest)
        : inner_(inner), onRequest_(std::move(onRequest)) {}
    void receive(const std::uint8_t* data, std::size_t n, std::int64_t atUs, std::int32_t baud,
                 std::vector<rk50::TimedByte>& reply) override {
        onRequest_();
        inner_.receive(data, n, atUs, baud, reply);
    }

private:
    rk50::BusPeer& inner_;
    std::function<void()> onRequest_;
};

// The controls that showed another circuit's values in the walkthrough, as the page shows them.
std::map<QString, QString> Shown(EditorRig& e) {
    QStringList table;
    auto* grid = e.c<QTableWidget>("Grid");
    for (int row = 1; row <= 5; ++row)
        for (int column = 1; column <= 2; ++column)
            table << (grid->item(row, column) ? grid->item(row, column)->text() : QString());
    return {{"ed_hyst", e.edit("ed_hyst")->text()},
            {"ed_pb", e.edit("ed_pb")->text()},
            {"cb_rego", e.list("cb_rego")->currentText()},
            {"ed_tep", e.edit("ed_tep")->text()},
            {"Grid", table.join(QLatin1Char('|'))}};
}

// With RK50_SHOTS naming a folder, a picture of the window for the documentation.
void Picture(QWidget& window, const char* name) {
    const QString folder = qEnvironmentVariable("RK50_SHOTS");
    if (!folder.isEmpty())
        window.grab().save(QDir(folder).filePath(QString::fromLatin1(name)));
}

} // namespace

class EditorScreensTest : public QObject {
    Q_OBJECT
private slots:
    void thePagesShowOnlyTheChosenCircuitWhileTheRegulatorIsRead_data();
    void thePagesShowOnlyTheChosenCircuitWhileTheRegulatorIsRead();
    void aRefusedWriteNamesTheValueAndShowsWhatTheRegulatorKept();
    void aWriteThatWentThroughSaysSoInTheStatusLineWithoutABox();
    void theEditorFindsItsDeviceAgainOnceItIsBack();
    void centringTheEditorKeepsItsDesignedSize();
};

void EditorScreensTest::thePagesShowOnlyTheChosenCircuitWhileTheRegulatorIsRead_data() {
    QTest::addColumn<bool>("afterFileWrite");
    QTest::newRow("opening") << false;
    QTest::newRow("after a parameter-set write") << true;
}

void EditorScreensTest::thePagesShowOnlyTheChosenCircuitWhileTheRegulatorIsRead() {
    QFETCH(bool, afterFileWrite);
    EditorRig e(3);
    // Every circuit has values of its own: another circuit's on the page is seen at once.
    for (std::uint8_t c = 0; c < 4; ++c) {
        e.set(VarType::Dword, 14, c, rk50::BitsFromFloat(1.5f + c));
        e.set(VarType::Dword, 18, c, rk50::BitsFromFloat(8.0f + c));
        e.set(VarType::Byte, 12, c, c);
        for (std::uint8_t program = 0; program < 5; ++program)
            e.set(VarType::IndexedDword, 3, c, rk50::BitsFromFloat(10.0f * (c + 1) + program), 0,
                  program);
    }
    e.m->pa_okruh3Click();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("kotel.txt"));
    if (afterFileWrite) {
        e.open();
        e.rig.platform.saveAnswers.push_back(file);
        e.rig.platform.answers.push_back(MsgAnswer::No); // no passwords
        e.m->mn_ulozit->trigger();
        QVERIFY(QFile::exists(file));
        e.rig.platform.clearBoxes();
    }

    // What the pages show when the first request goes out, before anything is read.
    std::map<QString, QString> before;
    std::map<QString, std::set<QString>> seen;
    int requests = 0;
    auto watch = std::make_shared<WatchingPeer>(*e.line, [&] {
        if (++requests == 1)
            before = Shown(e);
        if (requests == 150 && !afterFileWrite)
            Picture(*e.m, "editor-opening-read.png");
        for (const auto& [name, text] : Shown(e))
            seen[name].insert(text);
    });
    e.rig.attachPeer(e.rig.device, watch);
    if (afterFileWrite) {
        e.rig.platform.openAnswers.push_back(file);
        e.rig.platform.answers.push_back(MsgAnswer::Yes);
        e.m->mn_nahrat->trigger();
    } else {
        e.open();
    }
    QVERIFY(requests > 100);
    QCOMPARE(e.m->currentCircuit, 2);
    const std::map<QString, QString> after = Shown(e);
    QCOMPARE(after.at("ed_hyst"), QStringLiteral("3.5"));
    QCOMPARE(after.at("cb_rego"), QStringLiteral("PRO3"));
    // While it read, each control showed circuit 3's earlier reading, nothing, or its new one.
    for (const auto& [name, texts] : seen)
        for (const QString& text : texts)
            QVERIFY2(text == before.at(name) || text == after.at(name) || text.isEmpty(),
                     qPrintable(name + QStringLiteral(": ") + text));
}

void EditorScreensTest::aRefusedWriteNamesTheValueAndShowsWhatTheRegulatorKept() {
    EditorRig e(3);
    e.set(VarType::Byte, 40, 0, 6);
    e.open();
    e.sent();
    e.m->PageControl1->setCurrentWidget(e.m->tab_term);
    e.type("ed_term_ho1", "25");
    e.type("ed_term_min1", "30");
    e.click("tl_write_term");
    QCOMPARE(e.boxes(), QStringList{kWriteError +
                                    QStringLiteral("\nRegulátor odmítl: HOD1 = 25 (ponechal 6)")});
    // The refused value was read back after the writes; the page shows what the regulator holds.
    const QStringList sent = e.accesses();
    QCOMPARE(sent.constLast(), QStringLiteral("read 40/0"));
    QCOMPARE(sent.count(QStringLiteral("write 40/0")), 1);
    QCOMPARE(e.edit("ed_term_ho1")->text(), QStringLiteral("6"));
    QCOMPARE(e.edit("ed_term_min1")->text(), QStringLiteral("30"));
    QCOMPARE(e.get(VarType::Byte, 41, 0), 30u);
    QVERIFY(e.m->lb_status->text().isEmpty());
}

void EditorScreensTest::aWriteThatWentThroughSaysSoInTheStatusLineWithoutABox() {
    EditorRig e(3);
    e.open();
    e.rig.platform.clearBoxes();
    const std::pair<QWidget*, const char*> pages[] = {{e.m->tab_term, "tl_write_term"},
                                                      {e.m->tab_rego, "tl_write_rego"}};
    for (const auto& [page, button] : pages) {
        e.m->PageControl1->setCurrentWidget(page);
        e.click(button);
        QVERIFY(e.rig.platform.boxes.empty());
        const QString status = e.m->lb_status->text();
        QVERIFY2(status.startsWith(QStringLiteral("Zapsáno: ") +
                                   e.m->PageControl1->tabText(e.m->PageControl1->currentIndex()) +
                                   QStringLiteral(", okruh 1 (")),
                 qPrintable(status));
        QVERIFY(e.m->lb_status->isVisible());
    }
    // The next transfer starts with an empty status line; a failed one leaves it so.
    e.station->faults().silent = true;
    e.click("tl_write_rego");
    QCOMPARE(e.boxes(), QStringList{kWriteError});
    QVERIFY(e.m->lb_status->text().isEmpty());
}

void EditorScreensTest::theEditorFindsItsDeviceAgainOnceItIsBack() {
    EditorRig e(3);
    e.open();
    e.rig.platform.clearBoxes();
    e.rig.ports->unplug(e.rig.device);
    e.click("tl_read");
    QCOMPARE(e.boxes(), QStringList{kReadError});
    e.rig.ports->plugBack(e.rig.device);
    e.sent();
    // "čtení" of the still open editor, then a page write: both reach the regulator.
    e.m->mn_cteni->trigger();
    QVERIFY(e.boxes().isEmpty());
    QVERIFY(e.accesses().size() > 40);
    e.type("ed_opl", "12.5");
    e.click("tl_write_ala");
    QVERIFY(e.boxes().isEmpty());
    QCOMPARE(rk50::FloatFromBits(e.get(VarType::Dword, 4, 0)), 12.5f);
}

void EditorScreensTest::centringTheEditorKeepsItsDesignedSize() {
    EditorRig e(3);
    const QSize designed = e.m->size();
    QCOMPARE(designed.width(), 673);
    rk50gui::CentreOnScreen(*e.m);
    QCOMPARE(e.m->size(), designed);
    const QRect screen = e.m->screen()->availableGeometry();
    QVERIFY(screen.contains(e.m->geometry()));
    QVERIFY(qAbs(e.m->geometry().center().x() - screen.center().x()) <= 1);
    // The buttons keep their room below the pages.
    QVERIFY(e.m->tl_exit->geometry().bottom() < e.m->height() - 20);
}

QTEST_MAIN(EditorScreensTest)
#include "tst_editor_screens.moc"
