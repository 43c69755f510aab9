// The COMP page of the parameter editor: the program tables read and written telegram by
// telegram with their pauses on the virtual clock, the layout per profile and variant,
// "Do tabulky" with its question, the selectors, the keys, and the mended faults.
#include "editor_rig.h"

#include "buslink/services.h"
#include "params/parameter_editor.h"
#include "regulator/program_format.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <cmath>

using namespace rk50test;
using rk50gui::Tmenu_mod;
using vexa04::VarType;

namespace {

const QString kQuestion = QStringLiteral("Nastavit další číslo programu se zápisem stávajícího?");

// Returns the IEEE bits of f as four bytes, least significant first, so that a rigged reply such
// as a NaN can be placed straight into a telegram's data.
std::vector<std::uint8_t> FloatBytes(float f) {
    const std::uint32_t v = rk50::BitsFromFloat(f);
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// Writes the low `width` bytes of v least significant first, two uppercase hex digits each, which
// is how the log shows telegram data. For example, 40000 is 0x9C40, and Hex(40000, 2) gives
// "409C".
QString Hex(std::uint32_t v, int width) {
    QString s;
    for (int i = 0; i < width; ++i)
        s += QString("%1").arg((v >> (8 * i)) & 0xFFu, 2, 16, QLatin1Char('0')).toUpper();
    return s;
}
// Builds the variable/circuit/cell/program address as it appears in the telegram log. Plain
// variables are logged with only two fields, such as "read 25/0", so they are written out
// literally in the tests.
QString Access(int var, int c, int cell, int p) {
    return QString("%1/%2/%3/%4").arg(var).arg(c).arg(cell).arg(p);
}
// A float goes out as its four IEEE bytes.
QString WriteFloat(int var, int c, int cell, int p, float v) {
    return "write " + Access(var, c, cell, p) + " " + Hex(rk50::BitsFromFloat(v), 4);
}
// A time goes out as two bytes of its 16-bit pattern, so a negative int16 and its unsigned twin
// give the same text.
QString WriteTime(int var, int c, int cell, int p, std::int16_t v) {
    return "write " + Access(var, c, cell, p) + " " + Hex(std::uint16_t(v), 2);
}

// The reads of one profile's table, circuit 0, program p.
QStringList TableReads(int profile, int p) {
    // SETP ignores p. Its five reads address variable 3 with the program index 0..4 in the last
    // field, one setpoint per program. RAMP (1) reads variables 27/28 and JUMP (2) reads 29/30,
    // taking 25+2*profile and 26+2*profile, cell by cell for 20 cells. Any other profile reads
    // ETRM's 31/32 for 5 cells. That gives 5, 40 and 10 telegrams.
    QStringList l;
    if (profile == 0) {
        for (int n = 0; n < 5; ++n)
            l << "read " + Access(3, 0, 0, n);
    } else if (profile == 1 || profile == 2) {
        for (int i = 0; i < 20; ++i)
            l << "read " + Access(25 + 2 * profile, 0, i, p)
              << "read " + Access(26 + 2 * profile, 0, i, p);
    } else {
        for (int i = 0; i < 5; ++i)
            l << "read " + Access(31, 0, i, p) << "read " + Access(32, 0, i, p);
    }
    return l;
}

// The editor on a regulator whose circuit 1 runs `profile` and `program`, and the COMP
// page's table.
struct CompRig : EditorRig {
    // Presets the regulator's profile (variable 25) and program (variable 26) at index 0 before
    // the editor is opened, so opening reads them.
    explicit CompRig(int variant = 3, int profile = 0, int program = 0) : EditorRig(variant) {
        set(VarType::Byte, 25, 0, std::uint32_t(profile));
        set(VarType::Byte, 26, 0, std::uint32_t(program));
        grid = c<QTableWidget>("Grid");
    }
    // The user puts two values into a cell with "Do tabulky".
    void put(int cellIndex, const QString& first, const QString& second) {
        // Chooses the cell first, because "Do tabulky" stores into the cell selected at the moment
        // of the click.
        list("cb_bunka")->setCurrentIndex(cellIndex);
        type("ed_tep", first);
        type("ed_cas", second);
        click("tl_doTabulky");
    }
    // Takes column before row, the reverse of QTableWidget::item. Returns an empty string where
    // the grid has no item, so a missing cell and an empty one compare the same.
    QString cell(int column, int row) {
        const QTableWidgetItem* item = grid->item(row, column);
        return item ? item->text() : QString();
    }

    QTableWidget* grid = nullptr;
};

} // namespace

// Each slot builds its own CompRig, so the slots share no state. Several call e.sent() and
// e.boxes() for their side effect alone, to drop what opening produced before the step under test.
class CompTest : public QObject {
    Q_OBJECT
private slots:
    void eachProfileIsReadAndWrittenWithItsPauses_data();
    void eachProfileIsReadAndWrittenWithItsPauses();
    void theLayoutFollowsTheProfileAndTheVariant_data();
    void theLayoutFollowsTheProfileAndTheVariant();
    void aVariantOneRegulatorHasOnePlainSetpoint();
    void anUnidentifiedRegulatorReadsNothingAndWritesOnlyATypedSetpoint();
    void doTabulkyInSetpMovesOnThroughTheProgramsWithoutAQuestion();
    void theQuestionComesOnlyAtTheLastCellAndNoSendsNothing_data();
    void theQuestionComesOnlyAtTheLastCellAndNoSendsNothing();
    void yesWritesTheTableThenSendsTheNextProgramAndReadsIt();
    void aWrongEntryStoresZeroAndDoesNotMoveOn();
    void aTimeAbove32767IsKeptInSixteenBitsAndShownNegative();
    void aVariantTwoRegulatorReportingEtrmLeavesTheProfileEmpty();
    void aFailedProfileReadReadsSetpAndKeepsTheProfileType();
    void theSelectorsSendTheirVariablesOnlyWhenTheUserChooses();
    void numbersFollowACommaLocale();
    void enterMovesFromFieldToField();
    void anUnreadableCellStopsTheWriteBeforeTheFirstTelegram();
    void aCellWhoseReadFailedIsNotWrittenBack_data();
    void aCellWhoseReadFailedIsNotWrittenBack();
    void aRefusedSelectorWriteIsReportedOnceAndTheSelectorShowsTheRegulatorsChoice();
    void cellsLeftUnreadByALostPortShowZerosNotTheLastReadsValues();
    void aProgramNumberOutsideTheFiveSelectsNoProgram();
    void aRegulatorWithoutProgramsShowsNoTable_data();
    void aRegulatorWithoutProgramsShowsNoTable();
};

void CompTest::eachProfileIsReadAndWrittenWithItsPauses_data() {
    // Each row's pause is the read pause of 20 ms per telegram times the telegram count from
    // TableReads: 5, 40, 40 and 10.
    QTest::addColumn<int>("profile");
    QTest::addColumn<int>("pauseMs"); // of a read; a write pauses 30 ms per value
    QTest::addColumn<QString>("firstValue");
    // The first values are those the rig gives program 2 on each profile; the test only needs them
    // to prove that the read filled row 1.
    QTest::newRow("SETP") << 0 << 5 * 20 << "120.000";
    QTest::newRow("RAMP") << 1 << 40 * 20 << "70.000";
    QTest::newRow("JUMP") << 2 << 40 * 20 << "70.000";
    QTest::newRow("ETRM") << 3 << 10 * 20 << "79.000";
}

void CompTest::eachProfileIsReadAndWrittenWithItsPauses() {
    QFETCH(int, profile);
    QFETCH(int, pauseMs);
    QFETCH(QString, firstValue);
    // Uses program 2 so that the program field of every address is non-zero and checked.
    CompRig e(3, profile, 2);
    e.open();
    // Opening raises no message; the sent() after it discards the opening's telegrams.
    QVERIFY(e.boxes().isEmpty());
    e.sent();

    std::int64_t t0 = e.nowMs();
    e.click("tl_read_comp");
    const QStringList reads = TableReads(profile, 2);
    QCOMPARE(e.sent(), reads);
    // Each exchange takes under 40 ms at 9600 baud; the pauses come on top.
    QVERIFY(e.nowMs() - t0 >= pauseMs);
    // The upper bound allows 40 ms per exchange on top of the pauses. A missing pause fails the
    // lower bound, and an extra one fails this bound.
    QVERIFY(e.nowMs() - t0 < pauseMs + 40 * reads.size());
    QCOMPARE(e.cell(1, 1), firstValue);
    QVERIFY(e.boxes().isEmpty());
    QVERIFY(e.m->bar->isHidden());

    // The table as shown goes back: the grid's text, three decimals.
    QStringList writes;
    // Row 0 holds the headers, so value i sits in row i+1. RAMP and JUMP have 20 rows; SETP and
    // ETRM have 5.
    for (int i = 0; i < (profile == 1 || profile == 2 ? 20 : 5); ++i) {
        // The expected writes are parsed back from the grid's three-decimal text, not from the
        // preset values. This proves that the write sends what is shown.
        const float first = e.cell(1, i + 1).toFloat();
        if (profile == 0) {
            writes << WriteFloat(3, 0, 0, i, first);
        } else if (profile == 3) {
            writes << WriteFloat(31, 0, i, 2, first)
                   << WriteFloat(32, 0, i, 2, e.cell(2, i + 1).toFloat());
        } else {
            writes << WriteFloat(25 + 2 * profile, 0, i, 2, first)
                   << WriteTime(26 + 2 * profile, 0, i, 2, std::int16_t(e.cell(2, i + 1).toInt()));
        }
    }
    t0 = e.nowMs();
    e.click("tl_write_comp");
    QCOMPARE(e.sent(), writes);
    // SETP writes carry no pause. The other profiles pause 30 ms after each value, for example
    // 40*30 = 1200 ms for RAMP.
    const int writePauses = profile == 0 ? 0 : 30 * int(writes.size());
    QVERIFY(e.nowMs() - t0 >= writePauses);
    QVERIFY(e.nowMs() - t0 < writePauses + 40 * writes.size());
    QVERIFY(e.boxes().isEmpty());
    QVERIFY(e.m->bar->isHidden());
}

void CompTest::theLayoutFollowsTheProfileAndTheVariant_data() {
    QTest::addColumn<int>("variant");
    QTest::addColumn<int>("profile");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second"); // empty: the second field is hidden
    QTest::addColumn<int>("cells");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QString>("label"); // of the grid's first row
    const QString table = QStringLiteral("Hodnota do tabulky");
    // SETP shows one field and no cell selector; its rows are labelled per program from "C_PR 0".
    QTest::newRow("SETP") << 3 << 0 << "Žádaná hodnota"
                          << "Teplota" << QString() << 20 << QStringList{"Teplota", " "}
                          << "C_PR 0";
    QTest::newRow("RAMP") << 3 << 1 << table << "Teplota"
                          << "Čas" << 20 << QStringList{"Teplota", "Čas"} << "úsek 0";
    // JUMP is checked on variant 2 to show that the reduced selector still lays out the table.
    QTest::newRow("JUMP") << 2 << 2 << table << "Teplota"
                          << "Čas" << 20 << QStringList{"Teplota", "Čas"} << "úsek 0";
    QTest::newRow("ETRM") << 3 << 3 << table << "Teplota vody"
                          << "Teplota vzduchu" << 5 << QStringList{"Voda", "Vzduch"} << "C_PR 0";
}

void CompTest::theLayoutFollowsTheProfileAndTheVariant() {
    QFETCH(int, variant);
    QFETCH(int, profile);
    QFETCH(QString, group);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, cells);
    QFETCH(QStringList, headers);
    QFETCH(QString, label);
    CompRig e(variant, profile, 1);
    e.open();
    // Variant 3 offers four profiles, while the others lack ETRM and offer three. The index equals
    // the profile only while the profile is among those offered.
    QCOMPARE(e.list("cb_prubeh")->count(), variant == 3 ? 4 : 3);
    QCOMPARE(e.list("cb_prubeh")->currentIndex(), profile);
    QCOMPARE(e.list("cb_c_prog")->currentIndex(), 1);
    QCOMPARE(Control<QGroupBox>(e.m, "gbox_tab")->title(), group);
    QCOMPARE(Control<QLabel>(e.m, "lb_teplota")->text(), first);
    // The time field and the cell selector are shown or hidden together, following whether the
    // profile has a second column.
    QCOMPARE(e.edit("ed_cas")->isHidden(), second.isEmpty());
    QCOMPARE(e.widget("cb_bunka")->isHidden(), second.isEmpty());
    if (!second.isEmpty()) {
        QCOMPARE(Control<QLabel>(e.m, "lb_cas")->text(), second);
        QCOMPARE(e.list("cb_bunka")->count(), cells);
    }
    QVERIFY(!e.widget("tl_doTabulky")->isHidden());
    QCOMPARE((QStringList{e.cell(1, 0), e.cell(2, 0)}), headers);
    QCOMPARE(e.cell(0, 1), label);
    // Row 20 is labelled only in the 20-cell profiles; in the others it holds a single space.
    QCOMPARE(e.cell(0, 20), profile == 1 || profile == 2 ? QString("úsek 19") : QString(" "));
}

