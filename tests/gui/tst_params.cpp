// The parameter editor: the opening sequence telegram by telegram, circuits, layout per
// firmware variant, the REGO colouring, page reads and writes with their checks and messages,
// and that nothing it writes is a default or another regulator's value.
#include "editor_rig.h"

#include "buslink/services.h"
#include "params/parameter_editor.h"
#include "regulator/parameter_table.h"
#include "traffic/traffic_window.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

using namespace rk50test;
using rk50gui::Tmenu_mod;
using vexa04::VarType;

namespace {

// What the editor reads for one circuit (variable/index), as the regulator sees it.
QStringList CircuitReads(int circuit, int variant) {
    // Builds the exact, ordered list of accesses the editor makes for one circuit, so the order
    // matters as much as the content. Counting its entries gives 24 for variant 0, 25 for variant
    // 1, 40 for variant 2 and 43 for variant 3.
    const QString c = QString::number(circuit);
    // Variables 6 to 23 come first and 4 and 5 come last. The expected list must keep this order,
    // because the tests compare it with QCOMPARE, which is order-sensitive.
    QStringList vars = {"6",  "7",  "8",  "9",  "10", "11", "12", "13", "14", "15",
                        "16", "17", "18", "19", "20", "21", "22", "23", "4",  "5"};
    QStringList l;
    for (const QString& v : vars)
        l << "read " + v + "/" + c;
    // The four reads of variable 24 use the fixed indices 1, 2, 0, 3, not the circuit number. They
    // are therefore repeated unchanged in every circuit's block.
    l << "read 24/1"
      << "read 24/2"
      << "read 24/0"
      << "read 24/3";
    // Variants 2 and 3 add the circuit-indexed reads 33 to 35 and the six reads 40 to 45. Only
    // variant 3 adds 37 to 39, in descending order and placed before the six.
    if (variant > 1) {
        l << "read 33/" + c << "read 34/" + c << "read 35/" + c;
        if (variant == 3)
            l << "read 39/" + c << "read 38/" + c << "read 37/" + c;
        for (const char* v : {"41", "40", "42", "44", "43", "45"})
            l << QString("read %1/").arg(v) + c;
    }
    // COMP: the profile selection and the simulator's SETP table, or the plain setpoint; an
    // unidentified regulator is not asked.
    if (variant > 1) {
        l << "read 25/" + c << "read 26/" + c;
        // The profile selection is read as five accesses of the form 3/circuit/0/n, with n running
        // from 0 to 4.
        for (int n = 0; n < 5; ++n)
            l << QString("read 3/%1/0/%2").arg(c).arg(n);
    } else if (variant == 1) {
        // Variant 1 asks for the single setpoint 3/circuit. Variant 0 adds no COMP read at all.
        l << "read 3/" + c;
    }
    return l;
}

// Paints of one control.
class PaintCount : public QObject {
public:
    // Watches the given widget through an event filter. The widget must stay alive as long as the
    // count is read.
    explicit PaintCount(QWidget& w) { w.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        // Only paint events are counted. The filter returns false, so every event, paints
        // included, still reaches the widget.
        count += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
    int count = 0;
};

// A regulator that answers every request 150 ms late, noting how often the editor's tabs had
// been painted when the first request came.
class SlowPeer final : public rk50::BusPeer {
public:
    SlowPeer(rk50::BusPeer& inner, const PaintCount& tabs) : inner_(inner), tabs_(tabs) {}
    void receive(const std::uint8_t* data, std::size_t n, std::int64_t atUs, std::int32_t baud,
                 std::vector<rk50::TimedByte>& reply) override {
        // The post-increment makes the comparison true only on the very first call. The tab paint
        // count is therefore sampled once, before any answer is produced.
        if (requests++ == 0)
            tabPaintsAtFirstRequest = tabs_.count;
        std::vector<rk50::TimedByte> answer;
        // The inner peer writes into a local vector, so only its own bytes are shifted. Bytes
        // already in the caller's reply keep their times.
        inner_.receive(data, n, atUs, baud, answer);
        // Adding 150000 µs delays each answering byte by 150 ms.
        for (rk50::TimedByte& b : answer)
            b.atUs += 150000;
        reply.insert(reply.end(), answer.begin(), answer.end());
    }
    int requests = 0;
    // Stays at -1 if no request ever arrived.
    int tabPaintsAtFirstRequest = -1;

private:
    // Held by reference: both the inner peer and the paint counter must outlive this peer.
    rk50::BusPeer& inner_;
    const PaintCount& tabs_;
};

} // namespace

// Each private slot is a test case run by QtTest. A slot ending in _data supplies the rows for the
// slot of the same name without the suffix.
class ParamsTest : public QObject {
    Q_OBJECT
private slots:
    void theEditorIsPaintedWithItsTabsBeforeItsFirstTelegram_data();
    void theEditorIsPaintedWithItsTabsBeforeItsFirstTelegram();
    void theOpeningSequenceReadsEveryCircuitTheCurrentOneLast_data();
    void theOpeningSequenceReadsEveryCircuitTheCurrentOneLast();
    void theOpeningPausesTenMillisecondsBeforeTheIdentification();
    void anOpeningWithNoAnswerSaysSoOnceAndShowsNothingOfTheLastRegulator();
    void anOpeningWhoseDeviceGoesBeforeItIsIdentifiedSaysSoOnce_data();
    void anOpeningWhoseDeviceGoesBeforeItIsIdentifiedSaysSoOnce();
    void aWriteThatWithholdsValuesNamesThem();
    void theToolsMenuWritesThePageShown();
    void circuitPanelsShowTheImageWithoutBusTraffic();
    void readButtonAndMenuReadOnlyTheCurrentCircuitAndZpetCloses();
    void tabsAndControlsFollowTheFirmwareVariant_data();
    void tabsAndControlsFollowTheFirmwareVariant();
    void reopeningSelectsTheLastPageWhereTheLayoutHasIt();
    void regoFieldsAreColouredByTheChosenControlType_data();
    void regoFieldsAreColouredByTheChosenControlType();
    void regoColouringIsNotRedoneOnACircuitChange();
    void valuesShowByTheDisplayRules();
    void aWriteWithTwoWrongEditsShowsTwoMessagesAndSendsNothing();
    void aWrongRegoEditLeavesTheRestTakenAndSendsNothing();
    void aSuccessfulRegoWriteSendsTwelveTelegramsPacedByFifteenMs();
    void floatEntryFollowsTheRegionalSeparator();
    void pageReadOfASilentRegulatorShowsTheDefaultsAndOneMessage();
    void ostWriteHasTwoPartsByVariant();
    void aNewAddressWhereAStationAnswersIsNotWritten();
    void goAndTermPagesMoveTheirVariablesInTheirOrder();
    void aLostReplyIsNeverWrittenBackAsItsDefault();
    void anotherRegulatorsValuesAreNeverWrittenAfterAFailedOpening();
    void valuesTheRegulatorCannotHoldAreRefused_data();
    void valuesTheRegulatorCannotHoldAreRefused();
    void aListWithoutSelectionKeepsTheReportedValue();
};

void ParamsTest::theOpeningSequenceReadsEveryCircuitTheCurrentOneLast_data() {
    QTest::addColumn<int>("variant");
    QTest::addColumn<int>("current");
    for (int v = 0; v <= 3; ++v)
        QTest::newRow(qPrintable(QString("variant %1, circuit 1").arg(v))) << v << 0;
    // The only row where the current circuit is not the first one, so the reordering is visible.
    QTest::newRow("variant 3, circuit 3") << 3 << 2;
}

void ParamsTest::theOpeningSequenceReadsEveryCircuitTheCurrentOneLast() {
    QFETCH(int, variant);
    QFETCH(int, current);
    EditorRig e(variant);
    // Gives variable 14 of each circuit a distinct float, for example 3.25 for circuit 2. The
    // field then shows which circuit's value ended up displayed.
    for (std::uint8_t c = 0; c < 4; ++c)
        e.set(VarType::Dword, 14, c, rk50::BitsFromFloat(1.25f + c));
    e.m->pa_okruhClick(current);
    // Discards the traffic sent so far, so that only the opening's accesses are compared.
    e.sent();
    e.open();

    // Expected: status, identification, the other circuits in ascending order, then the current
    // one. For current 2 that is circuits 0, 1, 3, then 2.
    QStringList expected = {"status", "ident"};
    for (int c = 0; c < 4; ++c)
        if (c != current)
            expected << CircuitReads(c, variant);
    expected << CircuitReads(current, variant);
    QCOMPARE(e.accesses(), expected);
    QCOMPARE(e.m->FirmwareVariant, variant);
    // A regulator not identified is still read; its missing program table counts as a failure.
    QCOMPARE(e.rig.platform.boxTexts(),
             variant == 0 ? (QStringList{kUnknown, kReadError}) : QStringList{});
    QCOMPARE(e.m->currentCircuit, current);
    // Variable 14 of the current circuit shows in ed_hyst, for example 1.25 + 2 = 3.25 in the row
    // with current 2.
    QCOMPARE(e.edit("ed_hyst")->text(), QString::number(1.25 + current));
    // After the opening the progress bar is hidden again and reset to zero.
    QVERIFY(e.m->bar->isHidden());
    QCOMPARE(e.m->bar->value(), 0);
}

void ParamsTest::theOpeningPausesTenMillisecondsBeforeTheIdentification() {
    EditorRig e(3);
    // The line and the sleep hook write into one log, so telegrams and pauses appear interleaved
    // in the order they happened.
    std::vector<std::string> log;
    e.line->log = &log;
    e.rig.platform.onSleep = [&](int ms) { log.push_back("pause " + std::to_string(ms)); };
    e.open();
    // Guards the indexing of the first four entries below.
    QVERIFY(log.size() > 4);
    // The first read is of circuit 1, consistent with circuit 0 being current and read last.
    QCOMPARE(QStringList({QString::fromStdString(log[0]), QString::fromStdString(log[1]),
                          QString::fromStdString(log[2]), QString::fromStdString(log[3])}),
             (QStringList{"status", "pause 10", "ident", "read 6/1"}));
}

void ParamsTest::anOpeningWithNoAnswerSaysSoOnceAndShowsNothingOfTheLastRegulator() {
    EditorRig e(2);
    // A first, answered opening fills the fields, so that stale values would be detectable after
    // the failed one.
    e.open();
    QVERIFY(!e.edit("ed_hyst")->text().isEmpty());
    e.station->faults().silent = true;
    e.sent();
    e.open();
    // With no answer to the status request, the opening stops there: no identification and no
    // reads follow.
    QCOMPARE(e.sent(), QStringList{"status"});
    QCOMPARE(e.rig.platform.boxTexts(), QStringList{kReadError});
    QCOMPARE(e.rig.platform.boxes.at(0).caption, QStringLiteral("Komunikace"));
    // No value of the last regulator on any page or circuit, nothing to write.
    for (int circuit : {1, 0}) {
        e.m->pa_okruhClick(circuit);
        for (const char* name : {"ed_hyst", "ed_opl", "ed_offs", "ed_adr", "ed_tep"})
            QVERIFY2(e.edit(name)->text().isEmpty(), name);
        for (const char* name : {"cb_rego", "box_typsens", "cb_prubeh"})
            QCOMPARE(e.list(name)->currentIndex(), -1);
    }
    // Every write button of every page is disabled, and so is the write menu entry below.
    for (const char* name : {"tl_write_ala", "tl_write_rego", "tl_write_sens", "tl_write_ost",
                             "tl_write_go", "tl_write_comp", "tl_doTabulky"})
        QVERIFY2(!e.widget(name)->isEnabled(), name);
    QVERIFY(!e.m->mn_zapis->isEnabled());
    // Reading stays possible, so the user can retry once the regulator answers.
    QVERIFY(e.widget("tl_read")->isEnabled());

    // A read that gets through shows the regulator and makes the pages writable.
    e.station->faults().silent = false;
    // A new value, 3.5, proves that the field afterwards shows this read's result and not the
    // first opening's.
    e.set(VarType::Dword, 14, 0, rk50::BitsFromFloat(3.5f));
    e.rig.platform.clearBoxes();
    e.click("tl_read");
    QCOMPARE(e.edit("ed_hyst")->text(), QStringLiteral("3.5"));
    QVERIFY(e.widget("tl_write_rego")->isEnabled());
    QVERIFY(e.m->mn_zapis->isEnabled());
    // A read that succeeds raises no message.
    QVERIFY(e.rig.platform.boxes.empty());
}

void ParamsTest::anOpeningWhoseDeviceGoesBeforeItIsIdentifiedSaysSoOnce_data() {
    QTest::addColumn<bool>("afterStatus");
    QTest::newRow("at the status request") << false;
    QTest::newRow("at the identification") << true;
}

void ParamsTest::anOpeningWhoseDeviceGoesBeforeItIsIdentifiedSaysSoOnce() {
    QFETCH(bool, afterStatus);
    EditorRig e(3);
    e.open();
    QVERIFY(!e.edit("ed_hyst")->text().isEmpty());
    e.sent();
    // Clears earlier messages, so that only the messages of the reopening are compared.
    e.boxes();
    if (afterStatus) // in the pause between the status request and the identification
        e.rig.platform.afterSleep = [&] { e.rig.ports->unplug(e.rig.device); };
    else
        e.rig.ports->unplug(e.rig.device);
    e.open();
    // Cleared because the hook captures the rig by reference and would otherwise unplug again at
    // every later pause.
    e.rig.platform.afterSleep = nullptr;
    // Unplugged beforehand, nothing goes out. Unplugged in the pause, only the status request was
    // sent.
    QCOMPARE(e.sent(), afterStatus ? QStringList{"status"} : QStringList{});
    // Not an unknown device, not a read error after it: the device is gone.
    QCOMPARE(e.boxes(), QStringList{QStringLiteral("Chyba při čtení: přístroj odpojen")});
    QVERIFY(e.edit("ed_hyst")->text().isEmpty());
    QVERIFY(!e.widget("tl_write_rego")->isEnabled());
}

void ParamsTest::aWriteThatWithholdsValuesNamesThem() {
    EditorRig e;
    // Dropping the reply to read 4/0 during the opening leaves OPL_ of circuit 0 without a
    // reported value.
    e.line->lost = {"read 4/0"};
    e.open();
    e.rig.platform.clearBoxes();
    e.line->lost.clear();
    e.sent();
    e.click("tl_write_ala");
    // Of the ALA page's two variables, only variable 5 is written. The unreported variable 4 is
    // held back.
    QCOMPARE(e.accesses(), QStringList{"write 5/0"});
    // The warning names the withheld field by its mnemonic.
    QCOMPARE(e.rig.platform.boxTexts(), QStringList{kWithheld + "OPL_"});
    QCOMPARE(e.rig.platform.boxes.at(0).icon, MsgIcon::Warning);
    // Withheld and a dead line: one message says both.
    e.rig.platform.clearBoxes();
    // On a silent line the write error and the withheld note share one box. The box takes the
    // error icon.
    e.station->faults().silent = true;
    e.click("tl_write_ala");
    QCOMPARE(e.rig.platform.boxTexts(), QStringList{kWriteError + "\n" + kWithheld + "OPL_"});
    QCOMPARE(e.rig.platform.boxes.at(0).icon, MsgIcon::Error);
}

void ParamsTest::theToolsMenuWritesThePageShown() {
    EditorRig e;
    e.open();
    e.sent();
    e.m->PageControl1->setCurrentWidget(e.m->tab_ala);
    e.type("ed_opl", "12.5");
    e.m->mn_zapis->trigger();
    // The ALA page sends its two variables, 4 and 5, for circuit 0.
    QCOMPARE(e.accesses(), (QStringList{"write 4/0", "write 5/0"}));
    e.m->PageControl1->setCurrentWidget(e.m->tab_sens);
    e.m->mn_zapis->trigger();
    // The SENS page, written through the same menu entry, sends six telegrams.
    QCOMPARE(e.accesses().size(), 6);
    QVERIFY(e.rig.platform.boxes.empty());
}

void ParamsTest::circuitPanelsShowTheImageWithoutBusTraffic() {
    EditorRig e;
    for (std::uint8_t c = 0; c < 4; ++c)
        e.set(VarType::Dword, 4, c, rk50::BitsFromFloat(10.0f * (c + 1)));
    e.open();
    e.sent();
    for (int panel = 3; panel >= 0; --panel) {
        // A real mouse click exercises the panel's event path rather than calling the click
        // handler directly.
        QTest::mouseClick(e.m->pa_okruh[static_cast<std::size_t>(panel)], Qt::LeftButton);
        QCOMPARE(e.m->currentCircuit, panel);
        QCOMPARE(e.edit("ed_opl")->text(), QString::number(10 * (panel + 1)));
        // Exactly one panel, the selected one, is drawn sunken; the other three are raised.
        for (int p = 0; p < 4; ++p)
            QCOMPARE(e.m->pa_okruh[static_cast<std::size_t>(p)]->frameShadow(),
                     p == panel ? QFrame::Sunken : QFrame::Raised);
    }
    // Switching circuits shows only what the opening already read: no telegram goes out.
    QVERIFY(e.sent().isEmpty());
}

void ParamsTest::readButtonAndMenuReadOnlyTheCurrentCircuitAndZpetCloses() {
    EditorRig e(2);
    e.open();
    // Selects circuit index 3, matching the reads expected below.
    e.m->pa_okruh4Click();
    e.sent();
    e.m->tl_read->click();
    // The read button re-reads only the current circuit. Its block is the same one the opening
    // uses for that circuit.
    QCOMPARE(e.accesses(), CircuitReads(3, 2));
    e.m->mn_cteni->trigger();
    QCOMPARE(e.accesses(), CircuitReads(3, 2));
    QVERIFY(e.rig.platform.boxes.empty());
    // The first pass uses the exit button (null action), the second the menu entry. Both must hide
    // the dialog with Rejected.
    for (QAction* close : {static_cast<QAction*>(nullptr), e.m->mn_konec}) {
        // Reopened on each pass, because the previous pass closed the dialog.
        e.open();
        if (close)
            close->trigger();
        else
            e.m->tl_exit->click();
        QVERIFY(!e.m->isVisible());
        QCOMPARE(e.m->result(), int(QDialog::Rejected));
    }
}

void ParamsTest::tabsAndControlsFollowTheFirmwareVariant_data() {
    QTest::addColumn<int>("variant");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<bool>("standby");
    QTest::addColumn<bool>("startEdits");
    const QStringList five = {"COMP", "ALA_", "REGO", "SENS", "OST_"};
    // Variants 0 and 1 show five pages. Variant 2 adds _GO_, and variant 3 adds _GO_ and TERM.
    QTest::newRow("not identified") << 0 << five << false << true;
    QTest::newRow("variant 1") << 1 << five << false << true;
    // Variant 2 is the only row that shows the standby controls yet hides the start edits of the
    // GO page.
    QTest::newRow("variant 2") << 2 << (five + QStringList{"_GO_"}) << true << false;
    QTest::newRow("variant 3") << 3 << (five + QStringList{"_GO_", "TERM"}) << true << true;
}

void ParamsTest::tabsAndControlsFollowTheFirmwareVariant() {
    QFETCH(int, variant);
    QFETCH(QStringList, tabs);
    QFETCH(bool, standby);
    QFETCH(bool, startEdits);
    EditorRig e(variant);
    // Before any opening all seven pages are present. The variant only trims them at opening.
    QCOMPARE(e.visibleTabs().size(), 7); // before the first opening all seven are there
    e.open();
    QCOMPARE(e.visibleTabs(), tabs);
    // isVisibleTo is taken relative to the page, so the checks hold whichever page is currently
    // shown.
    for (const char* name : {"box_sby", "box_hold", "Label13", "Label14", "Label53", "Label54"})
        QCOMPARE(e.c<QWidget>(name)->isVisibleTo(e.m->tab_ost), standby);
    for (const char* name : {"box_filt", "ed_hes1", "ed_hes2", "ed_adr", "Label15", "Label58"})
        QVERIFY(e.c<QWidget>(name)->isVisibleTo(e.m->tab_ost));
    for (const char* name : {"ed_go_den", "ed_go_hod", "ed_go_min"})
        QCOMPARE(e.c<QWidget>(name)->isVisibleTo(e.m->tab_go), startEdits);
    for (const char* name : {"Label22", "Label23", "Label24", "Label60", "Label61", "Label62"})
        QVERIFY(e.c<QWidget>(name)->isVisibleTo(e.m->tab_go));
    QCOMPARE(e.edit("ed_hes1")->echoMode(), QLineEdit::Password);
    QCOMPARE(e.edit("ed_hes2")->echoMode(), QLineEdit::Password);
    QVERIFY(e.m->PageControl1->tabBar()->font().bold());
    // Each field's two labels sit on its page and say what the table says.
    for (const rk50::ParameterInfo& p : rk50::ParameterTable()) {
        QWidget* field = e.c<QWidget>(p.control.data());
        auto* mnemonic = e.c<QLabel>(p.mnemonicLabel.data());
        auto* caption = e.c<QLabel>(p.captionLabel.data());
        // The null check comes before any dereference and names the missing control when it fails.
        QVERIFY2(field && mnemonic && caption, p.control.data());
        QCOMPARE(mnemonic->parentWidget(), field->parentWidget());
        QCOMPARE(caption->parentWidget(), field->parentWidget());
        // Converted with the explicit length given by the table entry.
        QCOMPARE(mnemonic->text(), QString::fromUtf8(p.mnemonic.data(), p.mnemonic.size()));
        QCOMPARE(caption->text(), QString::fromUtf8(p.caption.data(), p.caption.size()));
        QVERIFY(mnemonic->font().bold());
        QVERIFY(!caption->font().bold());
    }
}

void ParamsTest::reopeningSelectsTheLastPageWhereTheLayoutHasIt() {
    EditorRig e;
    e.open();
    // On the first opening the COMP page is selected.
    QCOMPARE(e.m->PageControl1->currentWidget(), e.m->tab_comp);
    const QStringList layout = {"COMP", "ALA_", "REGO", "SENS", "OST_", "_GO_", "TERM"};
    // The walkthrough's order of pages open at closing: each reopening selects it, none moves.
    for (QWidget* page : {e.m->tab_ala, e.m->tab_rego, e.m->tab_term}) {
        e.m->PageControl1->setCurrentWidget(page);
        e.open();
        QCOMPARE(e.m->PageControl1->currentWidget(), page);
        QCOMPARE(e.visibleTabs(), layout);
        QCOMPARE(e.m->PageControl1->tabBar()->tabText(0), QStringLiteral("COMP"));
    }
}

void ParamsTest::regoFieldsAreColouredByTheChosenControlType_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("used");
    // Each row lists the control type's index in cb_rego and the fields that type uses.
    QTest::newRow("ONOF") << 0 << QStringList{"ed_at", "ed_hyst", "cb_cohe"};
    QTest::newRow("PROI") << 1 << QStringList{"ed_pasmo", "ed_pw", "ed_per_proi"};
    QTest::newRow("PRO3") << 2 << QStringList{"ed_pasmo", "ed_pw", "ed_dser", "ed_at"};
    QTest::newRow("PIDI") << 3 << QStringList{"ed_pb", "ed_int", "ed_der", "ed_tpid"};
    QTest::newRow("PID3") << 4 << QStringList{"ed_pb", "ed_int", "ed_der", "ed_dser", "ed_tpid"};
}

