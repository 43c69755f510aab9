// The record window: the download through the menu with its progress and failure box, the
// listing, the export file byte for byte, and the interval's check and write.
#include "gui_rig.h"
#include "muting_peer.h"

#include "record/record_window.h"
#include "text/cp1250.h"
#include "text/numfmt.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace rk50test;
using rk50gui::TFormZaznam;

namespace {

// The text of the error box shown when part of the record cannot be read; the failed interval read
// and the cut download both expect it word for word.
const QString kRecordError = QStringLiteral("Chyba při čtení záznamu");

// The program with one third-variant regulator at address 0, the default one.
struct RecordRig {
    // The station is added before start(), and its pointer is kept so tests can set its variables
    // directly and compute the values the listing must show.
    RecordRig() {
        station = &rig.addStation(0);
        rig.start();
    }

    // Opens the window from the menu as the user does and runs `inside` while it is shown.
    void inWindow(const std::function<void(TFormZaznam&)>& inside) {
        // The handler runs `inside` while the menu's modal window is up, then answers Rejected so
        // the window closes and mn_zaznamClick returns.
        rig.platform.onDialog(QStringLiteral("FormZaznam"), [&](QDialog& d) {
            inside(static_cast<TFormZaznam&>(d));
            return int(QDialog::Rejected);
        });
        rig.main().mn_zaznamClick();
    }

    // A download of circuit `circuit` (0..3) through the window's controls.
    QStringList download(int circuit = 0) {
        // The lines are copied inside the callback, while the window is still shown, after the
        // read button's click has run the whole download.
        QStringList lines;
        inWindow([&](TFormZaznam& f) {
            Pick(f.cb_okruh, circuit);
            QTest::mouseClick(f.tl_cteni, Qt::LeftButton);
            lines = f.lines();
        });
        return lines;
    }

    // The app holds one record window, the same object the menu opens, so its list, record and
    // edits keep their state between inWindow calls and after the window is closed.
    TFormZaznam& window() { return rig.app().FormZaznam(); }
    // Every frame sent to the device, in order; tests compare its size before and after a click to
    // count what a button sent.
    const std::vector<std::vector<std::uint8_t>>& written() const {
        return rig.ports->written(rig.device);
    }

    GuiRig rig;
    vexa04::Vexa04Station* station = nullptr;
};

// Formats a measured value as the listing does, with the decimal separator passed in, so expected
// lines follow whichever separator the platform was given.
QString Value(float v, char separator) {
    return QString::fromStdString(rk50::FormatMeasured(v, separator));
}

// A file that cannot be opened reads as empty, so where that difference matters the tests check
// QFile::exists separately.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class RecordWindowTest : public QObject {
    Q_OBJECT
private slots:
    void theWindowIsDesignedAsTheFormSays();
    void theListingWalksBackFromTheWritePosition_data();
    void theListingWalksBackFromTheWritePosition();
    void aFailedIntervalReadShowsOneBoxBeforeAListingOfZeroSeconds();
    void anIntervalOf32768OrMoreIsShownNegative();
    void theExportFileHoldsTheListByteForByte();
    void anExportThatCannotBeWrittenIsReportedAndTheListStays();
    void aDownloadCutByAPulledAdapterListsZerosSaysSoAndIsNotExported();
    void aNonNumericIntervalIsRefusedBeforeAnythingIsSent();
    void theIntervalIsSentAsItsLow16Bits();
    void anIntervalWriteNotAcknowledgedIsReported();
};