void CompTest::aVariantOneRegulatorHasOnePlainSetpoint() {
    CompRig e(1);
    e.open();
    QVERIFY(e.boxes().isEmpty());
    // Variant 1 reads a single setpoint at opening and shows it with two decimals in the field,
    // not in a grid.
    QCOMPARE(e.edit("ed_tep")->text(), QStringLiteral("120.00"));
    for (const char* hidden :
         {"cb_prubeh", "cb_c_prog", "lb_prubeh", "lb_prog", "ed_cas", "cb_bunka", "tl_doTabulky"})
        QVERIFY2(e.widget(hidden)->isHidden(), hidden);
    QCOMPARE(Control<QGroupBox>(e.m, "gbox_tab")->title(), QStringLiteral("Žádaná hodnota"));
    e.sent();

    e.click("tl_read_comp");
    // This plain setpoint is variable 3 read without cell or program fields.
    QCOMPARE(e.sent(), QStringList{"read 3/0"});
    e.type("ed_tep", "99.5");
    e.click("tl_write_comp");
    QCOMPARE(e.sent(), QStringList{"write 3/0 " + Hex(rk50::BitsFromFloat(99.5f), 4)});
    QVERIFY(e.boxes().isEmpty());
    // The rig's regulator now holds 99.5. This is checked again after the refused entries to show
    // that they changed nothing.
    QCOMPARE(rk50::FloatFromBits(e.get(VarType::Dword, 3, 0)), 99.5f);

    // A refused entry sends nothing, and its 0 is not sent later either.
    e.type("ed_tep", "abc");
    e.click("tl_write_comp");
    QCOMPARE(e.boxes(), QStringList{kFloatMessage});
    // The first click reports the bad number; the 0 left in its place is then withheld on the next
    // click, with a message naming the field.
    e.click("tl_write_comp");
    QCOMPARE(e.boxes(), QStringList{kWithheld + "Teplota"});
    QVERIFY(e.sent().isEmpty());
    QCOMPARE(rk50::FloatFromBits(e.get(VarType::Dword, 3, 0)), 99.5f);
}