void ParamsTest::regoFieldsAreColouredByTheChosenControlType() {
    QFETCH(int, type);
    QFETCH(QStringList, used);
    EditorRig e;
    e.open();
    e.sent();
    // Choosing a type recolours the fields at once, without a write.
    Pick(e.list("cb_rego"), type);
    for (const char* name : {"ed_at", "ed_hyst", "cb_cohe", "ed_pasmo", "ed_pw", "ed_per_proi",
                             "ed_dser", "ed_pb", "ed_int", "ed_der", "ed_tpid"}) {
        QWidget* w = e.c<QWidget>(name);
        // Fields the type uses get the used colour as their Base palette colour; all the others
        // get the unused colour.
        QCOMPARE(w->palette().color(QPalette::Base), used.contains(name)
                                                         ? Tmenu_mod::UsedFieldColour()
                                                         : Tmenu_mod::UnusedFieldColour());
        // Colouring does not disable anything: unused fields stay editable.
        QVERIFY(w->isEnabled());
    }
    // Recolouring causes no bus traffic.
    QVERIFY(e.sent().isEmpty());
}

void ParamsTest::regoColouringIsNotRedoneOnACircuitChange() {
    EditorRig e;
    // Variable 12 holds the control type: 0 (ONOF) for circuit 0 and 3 (PIDI) for circuit 1.
    e.set(VarType::Byte, 12, 0, 0); // ONOF
    e.set(VarType::Byte, 12, 1, 3); // PIDI
    e.open();
    QCOMPARE(e.list("cb_rego")->currentText(), QStringLiteral("ONOF"));
    QCOMPARE(e.edit("ed_hyst")->palette().color(QPalette::Base), Tmenu_mod::UsedFieldColour());
    // Selects circuit index 1, whose type is PIDI.
    e.m->pa_okruh2Click();
    QCOMPARE(e.list("cb_rego")->currentText(), QStringLiteral("PIDI"));
    // The list follows the circuit, but the colours stay as set for ONOF: ed_hyst still used,
    // ed_pb still unused.
    QCOMPARE(e.edit("ed_hyst")->palette().color(QPalette::Base), Tmenu_mod::UsedFieldColour());
    QCOMPARE(e.edit("ed_pb")->palette().color(QPalette::Base), Tmenu_mod::UnusedFieldColour());
}