void RecordWindowTest::theWindowIsDesignedAsTheFormSays() {
    RecordRig r;
    TFormZaznam& f = r.window();
    QCOMPARE(f.windowTitle(), QStringLiteral("Záznam"));
    QCOMPARE(f.size(), QSize(544, 431));
    QStringList items;
    for (int i = 0; i < f.cb_okruh->count(); ++i)
        items << f.cb_okruh->itemText(i);
    QCOMPARE(items, (QStringList{"okruh 1", "okruh 2", "okruh 3", "okruh 4"}));
    QCOMPARE(f.cb_okruh->currentIndex(), 0);
    QVERIFY(!f.cb_okruh->isEditable());
    QCOMPARE(f.tl_cteni->text(), QStringLiteral("Čtení"));
    QCOMPARE(f.tl_ulozit->text(), QStringLiteral("Uložit jako..."));
    QCOMPARE(f.Label1->text(), QStringLiteral("Rychlost záznamu"));
    QCOMPARE(f.ed_rychlost->text(), QStringLiteral("0"));
    QCOMPARE(f.Label2->text(), QStringLiteral("[s]"));
    QVERIFY(f.Label2->font().bold());
    QCOMPARE(f.tl_rychlost->text(), QStringLiteral("Změnit"));
    QCOMPARE(f.tl_cancel->text(), QStringLiteral("Storno"));
    // The bar runs to 256, one step per value of the record, and stays hidden until a download
    // shows it.
    QCOMPARE(f.bargraf->maximum(), 256);
    QVERIFY(f.bargraf->isHidden());
    QCOMPARE(f.SaveDialog1.title, QStringLiteral("Uložit soubor jako"));
    QCOMPARE(f.SaveDialog1.fileName, QStringLiteral("Záznam z regulátoru"));
    QCOMPARE(f.SaveDialog1.defaultSuffix, QStringLiteral("TXT"));
    QCOMPARE(f.SaveDialog1.filterName, QStringLiteral("Textový soubor [*.txt]"));
    QCOMPARE(f.SaveDialog1.filterPattern, QStringLiteral("*.txt"));
    QVERIFY(f.SaveDialog1.confirmOverwrite);
}

void RecordWindowTest::theListingWalksBackFromTheWritePosition_data() {
    QTest::addColumn<int>("writePosition");
    QTest::addColumn<int>("newestSlot");
    QTest::addColumn<int>("oldestSlot");
    QTest::newRow("position 0") << 0 << 255 << 0;
    QTest::newRow("position 255") << 255 << 254 << 255;
}

void RecordWindowTest::theListingWalksBackFromTheWritePosition() {
    QFETCH(int, writePosition);
    QFETCH(int, newestSlot);
    QFETCH(int, oldestSlot);
    RecordRig r;
    // A comma here shows that values are formatted with the platform's separator rather than a
    // fixed point.
    r.rig.platform.separator = QLatin1Char(',');
    // A stopped record at the given position.
    vexa04::Vexa04Station& st = *r.station;
    // Variable 46 index 1 is the interval word (the 40000 test sets it there and sees it listed),
    // index 0 the write position byte.
    QCOMPARE(st.writeVariable(vexa04::VarType::Word, 46, 1, 0, 0, 0), vexa04::WriteResult::Stored);
    QCOMPARE(st.writeVariable(vexa04::VarType::Byte, 46, 0, 0, 0, std::uint32_t(writePosition)),
             vexa04::WriteResult::Stored);

    // Circuit index 2 is listed in the header as "Okruh: 3".
    const QStringList lines = r.download(2);
    const QDateTime at = r.rig.platform.now();
    // 263 lines: seven header lines, then one line for each of the 256 values.
    QCOMPARE(lines.size(), 263);
    QCOMPARE(lines.mid(0, 7), (QStringList{
                                  "Záznam z regulátoru    " + at.toString("dd.MM.yyyy") + "     " +
                                      at.toString("HH:mm:ss"),
                                  "Okruh: 3",
                                  "Počet zaznamenaných hodnot 256",
                                  "Rychlost záznamu: 0[s]",
                                  "Délka záznamu: 0hod., 0min.",
                                  "Údaj s pořadovým číslem 1 je poslední (aktuální) záznam",
                                  QString(77, QLatin1Char('-')),
                              }));
    QCOMPARE(lines[7], "1;   " + Value(st.recordValue(2, newestSlot), ','));
    QCOMPARE(lines[262], "256;   " + Value(st.recordValue(2, oldestSlot), ','));
    for (int k = 1; k <= 256; ++k) {
        // The newest value is one slot behind the write position and the list walks back from
        // there; adding 512 keeps the difference non-negative before the modulo. With position 0,
        // k=1 gives 511 % 256 = 255 and k=256 gives 0; with position 255, k=1 gives 254 and k=256
        // gives 255.
        const int slot = (writePosition - k + 512) % 256;
        QCOMPARE(lines[6 + k], QString::number(k) + ";   " + Value(st.recordValue(2, slot), ','));
    }
    QCOMPARE(r.window().record(2).writePosition, writePosition);
    QCOMPARE(r.window().ed_rychlost->text(), QStringLiteral("0"));
    // After the download the bar is hidden again and back at 0, and no box was shown.
    QVERIFY(r.window().bargraf->isHidden());
    QCOMPARE(r.window().bargraf->value(), 0);
    QVERIFY(r.rig.platform.boxes.empty());
}