void CompTest::anUnidentifiedRegulatorReadsNothingAndWritesOnlyATypedSetpoint() {
    CompRig e(0);
    e.open();
    // An unidentified regulator reports itself and a read error at opening, and the profile
    // selector stays hidden.
    QCOMPARE(e.boxes(), (QStringList{kUnknown, kReadError}));
    QVERIFY(e.widget("cb_prubeh")->isHidden());
    e.sent();

    e.click("tl_read_comp");
    // The read button sends nothing here, yet it still reports a read error.
    QVERIFY(e.sent().isEmpty());
    QCOMPARE(e.boxes(), QStringList{kReadError});

    // The "0" the field shows came from nowhere: it is not sent, and the message says so.
    e.click("tl_write_comp");
    QVERIFY(e.sent().isEmpty());
    QCOMPARE(e.boxes(), QStringList{kWithheld + "Teplota"});

    e.type("ed_tep", "45.5");
    e.click("tl_write_comp");
    QCOMPARE(e.sent(), QStringList{"write 3/0 " + Hex(rk50::BitsFromFloat(45.5f), 4)});
    QVERIFY(e.boxes().isEmpty());
}

void CompTest::doTabulkyInSetpMovesOnThroughTheProgramsWithoutAQuestion() {
    // Starts on program 4, the last of the five, so the first click must wrap the program selector
    // around to 0.
    CompRig e(3, 0, 4);
    e.open();
    e.sent();
    e.type("ed_tep", "55");
    e.click("tl_doTabulky");
    // In SETP the value goes into the row of the selected program, row 4+1 = 5, and it is also
    // stored in the editor's image.
    QCOMPARE(e.cell(1, 5), QStringLiteral("55.000"));
    QCOMPARE(e.list("cb_c_prog")->currentIndex(), 0);
    QCOMPARE(e.m->image().programs[0].programSetpoint[4], 55.0f);
    e.click("tl_doTabulky");
    QCOMPARE(e.cell(1, 1), QStringLiteral("55.000"));
    // A second click fills program 0's row and moves on to program 1. SETP never asks the
    // question, even when wrapping from 4 to 0.
    QCOMPARE(e.list("cb_c_prog")->currentIndex(), 1);
    // The field keeps its text.
    QCOMPARE(e.edit("ed_tep")->text(), QStringLiteral("55"));
    // "Do tabulky" only edits the grid and the image; nothing reaches the line until a write.
    QVERIFY(e.sent().isEmpty());
    QVERIFY(e.boxes().isEmpty());
    QCOMPARE(e.m->focusWidget(), e.widget("ed_tep"));
}