void ParamsTest::valuesShowByTheDisplayRules() {
    EditorRig e;
    e.set(VarType::Dword, 4, 0, rk50::BitsFromFloat(0.1f));
    e.set(VarType::Dword, 5, 0, rk50::BitsFromFloat(20.0f));
    // As a 16-bit word, 0xFFFB is 65531. Read as signed it is 65531 - 65536 = -5.
    e.set(VarType::Word, 24, 1, 0xFFFB);
    e.open();
    // The float 0.1 is shown to 15 significant digits of its exact value, which is not 0.1.
    QCOMPARE(e.edit("ed_opl")->text(), QStringLiteral("0.100000001490116"));
    // Whole values show without a fraction or trailing zeros.
    QCOMPARE(e.edit("ed_oph")->text(), QStringLiteral("20"));
    QCOMPARE(e.edit("ed_hes1")->text(), QStringLiteral("-5"));
    e.rig.platform.separator = QLatin1Char(',');
    // The image is changed directly and redisplayed, with no bus access. The day byte 200 reads as
    // the signed value 200 - 256 = -56.
    e.m->image().go[0].day = static_cast<std::int8_t>(200);
    e.m->image().ala[0].alarmHigh = 1.5f;
    e.m->image().ala[0].alarmLow = std::numeric_limits<float>::quiet_NaN();
    e.m->image().sens[0].decimalPoint = 9;
    // Redisplay now uses the comma separator, so 1.5 shows as 1,5 and NaN shows as its own text.
    e.m->ShowParameters();
    QCOMPARE(e.edit("ed_go_den")->text(), QStringLiteral("-56"));
    QCOMPARE(e.edit("ed_oph")->text(), QStringLiteral("1,5"));
    QCOMPARE(e.edit("ed_opl")->text(), QStringLiteral("NaN"));
    // A decimal-point entry of 9 matches no list item, so the list shows no selection.
    QCOMPARE(e.list("box_dp")->currentIndex(), -1);
}