void RecordWindowTest::aFailedIntervalReadShowsOneBoxBeforeAListingOfZeroSeconds() {
    RecordRig r;
    // The peer mutes only the read of variable 46 index 1, the interval, so every other read of
    // the download still answers.
    r.rig.attachPeer(r.rig.device,
                     std::make_shared<MutingPeer>(*r.rig.bus, MutingPeer::Read(0x01, 46, 1)));
    // A non-zero interval in the edit beforehand shows that the failed read sets it to 0 rather
    // than leaving the old text.
    r.window().ed_rychlost->setText(QStringLiteral("25"));
    int listedAtBox = -1;
    int barAtBox = -1;
    // Runs as each box is shown and records how many lines the list held then and the bar's value
    // if visible, which tells when within the download the box appeared.
    r.rig.platform.onBox = [&](const TestPlatform::Box&) {
        listedAtBox = r.window().ListBox->count();
        barAtBox = r.window().bargraf->isVisible() ? r.window().bargraf->value() : -1;
    };
    const QStringList lines = r.download();
    QCOMPARE(r.rig.platform.boxes.size(), std::size_t(1));
    const TestPlatform::Box& box = r.rig.platform.boxes[0];
    QCOMPARE(box.text, kRecordError);
    QCOMPARE(box.caption, QStringLiteral("Komunikace"));
    QCOMPARE(box.icon, MsgIcon::Error);
    QVERIFY(!box.hasOwner);
    // The box came with the list still empty and the bar at its maximum of 256, so the listing was
    // filled only after the error was reported.
    QCOMPARE(listedAtBox, 0);
    QCOMPARE(barAtBox, 256);
    QCOMPARE(lines.size(), 263);
    QCOMPARE(lines[3], QStringLiteral("Rychlost záznamu: 0[s]"));
    QCOMPARE(lines[4], QStringLiteral("Délka záznamu: 0hod., 0min."));
    QCOMPARE(r.window().ed_rychlost->text(), QStringLiteral("0"));
    // The values themselves came.
    QCOMPARE(lines[7],
             "1;   " +
                 Value(r.station->recordValue(0, (r.station->writePosition() + 255) % 256), '.'));
}

void RecordWindowTest::anIntervalOf32768OrMoreIsShownNegative() {
    RecordRig r;
    // 40000 does not fit a signed 16-bit value, so it is listed as 40000 − 65536 = −25536.
    QCOMPARE(r.station->writeVariable(vexa04::VarType::Word, 46, 1, 0, 0, 40000),
             vexa04::WriteResult::Stored);
    const QStringList lines = r.download();
    QCOMPARE(r.window().ed_rychlost->text(), QStringLiteral("-25536"));
    QCOMPARE(lines[3], QStringLiteral("Rychlost záznamu: -25536[s]"));
    // The length is 256 values × −25536 s = −6537216 s: −1815 h take −6534000 s, the remaining
    // −3216 s give −53 min, both cut toward zero.
    QCOMPARE(lines[4], QStringLiteral("Délka záznamu: -1815hod., -53min."));
    QCOMPARE(lines[2], QStringLiteral("Počet zaznamenaných hodnot 256"));
}