void CompTest::theQuestionComesOnlyAtTheLastCellAndNoSendsNothing_data() {
    QTest::addColumn<int>("profile");
    QTest::addColumn<int>("last");
    QTest::newRow("RAMP") << 1 << 19;
    QTest::newRow("JUMP") << 2 << 19;
    QTest::newRow("ETRM") << 3 << 4;
}

void CompTest::theQuestionComesOnlyAtTheLastCellAndNoSendsNothing() {
    QFETCH(int, profile);
    QFETCH(int, last);
    CompRig e(3, profile, 0);
    e.open();
    e.sent();
    // Filling the next-to-last cell advances the selector to the last cell without asking.
    e.put(last - 1, "21.5", "7");
    QCOMPARE(e.list("cb_bunka")->currentIndex(), last);
    QVERIFY(e.boxes().isEmpty());

    // The rig's platform answers the next message box with No; the box itself is recorded with its
    // caption, buttons and icon.
    e.rig.platform.answers = {MsgAnswer::No};
    e.click("tl_doTabulky");
    QCOMPARE(e.rig.platform.boxes.size(), std::size_t(1));
    QCOMPARE(e.rig.platform.boxes[0].caption, QStringLiteral("Dotaz"));
    QCOMPARE(e.rig.platform.boxes[0].buttons, MsgButtons::YesNo);
    QCOMPARE(e.rig.platform.boxes[0].icon, MsgIcon::Question);
    QCOMPARE(e.boxes(), QStringList{kQuestion});
    QCOMPARE(e.list("cb_bunka")->currentIndex(), last);
    QCOMPARE(e.list("cb_c_prog")->currentIndex(), 0);
    // With No, the values are still stored in the last row, but neither selector moves.
    QCOMPARE(e.cell(1, last + 1), QStringLiteral("21.500"));
    // The ETRM second column is a temperature shown with three decimals; RAMP and JUMP show a time
    // as an integer.
    QCOMPARE(e.cell(2, last + 1), profile == 3 ? QStringLiteral("7.000") : QStringLiteral("7"));
    QVERIFY(e.sent().isEmpty());
}

void CompTest::yesWritesTheTableThenSendsTheNextProgramAndReadsIt() {
    // RAMP on program 2, so Yes must move on to program 3.
    CompRig e(3, 1, 2);
    e.open();
    e.sent();
    e.rig.platform.answers = {MsgAnswer::Yes};
    e.put(19, "33.25", "15");
    QCOMPARE(e.boxes(), QStringList{kQuestion});

    const QStringList sent = e.sent();
    // Yes sends 40 table writes, then 2 selector writes, then the 40 reads of the new program.
    QCOMPARE(sent.size(), 40 + 2 + 40);
    // Cell 0 keeps the rig's preset 70.0; only cell 19 carries the new pair.
    QCOMPARE(sent[0], WriteFloat(27, 0, 0, 2, 70.0f));
    QCOMPARE(sent[38], WriteFloat(27, 0, 19, 2, 33.25f));
    QCOMPARE(sent[39], WriteTime(28, 0, 19, 2, 15));
    // The program number goes out before the profile, each as one byte.
    QCOMPARE(sent.mid(40, 2), (QStringList{"write 26/0 03", "write 25/0 01"}));
    QCOMPARE(sent.mid(42), TableReads(1, 3));
    QCOMPARE(rk50::FloatFromBits(e.get(VarType::IndexedDword, 27, 0, 19, 2)), 33.25f);
    QCOMPARE(e.list("cb_c_prog")->currentIndex(), 3);
    QCOMPARE(e.list("cb_bunka")->currentIndex(), 0);
    // Program 3 is shown.
    QCOMPARE(e.cell(1, 1), QStringLiteral("75.000"));
    QCOMPARE(e.m->image().programs[0].programNumber, 3);
}