void ParamsTest::aWriteWithTwoWrongEditsShowsTwoMessagesAndSendsNothing() {
    EditorRig e;
    e.open();
    e.sent();
    e.type("ed_opl", "abc");
    // With the default separator, a point, the comma makes this entry invalid as well.
    e.type("ed_oph", "1,5");
    QLineEdit* focusAtFirstBox = nullptr;
    e.rig.platform.onBox = [&](const TestPlatform::Box&) {
        if (!focusAtFirstBox)
            focusAtFirstBox = qobject_cast<QLineEdit*>(e.m->focusWidget());
    };
    e.click("tl_write_ala");
    // One message per invalid field, then one write error. The write error is a Communication box
    // with an error icon and no owner.
    QCOMPARE(e.rig.platform.boxTexts(), (QStringList{kFloatMessage, kFloatMessage, kWriteError}));
    QCOMPARE(e.rig.platform.boxes[0].caption, QStringLiteral("CHYBA"));
    QCOMPARE(e.rig.platform.boxes[0].icon, MsgIcon::Warning);
    QCOMPARE(e.rig.platform.boxes[2].caption, QStringLiteral("Komunikace"));
    QCOMPARE(e.rig.platform.boxes[2].icon, MsgIcon::Error);
    QVERIFY(!e.rig.platform.boxes[2].hasOwner);
    // Each invalid field is reset to 0.
    QCOMPARE(e.edit("ed_opl")->text(), QStringLiteral("0"));
    QCOMPARE(e.edit("ed_oph")->text(), QStringLiteral("0"));
    // Focus is left on the last invalid field checked.
    QCOMPARE(e.m->focusWidget(), e.edit("ed_oph"));
    QVERIFY(e.sent().isEmpty());
    QVERIFY(e.m->bar->isHidden());
}