void RecordWindowTest::theExportFileHoldsTheListByteForByte() {
    RecordRig r;
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("prázdný.txt"));
    const QString full = dir.filePath(QStringLiteral("záznam.txt"));
    // The target is first filled with 5000 bytes of 'x'; the cancelled save must leave them all,
    // and the byte-for-byte comparison fails if any stays after the real save.
    QFile old(full);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(5000, 'x'));
    old.close();

    // Before any download the list is empty, and so is the file.
    r.rig.platform.saveAnswers = {empty};
    // The window has never been shown yet; saving still writes a file, and it is empty.
    QTest::mouseClick(r.window().tl_ulozit, Qt::LeftButton);
    QVERIFY(QFile::exists(empty));
    QCOMPARE(ReadAll(empty), QByteArray());

    QStringList lines;
    r.inWindow([&](TFormZaznam& f) {
        QTest::mouseClick(f.tl_cteni, Qt::LeftButton);
        lines = f.lines();
        // The save answers are used in order: the first click is cancelled, the second gets the
        // path.
        r.rig.platform.saveAnswers = {std::nullopt, full};
        QTest::mouseClick(f.tl_ulozit, Qt::LeftButton); // cancelled: nothing happens
        QCOMPARE(ReadAll(full), QByteArray(5000, 'x'));
        QTest::mouseClick(f.tl_ulozit, Qt::LeftButton);
    });
    // Three save dialogs in all: the one before the download, the cancelled one and the last.
    QCOMPARE(r.rig.platform.saveRequests.size(), std::size_t(3));
    QCOMPARE(r.rig.platform.saveRequests[1].title, QStringLiteral("Uložit soubor jako"));

    // The expected file is each list line converted from UTF-8 to code page 1250 and ended with CR
    // LF.
    QByteArray expected;
    for (const QString& line : lines)
        expected += QByteArray::fromStdString(rk50::Utf8ToCp1250(line.toStdString())) + "\r\n";
    const QByteArray bytes = ReadAll(full);
    QCOMPARE(bytes, expected);
    QVERIFY(bytes.startsWith("Z\xE1znam z regul\xE1toru    "));
    // The default interval is 10 s, so the length is 256 × 10 = 2560 s = 42 min 40 s, listed as 0
    // h 42 min.
    QVERIFY(
        bytes.contains("\r\nD\xE9lka z\xE1znamu: 0hod., 42min.\r\n\xDA\x64\x61j s po\xF8"
                       "adov\xFDm \xE8\xEDslem 1 je posledn\xED (aktu\xE1ln\xED) z\xE1znam\r\n"));
    // "256;   " is seven characters, so mid(7) is the last value alone, ASCII digits that toLatin1
    // keeps unchanged.
    QVERIFY(bytes.endsWith("256;   " + lines.last().mid(7).toLatin1() + "\r\n"));
    // As many LF as CR LF pairs means no line ends with a bare LF; there are 263 lines, each
    // ended.
    QCOMPARE(bytes.count("\r\n"), 263);
    QCOMPARE(bytes.count('\n'), 263);
    QVERIFY(r.rig.platform.boxes.empty());
}

void RecordWindowTest::anExportThatCannotBeWrittenIsReportedAndTheListStays() {
    RecordRig r;
    const QStringList lines = r.download();
    // The folder does not exist, so the file cannot be created.
    r.rig.platform.saveAnswers = {QStringLiteral("/nonexistent-rk50/záznam.txt")};
    QTest::mouseClick(r.window().tl_ulozit, Qt::LeftButton);
    QCOMPARE(r.rig.platform.boxes.size(), std::size_t(1));
    QVERIFY(r.rig.platform.boxes[0].text.contains(QStringLiteral("nelze vytvořit")));
    QCOMPARE(r.rig.platform.boxes[0].icon, MsgIcon::Error);
    // The failed export leaves the listing as the download made it.
    QCOMPARE(r.window().lines(), lines);
}

void RecordWindowTest::aDownloadCutByAPulledAdapterListsZerosSaysSoAndIsNotExported() {
    RecordRig r;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("záznam.txt"));
    r.download(); // a whole record first: none of its values may stay
    const std::uint8_t earlierPosition = r.window().record(0).writePosition;
    // A non-zero position from the first download makes its reset to 0 after the cut visible.
    QVERIFY(earlierPosition != 0);
    // Boxes from the first download are cleared so the counts below cover only the cut one.
    r.rig.platform.clearBoxes();

    QStringList lines;
    r.inWindow([&](TFormZaznam& f) {
        // The adapter goes while slot 100 is being read.
        const QMetaObject::Connection pull =
            QObject::connect(f.bargraf, &QProgressBar::valueChanged, [&](int value) {
                if (value == 101)
                    r.rig.ports->unplug(r.rig.device);
            });
        QTest::mouseClick(f.tl_cteni, Qt::LeftButton);
        // Disconnected right after the click so the handler no longer fires once the download has
        // ended.
        QObject::disconnect(pull);
        lines = f.lines();
        r.rig.platform.saveAnswers = {path};
        QTest::mouseClick(f.tl_ulozit, Qt::LeftButton);
    });
    r.rig.ports->plugBack(r.rig.device);

    const rk50::RegulatorRecord& record = r.window().record(0);
    // Slots 0..99 hold the station's values and every slot from 100 on is 0, with nothing left
    // over from the first download.
    for (int s = 0; s < rk50::kRecordSlots; ++s)
        QCOMPARE(record.values[std::size_t(s)], s < 100 ? r.station->recordValue(0, s) : 0.0f);
    QCOMPARE(record.writePosition, std::uint8_t(0));
    QCOMPARE(lines.size(), 264);
    QCOMPARE(lines[6], QStringLiteral("Záznam je neúplný (přístroj odpojen, přečteno 101 z 256 "
                                      "hodnot), nepřečtené hodnoty jsou 0"));
    // The read error, then the export refused without asking for a name.
    QCOMPARE(r.rig.platform.boxes.size(), std::size_t(2));
    QCOMPARE(r.rig.platform.boxes[0].text, kRecordError);
    QVERIFY(r.rig.platform.boxes[1].text.startsWith(
        QStringLiteral("Záznam je neúplný (přístroj odpojen, přečteno 101 z 256 hodnot)")));
    // No save dialog was opened and no file created: the incomplete record is refused before a
    // name is asked for.
    QCOMPARE(r.rig.platform.saveRequests.size(), std::size_t(0));
    QVERIFY(!QFile::exists(path));
}