void CompTest::aWrongEntryStoresZeroAndDoesNotMoveOn() {
    CompRig e(3, 1, 0);
    e.open();
    e.sent();
    e.put(2, "abc", "x");
    // Both refused fields are reported, the temperature first.
    QCOMPARE(e.boxes(), (QStringList{kFloatMessage, kIntegerMessage}));
    // The refused entries are stored as zeros in row 3 of cell 2, and the cell selector stays put.
    QCOMPARE(e.cell(1, 3), QStringLiteral("0.000"));
    QCOMPARE(e.cell(2, 3), QStringLiteral("0"));
    QCOMPARE(e.list("cb_bunka")->currentIndex(), 2);
    // The temperature field is reset to "0"; the test does not check the time field.
    QCOMPARE(e.edit("ed_tep")->text(), QStringLiteral("0"));
    QVERIFY(e.sent().isEmpty());
}

void CompTest::aTimeAbove32767IsKeptInSixteenBitsAndShownNegative() {
    CompRig e(3, 1, 0);
    e.open();
    e.sent();
    e.put(4, "1", "40000");
    // 40000 does not fit in int16. It is kept as the pattern 0x9C40 and shown signed: 40000-65536
    // = -25536.
    QCOMPARE(e.cell(2, 5), QStringLiteral("-25536"));
    e.click("tl_write_comp");
    // The same pattern goes out as "409C", and the regulator reads it back as 40000 unsigned.
    QVERIFY(e.sent().contains("write 28/0/4/0 409C"));
    QCOMPARE(e.get(VarType::IndexedWord, 28, 0, 4, 0), 40000u);

    // Beyond 16 bits a time is refused, with the numbers the field takes.
    e.type("ed_cas", "65536");
    e.click("tl_doTabulky");
    // The accepted range spans both readings of 16 bits, from -32768 to 65535.
    QCOMPARE(e.boxes(), QStringList{kIntegerMessage + " od -32768 do 65535"});
}

void CompTest::aVariantTwoRegulatorReportingEtrmLeavesTheProfileEmpty() {
    CompRig e(2, 3, 1);
    e.open();
    QVERIFY(e.boxes().isEmpty());
    QCOMPARE(e.list("cb_prubeh")->count(), 3);
    // The reported profile 3 is missing from the 3-entry selector, so nothing is selected, yet the
    // page lays out and reads the ETRM table.
    QCOMPARE(e.list("cb_prubeh")->currentIndex(), -1);
    QCOMPARE(Control<QLabel>(e.m, "lb_teplota")->text(), QStringLiteral("Teplota vody"));
    QCOMPARE((QStringList{e.cell(1, 0), e.cell(2, 0)}), (QStringList{"Voda", "Vzduch"}));
    QCOMPARE(e.cell(1, 1), QStringLiteral("77.000"));
    e.sent();
    e.click("tl_read_comp");
    QCOMPARE(e.sent(), TableReads(3, 1));
    e.click("tl_write_comp");
    // The ETRM table is 5 cells of two values, which makes 10 writes.
    QCOMPARE(e.sent().size(), 10);
    QVERIFY(e.boxes().isEmpty());

    // Another program: its number goes out, the profile the selector lacks does not (it
    // would travel as 0xFF).
    Pick(e.list("cb_c_prog"), 2);
    QCOMPARE(e.sent(), QStringList{"write 26/0 02"} + TableReads(3, 2));
    // The regulator's profile stays 3, because no profile write was sent.
    QCOMPARE(e.get(VarType::Byte, 25, 0), 3u);
    QVERIFY(e.boxes().isEmpty());
}

void CompTest::aFailedProfileReadReadsSetpAndKeepsTheProfileType() {
    CompRig e(3, 1, 2);
    e.open();
    QCOMPARE(e.m->image().programs[0].profileType, 1);
    e.sent();
    // The rig's line drops this one read, so the regulator's profile never arrives.
    e.line->lost = {"read 25/0"};
    e.click("tl_read");
    const QStringList sent = e.sent();
    const int at = int(sent.indexOf("read 25/0"));
    QVERIFY(at >= 0);
    // After the lost profile read, the program is still read and the table is read in the SETP
    // layout. The image keeps the RAMP profile read at opening.
    QCOMPARE(sent.mid(at), (QStringList{"read 25/0", "read 26/0"} + TableReads(0, 2)));
    QCOMPARE(e.m->image().programs[0].profileType, 1);
    QCOMPARE(e.boxes(), QStringList{kReadError});
}