void ParamsTest::aWrongRegoEditLeavesTheRestTakenAndSendsNothing() {
    EditorRig e;
    e.open();
    e.sent();
    // Type 2 (PRO3) is chosen, and the valid power shift is entered next to an invalid hysteresis.
    Pick(e.list("cb_rego"), 2);
    e.type("ed_hyst", "abc");
    e.type("ed_pw", "3.5");
    e.click("tl_write_rego");
    QCOMPARE(e.rig.platform.boxTexts(), (QStringList{kFloatMessage, kWriteError}));
    QCOMPARE(e.edit("ed_hyst")->text(), QStringLiteral("0"));
    QCOMPARE(e.m->focusWidget(), e.edit("ed_hyst"));
    QVERIFY(e.sent().isEmpty());
    // The invalid hysteresis is stored as 0. The type and the power shift are taken into the image
    // even though nothing was sent.
    QCOMPARE(e.m->image().rego[0].hysteresis, 0.0f);
    QCOMPARE(e.m->image().rego[0].controlType, std::int8_t(2));
    QCOMPARE(e.m->image().rego[0].powerShift, 3.5f);
}

void ParamsTest::aSuccessfulRegoWriteSendsTwelveTelegramsPacedByFifteenMs() {
    EditorRig e;
    e.open();
    // Selects circuit index 3, so every write carries index 3.
    e.m->pa_okruh4Click();
    e.sent();
    e.type("ed_dser", "-5");
    e.type("ed_der", "2.5");
    const std::int64_t t0 = e.rig.platform.clock.nowUs();
    e.click("tl_write_rego");
    QVERIFY(e.rig.platform.boxes.empty());
    QStringList expected;
    // The REGO page writes variables 12 to 23 in ascending order: twelve telegrams.
    for (int v = 12; v <= 23; ++v)
        expected << QString("write %1/3").arg(v);
    QCOMPARE(e.accesses(), expected);
    // At least 15 ms passes per telegram: 12 × 15000 µs = 180000 µs.
    QVERIFY(e.rig.platform.clock.nowUs() - t0 >= 12 * 15'000);
    // ed_dser goes to word variable 19 as the 16-bit pattern of -5, 0xFFFB. ed_der goes to dword
    // variable 23 as the float 2.5.
    QCOMPARE(e.get(VarType::Word, 19, 3), 0xFFFBu);
    QCOMPARE(rk50::FloatFromBits(e.get(VarType::Dword, 23, 3)), 2.5f);
}

void ParamsTest::floatEntryFollowsTheRegionalSeparator() {
    EditorRig e;
    e.rig.platform.separator = QLatin1Char(',');
    e.open();
    e.sent();
    e.type("ed_opl", "12,5");
    e.type("ed_oph", "100");
    e.click("tl_write_ala");
    QVERIFY(e.rig.platform.boxes.empty());
    // With the comma separator, 12,5 is accepted. Its float pattern 0x41480000 goes out lowest
    // byte first, as 00 00 48 41. Likewise 100 is 0x42C80000, sent as 00 00 C8 42.
    QCOMPARE(e.sent(), (QStringList{"write 4/0 00004841", "write 5/0 0000C842"}));
    // Once the comma is the separator, a point is refused with the comma message.
    e.type("ed_opl", "12.5");
    e.click("tl_write_ala");
    QCOMPARE(e.rig.platform.boxTexts(), (QStringList{kFloatCommaMessage, kWriteError}));
    QCOMPARE(e.edit("ed_opl")->text(), QStringLiteral("0"));
    QCOMPARE(e.m->focusWidget(), e.edit("ed_opl"));
    QVERIFY(e.sent().isEmpty());
}

void ParamsTest::pageReadOfASilentRegulatorShowsTheDefaultsAndOneMessage() {
    EditorRig e;
    e.open();
    e.station->faults().silent = true;
    e.sent();
    e.click("tl_read_sens");
    // All six requests of the SENS page go out even though none is answered, and only one read
    // error is shown.
    QCOMPARE(e.sent().size(), 6);
    QCOMPARE(e.rig.platform.boxTexts(), QStringList{kReadError});
    // Unanswered fields show their defaults: 0 in the edits and the first entry in the lists.
    for (const char* name : {"ed_offs", "ed_strs", "ed_ends"})
        QCOMPARE(e.edit(name)->text(), QStringLiteral("0"));
    for (const char* name : {"box_typsens", "box_dp", "box_out"})
        QCOMPARE(e.list(name)->currentIndex(), 0);
    QVERIFY(e.m->bar->isHidden());
    e.rig.platform.clearBoxes();
    e.click("tl_read_rego");
    // The REGO page's defaults are not all zero: 60, 10, 1 and 1 for these four fields.
    QCOMPARE(e.edit("ed_dser")->text(), QStringLiteral("60"));
    QCOMPARE(e.edit("ed_per_proi")->text(), QStringLiteral("10"));
    QCOMPARE(e.edit("ed_tpid")->text(), QStringLiteral("1"));
    QCOMPARE(e.edit("ed_der")->text(), QStringLiteral("1"));
    QCOMPARE(e.rig.platform.boxTexts(), QStringList{kReadError});
}

void ParamsTest::ostWriteHasTwoPartsByVariant() {
    // Not identified behaves as variant 1: the standby switches are neither read nor written.
    for (int variant : {0, 1}) {
        EditorRig e(variant);
        e.open();
        e.m->pa_okruh3Click();
        e.sent();
        e.rig.platform.clearBoxes();
        // OST reads variable 24 at indices 1, 2, 0, 3 whatever circuit is selected. Here circuit
        // index 2 is selected and the indices still do not follow it.
        e.click("tl_read_ost");
        QCOMPARE(e.accesses(), (QStringList{"read 24/1", "read 24/2", "read 24/0", "read 24/3"}));
        e.type("ed_hes1", "-5");
        e.click("tl_write_ost");
        QVERIFY(e.rig.platform.boxes.empty());
        QCOMPARE(e.accesses(),
                 (QStringList{"write 24/1", "write 24/2", "write 24/0", "write 24/3"}));
        // A password of -5 is stored as the word 0xFFFB and reads back as the int16 -5.
        QCOMPARE(e.get(VarType::Word, 24, 1), 0xFFFBu);
        e.click("tl_read_ost");
        QCOMPARE(e.m->image().ost.password1, std::int16_t(-5));
    }
    EditorRig e(2);
    e.open();
    e.m->pa_okruh2Click();
    e.sent();
    e.click("tl_write_ost");
    // From variant 2 on, OST also writes the circuit-indexed standby variables 33 and 34, here for
    // circuit index 1.
    QCOMPARE(e.accesses(), (QStringList{"write 24/1", "write 24/2", "write 24/0", "write 24/3",
                                        "write 33/1", "write 34/1"}));
    e.type("ed_adr", "x");
    e.click("tl_write_ost");
    QCOMPARE(e.rig.platform.boxTexts(), (QStringList{kIntegerMessage, kWriteError}));
    QCOMPARE(e.edit("ed_adr")->text(), QStringLiteral("0"));
    // The invalid address stops only the part with variable 24; the standby part is still sent.
    QCOMPARE(e.accesses(), (QStringList{"write 33/1", "write 34/1"}));
    // The "0" the check left is not the user's: the next write leaves the address out.
    e.rig.platform.clearBoxes();
    e.click("tl_write_ost");
    // Variable 24 at index 3 is the address. The 0 left by the check counts as unreported, so 24/3
    // is withheld.
    QCOMPARE(e.accesses(),
             (QStringList{"write 24/1", "write 24/2", "write 24/0", "write 33/1", "write 34/1"}));
    QCOMPARE(e.rig.platform.boxTexts(), QStringList{kWithheld + "ADR_"});
}

void ParamsTest::aNewAddressWhereAStationAnswersIsNotWritten() {
    EditorRig e(1);
    // A second station at address 4 makes that address taken.
    e.rig.addStation(4, FirmwareOf(1));
    e.open();
    e.sent();
    e.rig.platform.clearBoxes();
    e.type("ed_adr", "4");
    e.click("tl_write_ost");
    QCOMPARE(e.boxes(), QStringList{QStringLiteral("Na adrese 4 už odpovídá jiná stanice.\n"
                                                   "Adresa regulátoru (ADR_) nebyla zapsána.")});
    // Before the address is written, a status request is sent to the new address. It answers
    // there, so 24/3 is skipped while the other three parts of variable 24 are still written.
    QCOMPARE(e.accesses(), (QStringList{"status", "write 24/1", "write 24/2", "write 24/0"}));
    QCOMPARE(int(e.station->address()), 0);

    // A free address: written, then asked there (answers) and at the old one (silent now).
    e.type("ed_adr", "9");
    e.click("tl_write_ost");
    QCOMPARE(e.boxes(), QStringList{});
    // A free address is written, then checked with one status at the new address and one at the
    // old.
    QCOMPARE(e.accesses(), (QStringList{"status", "write 24/1", "write 24/2", "write 24/0",
                                        "write 24/3", "status", "status"}));
    QCOMPARE(int(e.station->address()), 9);
}

void ParamsTest::goAndTermPagesMoveTheirVariablesInTheirOrder() {
    {
        EditorRig e(2);
        e.open();
        e.sent();
        Pick(e.list("box_go"), 1);
        e.click("tl_write_go");
        // List entry 1 goes out as the single byte 01 of variable 35.
        QCOMPARE(e.sent(), QStringList{"write 35/0 01"});
        e.click("tl_read_go");
        QCOMPARE(e.sent(), QStringList{"read 35/0"});
    }
    EditorRig e(3);
    e.open();
    e.sent();
    e.type("ed_go_den", "3");
    e.type("ed_term_ho1", "6");
    e.type("ed_term_min1", "30");
    e.click("tl_write_go");
    // GO writes variable 35 and then 39, 38, 37 in descending order.
    QCOMPARE(e.accesses(), (QStringList{"write 35/0", "write 39/0", "write 38/0", "write 37/0"}));
    e.click("tl_write_term");
    // TERM writes 41, 40, 42, 44, 43, 45, in that order.
    QCOMPARE(e.accesses(), (QStringList{"write 41/0", "write 40/0", "write 42/0", "write 44/0",
                                        "write 43/0", "write 45/0"}));
    // ed_term_ho1 maps to variable 40 and ed_term_min1 to variable 41.
    QCOMPARE(e.get(VarType::Byte, 40, 0), 6u);
    QCOMPARE(e.get(VarType::Byte, 41, 0), 30u);
    QVERIFY(e.rig.platform.boxes.empty());
}

void ParamsTest::aLostReplyIsNeverWrittenBackAsItsDefault() {
    EditorRig e;
    e.set(VarType::Word, 24, 1, 1234);
    // The replies for the address (24/3) and password 1 (24/1) are lost, while the regulator holds
    // 1234 in 24/1.
    e.line->lost = {"read 24/3", "read 24/1"};
    e.open();
    QCOMPARE(e.rig.platform.boxTexts(), QStringList{kReadError});
    QCOMPARE(e.edit("ed_adr")->text(), QStringLiteral("0"));
    e.rig.platform.clearBoxes();
    e.line->lost.clear();
    e.sent();
    // Station 0 and password 0 would be the defaults: neither goes out.
    e.click("tl_write_ost");
    // Neither unreported value is written. The regulator keeps 1234 and the message names HES1 and
    // ADR_.
    QCOMPARE(e.accesses(), (QStringList{"write 24/2", "write 24/0", "write 33/0", "write 34/0"}));
    QCOMPARE(e.rig.platform.boxTexts(), QStringList{kWithheld + "HES1, ADR_"});
    QCOMPARE(e.get(VarType::Word, 24, 1), 1234u);
    // What the user types is sent.
    e.rig.platform.clearBoxes();
    // A value the user types counts as reported and is sent, even though the earlier read of it
    // was lost.
    e.type("ed_hes1", "77");
    e.click("tl_write_ost");
    QCOMPARE(e.accesses(),
             (QStringList{"write 24/1", "write 24/2", "write 24/0", "write 33/0", "write 34/0"}));
    QCOMPARE(e.get(VarType::Word, 24, 1), 77u);
    QCOMPARE(e.rig.platform.boxTexts(), QStringList{kWithheld + "ADR_"});
    // A read that gets through makes the field writable again.
    e.rig.platform.clearBoxes();
    e.click("tl_read_ost");
    e.sent();
    e.click("tl_write_ost");
    // After a read that gets through, all six OST telegrams go out again with no message.
    QCOMPARE(e.accesses().size(), 6);
    QVERIFY(e.rig.platform.boxes.empty());
}

void ParamsTest::anotherRegulatorsValuesAreNeverWrittenAfterAFailedOpening() {
    EditorRig e;
    e.set(VarType::Dword, 4, 0, rk50::BitsFromFloat(-40.0f));
    e.open();
    QCOMPARE(e.edit("ed_opl")->text(), QStringLiteral("-40"));
    // The editor is opened again, but the regulator there does not answer at first.
    e.station->faults().silent = true;
    // A silent reopening clears the field rather than keeping the -40 of the earlier opening.
    e.open();
    QCOMPARE(e.edit("ed_opl")->text(), QString());
    e.station->faults().silent = false;
    e.set(VarType::Dword, 4, 0, rk50::BitsFromFloat(5.0f));
    e.sent();
    // The page cannot be written; read, it shows this regulator's value.
    QVERIFY(!e.widget("tl_write_ala")->isEnabled());
    // The disabled button sends nothing, even when clicked.
    e.click("tl_write_ala");
    QVERIFY(e.sent().isEmpty());
    e.click("tl_read_ala");
    QCOMPARE(e.edit("ed_opl")->text(), QStringLiteral("5"));
    // The regulator's own value, 5, was read and left in place, not overwritten by -40.
    QCOMPARE(rk50::FloatFromBits(e.get(VarType::Dword, 4, 0)), 5.0f);
    // The other pages show no value of the last regulator: they were not read.
    e.sent();
    e.rig.platform.clearBoxes();
    // Reading ALA re-enables writing, but REGO was never read. Every REGO value is withheld: one
    // message, no telegram.
    e.click("tl_write_rego");
    QVERIFY(e.sent().isEmpty());
    QCOMPARE(e.rig.platform.boxTexts().size(), 1);
    QVERIFY(e.rig.platform.boxTexts().at(0).startsWith(kWithheld));
}

void ParamsTest::valuesTheRegulatorCannotHoldAreRefused_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("writeButton");
    QTest::addColumn<QString>("message");
    const QString pointMessage =
        QStringLiteral("Je nutné zadávat pouze čísla nebo desetinnou tečku");
    // The address is refused outside 0 to 127, and the message states the range.
    QTest::newRow("ADR_ 128") << "ed_adr"
                              << "128"
                              << "tl_write_ost" << kIntegerMessage + " od 0 do 127";
    QTest::newRow("ADR_ 200") << "ed_adr"
                              << "200"
                              << "tl_write_ost" << kIntegerMessage + " od 0 do 127";
    QTest::newRow("ADR_ -1") << "ed_adr"
                             << "-1"
                             << "tl_write_ost" << kIntegerMessage + " od 0 do 127";
    // Byte fields accept -128 to 255, covering both the signed and the unsigned range.
    QTest::newRow("byte 300") << "ed_go_den"
                              << "300"
                              << "tl_write_go" << kIntegerMessage + " od -128 do 255";
    QTest::newRow("byte -129") << "ed_term_ho1"
                               << "-129"
                               << "tl_write_term" << kIntegerMessage + " od -128 do 255";
    QTest::newRow("byte not a number") << "ed_term_ho1"
                                       << "1x"
                                       << "tl_write_term" << kIntegerMessage;
    // Word fields accept -32768 to 65535 on the same principle.
    QTest::newRow("word 65536") << "ed_at"
                                << "65536"
                                << "tl_write_rego" << kIntegerMessage + " od -32768 do 65535";
    QTest::newRow("word 70000") << "ed_at"
                                << "70000"
                                << "tl_write_rego" << kIntegerMessage + " od -32768 do 65535";
    QTest::newRow("password -32769") << "ed_hes2"
                                     << "-32769"
                                     << "tl_write_ost" << kIntegerMessage + " od -32768 do 65535";
    // 1e39 exceeds the largest float. It is refused just like nan and inf.
    QTest::newRow("float 1e39") << "ed_opl"
                                << "1e39"
                                << "tl_write_ala" << pointMessage;
    QTest::newRow("float nan") << "ed_offs"
                               << "nan"
                               << "tl_write_sens" << pointMessage;
    QTest::newRow("float inf") << "ed_hyst"
                               << "inf"
                               << "tl_write_rego" << pointMessage;
    // The C locale takes a point: the message names it, not the comma.
    QTest::newRow("float 12,5 with a point") << "ed_hyst"
                                             << "12,5"
                                             << "tl_write_rego" << pointMessage;
}