void RecordWindowTest::aNonNumericIntervalIsRefusedBeforeAnythingIsSent() {
    // Letters, an empty text, a decimal comma and a number past 32 bits; each gets a fresh rig.
    for (const QString& text : {QStringLiteral("12a"), QStringLiteral(""), QStringLiteral("1,5"),
                                QStringLiteral("99999999999")}) {
        RecordRig r;
        std::size_t sentBefore = 0;
        bool focused = false;
        r.inWindow([&](TFormZaznam& f) {
            // Counted inside the window, after the frames that opening it sent, so only frames
            // caused by the button are compared.
            sentBefore = r.written().size();
            f.ed_rychlost->setText(text);
            QTest::mouseClick(f.tl_rychlost, Qt::LeftButton);
            focused = f.focusWidget() == f.ed_rychlost;
        });
        QCOMPARE(r.written().size(), sentBefore);
        QCOMPARE(r.rig.platform.boxes.size(), std::size_t(1));
        const TestPlatform::Box& box = r.rig.platform.boxes[0];
        QCOMPARE(box.text, QStringLiteral("Je nutné zadávat pouze čísla"));
        QCOMPARE(box.caption, QStringLiteral("CHYBA"));
        QCOMPARE(box.icon, MsgIcon::Warning);
        QVERIFY(box.hasOwner);
        // The refused text is replaced by "0", the edit gets the focus, and the station keeps its
        // interval of 10.
        QCOMPARE(r.window().ed_rychlost->text(), QStringLiteral("0"));
        QVERIFY(focused);
        QCOMPARE(r.station->recordInterval(), std::uint16_t(10));
    }
}

void RecordWindowTest::theIntervalIsSentAsItsLow16Bits() {
    RecordRig r;
    std::size_t sentBefore = 0;
    r.inWindow([&](TFormZaznam& f) {
        sentBefore = r.written().size();
        f.ed_rychlost->setText(QStringLiteral("40000"));
        QTest::mouseClick(f.tl_rychlost, Qt::LeftButton);
    });
    QCOMPARE(r.written().size(), sentBefore + 1);
    const std::vector<std::uint8_t>& t = r.written().back();
    // Bytes 7 to 12 of the last frame; 40000 is 0x9C40, sent low byte first as 0x40 then 0x9C.
    QCOMPARE(std::vector<std::uint8_t>(t.begin() + 7, t.begin() + 13),
             (std::vector<std::uint8_t>{0x02, 0x01, 46, 0x01, 0x40, 0x9C}));
    QCOMPARE(r.station->recordInterval(), std::uint16_t(40000));
    QVERIFY(r.rig.platform.boxes.empty());
}

void RecordWindowTest::anIntervalWriteNotAcknowledgedIsReported() {
    RecordRig r;
    // The station refuses every write, so the interval write is not acknowledged and the interval
    // stays 10.
    r.station->faults().refuseWrites = true;
    r.inWindow([&](TFormZaznam& f) {
        f.ed_rychlost->setText(QStringLiteral("60"));
        QTest::mouseClick(f.tl_rychlost, Qt::LeftButton);
    });
    QCOMPARE(r.rig.platform.boxes.size(), std::size_t(1));
    const TestPlatform::Box& box = r.rig.platform.boxes[0];
    QCOMPARE(box.text, QStringLiteral("Chyba při zápisu"));
    QCOMPARE(box.caption, QStringLiteral("Komunikace"));
    QCOMPARE(box.icon, MsgIcon::Error);
    QVERIFY(!box.hasOwner);
    QCOMPARE(r.station->recordInterval(), std::uint16_t(10));
}

QTEST_MAIN(RecordWindowTest)
#include "tst_record.moc"