void CompTest::theSelectorsSendTheirVariablesOnlyWhenTheUserChooses() {
    // Circuit 0 stays on SETP program 0, which is the state the page must return to after the
    // circuit changes.
    CompRig e(3, 0, 0);
    // Circuit 2 runs RAMP program 3, circuit 3 JUMP program 1: a change of circuit moves both
    // selectors.
    e.set(VarType::Byte, 25, 1, 1);
    e.set(VarType::Byte, 26, 1, 3);
    e.set(VarType::Byte, 25, 2, 2);
    e.set(VarType::Byte, 26, 2, 1);
    e.open();
    e.sent();
    // The page's own selections (showing, a circuit change) send nothing; each circuit shows
    // its own programs.
    e.m->pa_okruhClick(1);
    QCOMPARE(e.list("cb_prubeh")->currentIndex(), 1);
    QCOMPARE(e.list("cb_c_prog")->currentIndex(), 3);
    QCOMPARE(e.cell(2, 0), QStringLiteral("Čas"));
    e.m->pa_okruhClick(2);
    QCOMPARE(e.list("cb_prubeh")->currentIndex(), 2);
    QCOMPARE(e.list("cb_c_prog")->currentIndex(), 1);
    e.m->pa_okruhClick(0);
    QCOMPARE(e.list("cb_prubeh")->currentIndex(), 0);
    QCOMPARE(e.list("cb_c_prog")->currentIndex(), 0);
    QCOMPARE(e.cell(1, 1), QStringLiteral("120.000"));
    QVERIFY(e.sent().isEmpty());

    std::int64_t t0 = e.nowMs();
    Pick(e.list("cb_prubeh"), 2);
    // A user's profile choice writes variable 25 and then reads the new profile's table at once.
    QCOMPARE(e.sent(), QStringList{"write 25/0 02"} + TableReads(2, 0));
    // At least 15 ms more than the 40*20 = 800 ms of read pauses.
    QVERIFY(e.nowMs() - t0 >= 15 + 40 * 20);
    QCOMPARE(e.m->image().programs[0].profileType, 2);
    QCOMPARE(e.cell(2, 0), QStringLiteral("Čas"));

    Pick(e.list("cb_c_prog"), 4);
    // A program choice writes the program and then the current profile again before reading the
    // new table.
    QCOMPARE(e.sent(), (QStringList{"write 26/0 04", "write 25/0 02"} + TableReads(2, 4)));
    QCOMPARE(e.m->image().programs[0].programNumber, 4);
    QVERIFY(e.boxes().isEmpty());
    QVERIFY(e.m->bar->isHidden());
}

void CompTest::numbersFollowACommaLocale() {
    CompRig e(3, 1, 0);
    // Cells 0 and 1 of RAMP program 0 are preset: one too large for fixed notation, one plain.
    e.set(VarType::IndexedDword, 27, 0, rk50::BitsFromFloat(1234567.0f), 0, 0);
    e.set(VarType::IndexedDword, 27, 0, rk50::BitsFromFloat(12.5f), 1, 0);
    e.rig.platform.separator = QLatin1Char(',');
    e.open();
    // With ',' as the separator, the grid shows 1234567 with six significant digits in exponent
    // form, and the field shows five.
    QCOMPARE(e.cell(1, 1), QStringLiteral("1,23457E+06"));
    QCOMPARE(e.cell(1, 2), QStringLiteral("12,500"));
    QCOMPARE(e.edit("ed_tep")->text(), QStringLiteral("1,2346E+06"));
    e.sent();
    e.click("tl_write_comp");
    // What the grid shows.
    QCOMPARE(e.sent().at(0), WriteFloat(27, 0, 0, 0, 1234570.0f));

    e.type("ed_tep", "7,25");
    e.type("ed_cas", "3");
    e.click("tl_doTabulky");
    QCOMPARE(e.cell(1, 1), QStringLiteral("7,250"));
    QVERIFY(e.boxes().isEmpty());
    e.type("ed_tep", "7.25");
    e.click("tl_doTabulky");
    // Under a comma locale a point is refused with its own message.
    QCOMPARE(e.boxes(), QStringList{kFloatCommaMessage});
}

void CompTest::enterMovesFromFieldToField() {
    CompRig e(3, 1, 0);
    e.open();
    e.sent();
    e.edit("ed_tep")->setFocus();
    // Both Return and Enter advance the focus: temperature, then time, then the button.
    QTest::keyClick(e.edit("ed_tep"), Qt::Key_Return);
    QCOMPARE(e.m->focusWidget(), e.widget("ed_cas"));
    QTest::keyClick(e.edit("ed_cas"), Qt::Key_Enter);
    QCOMPARE(e.m->focusWidget(), e.widget("tl_doTabulky"));
    QTest::keyClick(e.widget("tl_doTabulky"), Qt::Key_Return);
    // Enter on the button puts the values.
    QCOMPARE(e.list("cb_bunka")->currentIndex(), 1);
    QCOMPARE(e.m->focusWidget(), e.widget("ed_tep"));
    // An ordinary key does not move the focus.
    QTest::keyClick(e.edit("ed_tep"), Qt::Key_A);
    QCOMPARE(e.m->focusWidget(), e.widget("ed_tep"));

    // In SETP there is no second field: the focus stays.
    Pick(e.list("cb_prubeh"), 0);
    e.edit("ed_tep")->setFocus();
    QTest::keyClick(e.edit("ed_tep"), Qt::Key_Return);
    QCOMPARE(e.m->focusWidget(), e.widget("ed_tep"));
}