void ParamsTest::valuesTheRegulatorCannotHoldAreRefused() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, writeButton);
    QFETCH(QString, message);
    EditorRig e;
    e.open();
    e.sent();
    e.type(qPrintable(field), text);
    e.click(qPrintable(writeButton));
    // value(0) yields an empty string instead of failing when no message appeared.
    QCOMPARE(e.rig.platform.boxTexts().value(0), message);
    QCOMPARE(e.rig.platform.boxTexts().constLast(), kWriteError);
    QCOMPARE(e.edit(qPrintable(field))->text(), QStringLiteral("0"));
    QCOMPARE(e.m->focusWidget(), e.edit(qPrintable(field)));
    // OST_ still sends its standby part; no other telegram of the page goes out.
    for (const QString& t : e.accesses())
        QVERIFY2(t == "write 33/0" || t == "write 34/0", qPrintable(t));
}

void ParamsTest::aListWithoutSelectionKeepsTheReportedValue() {
    EditorRig e;
    e.open();
    // The regulator reported a heating/cooling entry the list does not have.
    e.m->image().rego[0].heatCool = 5;
    e.m->ShowParameters();
    QCOMPARE(e.list("cb_cohe")->currentIndex(), -1);
    e.sent();
    e.click("tl_write_rego");
    const QStringList sent = e.sent();
    // The write sends the reported 5 anyway. Variable 15 is the fourth of the twelve REGO writes
    // 12 to 23.
    QCOMPARE(sent[3], QStringLiteral("write 15/0 05"));
    // The regulator has no such entry either: it refuses it, and the page shows what it kept.
    QCOMPARE(sent.size(), 13);
    QCOMPARE(sent[12], QStringLiteral("read 15/0"));
    QCOMPARE(int(e.m->image().rego[0].heatCool), int(std::int8_t(e.get(VarType::Byte, 15, 0))));
    QCOMPARE(e.list("cb_cohe")->currentIndex(), int(e.get(VarType::Byte, 15, 0)));
}