void CompTest::anUnreadableCellStopsTheWriteBeforeTheFirstTelegram() {
    CompRig e(3, 1, 0);
    // The rig replies to cell 10's read with NaN bytes, and the grid shows "NaN" in row 11.
    e.line->changed["read 27/0/10/0"] = FloatBytes(std::nanf(""));
    e.open();
    QCOMPARE(e.cell(1, 11), QStringLiteral("NaN"));
    e.sent();
    e.click("tl_write_comp");
    // The whole table is checked before sending, so not even the cells before cell 10 go out, and
    // the progress bar is hidden again.
    QVERIFY(e.sent().isEmpty());
    QCOMPARE(e.boxes(), QStringList{kWriteError});
    QVERIFY(e.m->bar->isHidden());
}

void CompTest::aCellWhoseReadFailedIsNotWrittenBack_data() {
    QTest::addColumn<int>("profile");
    QTest::addColumn<int>("type"); // vexa04::VarType of the lost cell
    QTest::addColumn<int>("var");
    QTest::addColumn<int>("cell");
    QTest::addColumn<int>("program");
    QTest::addColumn<int>("writes"); // of the whole table
    // Each row loses one read; `writes` counts the telegrams of the full table, so exactly one
    // fewer is expected.
    QTest::newRow("RAMP time") << 1 << int(VarType::IndexedWord) << 28 << 1 << 0 << 40;
    QTest::newRow("RAMP temperature") << 1 << int(VarType::IndexedDword) << 27 << 1 << 0 << 40;
    // In SETP the lost read is the setpoint of program 2, which sits in the last address field.
    QTest::newRow("SETP setpoint") << 0 << int(VarType::IndexedDword) << 3 << 0 << 2 << 5;
    QTest::newRow("ETRM water") << 3 << int(VarType::IndexedDword) << 31 << 1 << 0 << 10;
}

void CompTest::aCellWhoseReadFailedIsNotWrittenBack() {
    QFETCH(int, profile);
    QFETCH(int, type);
    QFETCH(int, var);
    QFETCH(int, cell);
    QFETCH(int, program);
    QFETCH(int, writes);
    CompRig e(3, profile, 0);
    const auto kind = VarType(type);
    // Remembers the rig's value of the lost cell, to show later that the write left it untouched.
    const std::uint32_t kept =
        e.get(kind, std::uint8_t(var), 0, std::uint8_t(cell), std::uint8_t(program));
    const QString lost = Access(var, 0, cell, program);
    e.line->lost = {("read " + lost).toStdString()};
    e.open();
    QCOMPARE(e.boxes(), QStringList{kReadError});
    e.sent();
    e.click("tl_write_comp");
    const QStringList sent = e.sent();
    // Only the unread cell is skipped; the others go out, and the write error is reported
    // afterwards.
    QCOMPARE(sent.size(), writes - 1);
    QVERIFY(!sent.join(' ').contains(lost));
    QCOMPARE(e.boxes(), QStringList{kWriteError});
    // The regulator keeps its value.
    QCOMPARE(e.get(kind, std::uint8_t(var), 0, std::uint8_t(cell), std::uint8_t(program)), kept);
    // SETP has no cell selector for put, so the typed half is not run there.
    if (profile == 0)
        return;

    // Typed by the user, the cell goes out.
    e.put(cell, "50", "25");
    e.click("tl_write_comp");
    QCOMPARE(e.sent().size(), writes);
    QVERIFY(e.boxes().isEmpty());
    // For the time variable the typed 25 is checked as a word; for the others, 50 is checked as
    // float bits.
    if (kind == VarType::IndexedWord)
        QCOMPARE(e.get(kind, std::uint8_t(var), 0, std::uint8_t(cell), 0), 25u);
    else
        QCOMPARE(rk50::FloatFromBits(e.get(kind, std::uint8_t(var), 0, std::uint8_t(cell), 0)),
                 50.0f);
}

void CompTest::cellsLeftUnreadByALostPortShowZerosNotTheLastReadsValues() {
    CompRig e(3, 1, 0);
    for (std::uint8_t i = 0; i < 20; ++i) {
        // Row i+1 gets 60.5+i and 30+i, so row 20 shows 79.5.
        e.set(VarType::IndexedDword, 27, 0, rk50::BitsFromFloat(60.5f + i), i, 0);
        e.set(VarType::IndexedWord, 28, 0, 30u + i, i, 0);
    }
    e.open();
    QCOMPARE(e.cell(1, 20), QString::fromStdString(rk50::FormatProgramGrid(79.5, '.')));
    const QString zero = QString::fromStdString(rk50::FormatProgramGrid(0.0, '.'));
    struct Case {
        const char* name;
        const char* button;
    };
    // The page's own read, and a read of the whole circuit that stops before the table.
    for (const Case c : {Case{"čtení COMP", "tl_read_comp"}, Case{"čtení", "tl_read"}}) {
        // Each round plugs the port back, reopens it (0 means success) and reopens the editor, so
        // the grid again holds the read values before the port is lost.
        e.rig.ports->plugBack(e.rig.device);
        QCOMPARE(e.rig.app().line().OpenPort(1), 0);
        e.open();
        QCOMPARE(e.cell(1, 20), QString::fromStdString(rk50::FormatProgramGrid(79.5, '.')));
        // Drops the messages of the reopening, so that only those of the failed read are counted.
        e.boxes();
        e.rig.ports->unplug(e.rig.device);
        e.click(c.button);
        // A read that cannot reach the regulator clears every row to zeros instead of keeping the
        // values read before.
        for (int row = 1; row <= 20; ++row) {
            QCOMPARE(e.cell(1, row), zero);
            QCOMPARE(e.cell(2, row), QStringLiteral("0"));
        }
        // Exactly one message per failed read, whichever button started it.
        QCOMPARE(e.boxes().size(), 1);
    }
}

void CompTest::aRefusedSelectorWriteIsReportedOnceAndTheSelectorShowsTheRegulatorsChoice() {
    CompRig e(3, 0, 0);
    e.open();
    e.sent();
    e.station->faults().refuseWrites = true;
    // The refused profile write is followed by a table read, which shows what the regulator kept:
    // the SETP table.
    Pick(e.list("cb_prubeh"), 1);
    // The regulator stays on SETP, and so does the page.
    QCOMPARE(e.sent(), QStringList{"write 25/0 01"} + TableReads(0, 0));
    QCOMPARE(e.boxes(), QStringList{kWriteError});
    QCOMPARE(e.list("cb_prubeh")->currentIndex(), 0);
    QCOMPARE(e.m->image().programs[0].profileType, 0);
    // A refused program write also reports once and puts the selector back at the regulator's 0.
    Pick(e.list("cb_c_prog"), 3);
    QCOMPARE(e.boxes(), QStringList{kWriteError});
    QCOMPARE(e.list("cb_c_prog")->currentIndex(), 0);
    QCOMPARE(e.m->image().programs[0].programNumber, 0);

    // A silent line fails the write and the table read after it: still one message.
    e.station->faults().refuseWrites = false;
    e.station->faults().silent = true;
    // On a silent line the write and the reads after it all fail, yet a single message is shown.
    Pick(e.list("cb_prubeh"), 2);
    QCOMPARE(e.boxes(), QStringList{kWriteError});
    QCOMPARE(e.list("cb_prubeh")->currentIndex(), 0);
}

void CompTest::aRegulatorWithoutProgramsShowsNoTable_data() {
    QTest::addColumn<int>("variant");
    QTest::addColumn<bool>("table");
    QTest::newRow("not identified") << 0 << false;
    QTest::newRow("variant 1") << 1 << false;
    QTest::newRow("variant 2") << 2 << true;
    QTest::newRow("variant 3") << 3 << true;
}

void CompTest::aRegulatorWithoutProgramsShowsNoTable() {
    QFETCH(int, variant);
    QFETCH(bool, table);
    // A variant-3 regulator on RAMP first fills the grid.
    CompRig e(3, 1, 0);
    e.open();
    QVERIFY(!e.grid->isHidden());
    // Then the editor opens on another station of the line.
    e.rig.addStation(1, FirmwareOf(variant));
    rk50::SetDestinationAddress(e.rig.app().link(), 1);
    e.open();
    QCOMPARE(e.m->FirmwareVariant, variant);
    // Only variants 2 and 3 show the table.
    QCOMPARE(!e.grid->isHidden(), table);
}

void CompTest::aProgramNumberOutsideTheFiveSelectsNoProgram() {
    CompRig e(3, 1, 0);
    // The rig answers the program read with 7, outside the programs 0..4.
    e.line->changed["read 26/0"] = {7};
    e.open();
    QCOMPARE(e.boxes(), QStringList{kReadError});
    // No program is selected, the image keeps the 7, and no table is read, so row 1 stays a single
    // space.
    QCOMPARE(e.list("cb_c_prog")->currentIndex(), -1);
    QCOMPARE(e.m->image().programs[0].programNumber, 7);
    QCOMPARE(e.cell(1, 1), QStringLiteral(" "));
    const QStringList sent = e.sent();
    QVERIFY(!sent.join(' ').contains("read 27/0/"));

    // Read and write refuse to run with no program, each with its error; "Do tabulky" does nothing
    // and raises no message.
    e.click("tl_read_comp");
    QVERIFY(e.sent().isEmpty());
    QCOMPARE(e.boxes(), QStringList{kReadError});
    e.click("tl_write_comp");
    QVERIFY(e.sent().isEmpty());
    QCOMPARE(e.boxes(), QStringList{kWriteError});
    e.click("tl_doTabulky");
    QVERIFY(e.boxes().isEmpty());
    QCOMPARE(e.cell(1, 1), QStringLiteral(" "));

    // Choosing a program mends it.
    Pick(e.list("cb_c_prog"), 2);
    // Picking a valid program sends it with the profile and reads RAMP program 2, showing its
    // preset 70.000.
    QCOMPARE(e.sent(), (QStringList{"write 26/0 02", "write 25/0 01"} + TableReads(1, 2)));
    QCOMPARE(e.cell(1, 1), QStringLiteral("70.000"));
}

QTEST_MAIN(CompTest)
#include "tst_comp.moc"