void ParamsTest::theEditorIsPaintedWithItsTabsBeforeItsFirstTelegram_data() {
    QTest::addColumn<bool>("trafficWindow");
    QTest::newRow("alone") << false;
    QTest::newRow("with the traffic window open") << true;
}

void ParamsTest::theEditorIsPaintedWithItsTabsBeforeItsFirstTelegram() {
    QFETCH(bool, trafficWindow);
    EditorRig e(3);
    if (trafficWindow)
        e.rig.app().trafficWindow().Open();
    // Counts paints of the tab bar and of the progress bar while the opening runs.
    PaintCount tabs(*e.m->PageControl1->tabBar());
    PaintCount bar(*e.m->bar);
    // Wrapping the rig's line delays every reply by 150 ms, making the opening slow enough to
    // watch it paint.
    auto slow = std::make_shared<SlowPeer>(*e.line, tabs);
    e.rig.attachPeer(e.rig.device, slow);
    const std::int64_t start = e.nowMs();
    e.open();
    QVERIFY(slow->requests > 100);
    // Tabs painted before the first request show that the editor appeared before it began to talk.
    QVERIFY2(slow->tabPaintsAtFirstRequest > 0,
             "the first telegram went out before the tabs were painted");
    QVERIFY(e.nowMs() - start > 2000); // the opening read took seconds
    // The bar moved on screen while it ran: painted between the groups of every circuit.
    QVERIFY2(bar.count >= 8, qPrintable(QString::number(bar.count)));
    qInfo("opening %lld ms, %d requests, tabs painted %d times before the first, bar %d paints",
          static_cast<long long>(e.nowMs() - start), slow->requests, slow->tabPaintsAtFirstRequest,
          bar.count);
}

// Generates main for the test class. The moc include is needed because a Q_OBJECT class is defined
// in this source file.
QTEST_MAIN(ParamsTest)
#include "tst_params.moc"
