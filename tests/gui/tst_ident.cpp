// The identification dialog against simulated regulators (one that answers everything, one
// that answers only the older requests, none, one whose older replies carry no text), its
// one-shot timer per showing, and the about box.
#include "gui_rig.h"
#include "logging_peer.h"

#include "buslink/frame.h"
#include "ident/about_box.h"
#include "ident/identification_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace rk50test;
using rk50gui::Tabout_ident;

namespace {

// The first two texts appear as warning boxes; the last two are the labels' texts before any
// identification.
const QString kNoDevice = QStringLiteral("Nebylo identifikováno žádné zařízení");
const QString kNotVexa = QStringLiteral("Na lince není zařízení typu VEXA 04");
const QString kDefaultType = QStringLiteral("Typ zařízení - neidentifikováno");
const QString kDefaultVersion = QStringLiteral("Verze zařízení - neidentifikováno");

// Addresses at which the identification request and the older device-type request differ in
// their checksum, so that an older regulator can refuse the first and answer the second.
constexpr int kDa = 100;
// Written as the ini before start, so that the link's destination is the station at kDa.
const QByteArray kAddresses = "[ADRESA]\nDA=100\nSA=60\n";

// Opens the dialog from the menu; `inside` plays the user while it is on screen.
void ShowIdent(GuiRig& rig, const std::function<void(Tabout_ident&)>& inside) {
    // The handler returns Accepted whatever inside did.
    rig.platform.onDialog(QStringLiteral("about_ident"), [&](QDialog& d) {
        inside(static_cast<Tabout_ident&>(d));
        return int(QDialog::Accepted);
    });
    // The handler has run by the time this returns, so callers read what it captured right after
    // the call.
    rig.main().mn_identClick();
}

// Labels before and after the tick, and whether the tick was armed.
struct Showing {
    QStringList before;
    QStringList after;
    // Also cleared when the timer can be fired a second time in the same showing, so a timer that
    // re-arms itself fails the checks.
    bool ticked = false;
};

// Records both labels just before and just after one tick of Timer1.
Showing ShowAndTick(GuiRig& rig) {
    Showing s;
    ShowIdent(rig, [&](Tabout_ident& d) {
        s.before = {d.lb_zarizeni->text(), d.lb_verze->text()};
        s.ticked = Fire(d.Timer1);
        s.after = {d.lb_zarizeni->text(), d.lb_verze->text()};
        // One identification per showing.
        if (Fire(d.Timer1))
            s.ticked = false;
    });
    return s;
}

// A regulator of old firmware that answers the status request and the two older requests,
// but with replies too short to carry any text (LE 2).
class TextlessRegulator final : public rk50::BusPeer {
public:
    // Answers only requests addressed to kDa, swapping source and destination in each reply;
    // anything else gets no reply and looks like silence.
    void receive(const std::uint8_t* data, std::size_t n, std::int64_t atUs, std::int32_t,
                 std::vector<rk50::TimedByte>& reply) override {
        const std::vector<std::uint8_t> t(data, data + n);
        std::vector<std::uint8_t> out;
        // A six-byte frame is the status request: its destination is at index 1 and its source at
        // index 2.
        if (t.size() == 6 && t[0] == rk50::kSd1 && t[1] == kDa) {
            out = {rk50::kSd1, t[2], t[1], 0x00, rk50::FoldChecksum(t[2] + t[1] + 0u), rk50::kEd};
        } else if (t.size() >= 9 && t[0] == rk50::kSd2 && t[4] == kDa) {
            // t[1] is taken as the count of bytes from the destination at index 4 onward, with the
            // checksum right after them.
            const std::span<const std::uint8_t> summed(t.data() + 4, t[1]);
            // Only the requests with the plain checksum are answered.
            if (t[4 + t[1]] == rk50::PlainChecksum(summed))
                out = {rk50::kSd2, 2, 2, rk50::kSd2, t[5], t[4], 0x08, rk50::kEd};
        }
        // Each reply byte is timed 1000 µs after the request plus its index in microseconds: a
        // request at 5000 gives bytes at 6000, 6001, 6002 and so on.
        for (std::size_t i = 0; i < out.size(); ++i)
            reply.push_back({out[i], atUs + 1000 + static_cast<std::int64_t>(i)});
    }
};

} // namespace

// Each test builds its own GuiRig, so ini, stations, port writes and recorded boxes start empty
// every time.
class IdentTest : public QObject {
    Q_OBJECT
private slots:
    void theDialogIsDesignedAsTheFormSays();
    void eachRowOfTheMessageTable_data();
    void eachRowOfTheMessageTable();
    void olderRepliesWithoutTextShowTheUnknownTexts();
    void aSecondShowingFirstShowsThePreviousResult();
    void closingBeforeTheTickSendsNothing();
    void theIdentificationPausesTenMillisecondsBeforeEachRequest_data();
    void theIdentificationPausesTenMillisecondsBeforeEachRequest();
    void theAboutBoxShowsTheProgramsVersion();
    void withoutAVersionTheAboutBoxLeavesItBlank();
};

// Only the state before any showing is checked: Timer1 idle with a 1000 ms interval and both
// result labels holding the default texts.
void IdentTest::theDialogIsDesignedAsTheFormSays() {
    GuiRig rig;
    Tabout_ident& d = rig.start().about_ident();
    QCOMPARE(d.windowTitle(), QStringLiteral("About"));
    QCOMPARE(d.size(), QSize(443, 183));
    QCOMPARE(d.Label1a->text(), QStringLiteral("Výrobce:"));
    QVERIFY(!d.Label2a->text().isEmpty());
    QVERIFY(!d.lb_internet->text().isEmpty());
    QVERIFY(!d.Label4->text().isEmpty());
    QCOMPARE(d.Label1->text(), QStringLiteral("Načtené parametry z regulátoru:"));
    QVERIFY(d.Label1->font().bold());
    QCOMPARE(d.lb_zarizeni->text(), kDefaultType);
    QCOMPARE(d.lb_verze->text(), kDefaultVersion);
    QCOMPARE(d.OKButton->text(), QStringLiteral("OK"));
    QVERIFY(d.OKButton->isDefault());
    QVERIFY(!d.Timer1->isActive());
    QCOMPARE(d.Timer1->interval(), 1000);
    QVERIFY(!d.ProgramIcon->pixmap().isNull());
}

// The fallback station shows the same two texts as the full one, yet the user is warned it is not
// a VEXA 04; with nobody on the line the labels keep their defaults.
void IdentTest::eachRowOfTheMessageTable_data() {
    QTest::addColumn<QString>("station");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("boxes");
    const QStringList texts{QStringLiteral("VEXA 04 regulátor 4 okruhy"),
                            QStringLiteral("Ver.1.30 LX-T-40-03")};
    QTest::newRow("answers everything") << "full" << texts << QStringList{};
    QTest::newRow("answers only the older requests")
        << "fallback" << texts << QStringList{kNotVexa};
    QTest::newRow("nobody on the line")
        << "none" << QStringList{kDefaultType, kDefaultVersion} << QStringList{kNoDevice};
}

void IdentTest::eachRowOfTheMessageTable() {
    QFETCH(QString, station);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, boxes);
    GuiRig rig;
    rig.writeIni(kAddresses);
    // No station is added for the "none" row, so the line stays silent.
    if (station != QLatin1String("none")) {
        vexa04::StationConfig config;
        config.address = kDa;
        config.ident = station == QLatin1String("full") ? vexa04::IdentMode::Full
                                                        : vexa04::IdentMode::FallbackOnly;
        rig.bus->addStation(config);
    }
    rig.start();
    const Showing s = ShowAndTick(rig);
    QVERIFY(s.ticked);
    QCOMPARE(s.before, (QStringList{kDefaultType, kDefaultVersion}));
    QCOMPARE(s.after, labels);
    QCOMPARE(rig.platform.boxTexts(), boxes);
    // Every box, whatever its text, is a warning captioned ERROR with no owner window.
    for (const TestPlatform::Box& b : rig.platform.boxes) {
        QCOMPARE(b.caption, QStringLiteral("ERROR"));
        QCOMPARE(b.icon, MsgIcon::Warning);
        QVERIFY(!b.hasOwner);
    }
    QVERIFY(!rig.ports->isOpen(rig.device)); // the menu command closed the line again
}

// Because this peer answers but carries no text, the labels change from their defaults to the
// shorter unknown texts, and the not-a-VEXA warning still appears.
void IdentTest::olderRepliesWithoutTextShowTheUnknownTexts() {
    GuiRig rig;
    rig.writeIni(kAddresses);
    rig.attachPeer(rig.device, std::make_shared<TextlessRegulator>());
    rig.start();
    const Showing s = ShowAndTick(rig);
    QCOMPARE(s.after,
             (QStringList{QStringLiteral("neznámé zařízení"), QStringLiteral("neznámá verze")}));
    QCOMPARE(rig.platform.boxTexts(), QStringList{kNotVexa});
}

// Two stations that differ only in address and type text tell apart which regulator each showing
// talked to.
void IdentTest::aSecondShowingFirstShowsThePreviousResult() {
    GuiRig rig;
    rig.writeIni(kAddresses);
    vexa04::StationConfig config;
    config.address = kDa;
    config.typeText = "Kotelna sever";
    rig.bus->addStation(config);
    config.address = kDa + 1;
    config.typeText = "Kotelna jih";
    rig.bus->addStation(config);
    rig.start();
    QCOMPARE(ShowAndTick(rig).after[0], QStringLiteral("Kotelna sever"));

    // The next showing talks to another regulator.
    rk50::SetDestinationAddress(rig.app().link(), kDa + 1);
    const Showing second = ShowAndTick(rig);
    // Until the second tick, the labels still show the first regulator's result.
    QCOMPARE(second.before[0], QStringLiteral("Kotelna sever"));
    QCOMPARE(second.after[0], QStringLiteral("Kotelna jih"));
    QVERIFY(rig.platform.boxes.empty());
}

// Clicking OK while Timer1 is armed must stop it: afterwards Fire returns false, nothing was
// written to the port and the labels keep their defaults.
void IdentTest::closingBeforeTheTickSendsNothing() {
    GuiRig rig;
    rig.writeIni(kAddresses);
    vexa04::StationConfig config;
    config.address = kDa;
    rig.bus->addStation(config);
    rig.start();
    bool armed = false;
    ShowIdent(rig, [&](Tabout_ident& d) {
        armed = d.Timer1->isActive();
        QTest::mouseClick(d.OKButton, Qt::LeftButton);
    });
    QVERIFY(armed);
    Tabout_ident& d = rig.app().about_ident();
    QVERIFY(!d.isVisible());
    QVERIFY(!Fire(d.Timer1));
    QVERIFY(rig.ports->written(rig.device).empty());
    QCOMPARE(d.lb_zarizeni->text(), kDefaultType);
    QVERIFY(rig.platform.boxes.empty());
}

// "pause" entries come from the platform's sleep hook and the others from LoggingPeer, so the list
// shows each 10 ms pause in order with the request that follows it.
void IdentTest::theIdentificationPausesTenMillisecondsBeforeEachRequest_data() {
    QTest::addColumn<bool>("fallback");
    QTest::addColumn<QStringList>("exchange");
    QTest::newRow("identification") << false << QStringList{"status", "pause 10", "ident"};
    // The device-type request differs from the identification only in its checksum rule.
    QTest::newRow("the older requests")
        << true
        << QStringList{"status", "pause 10", "ident", "pause 10", "ident", "pause 10", "version"};
}

void IdentTest::theIdentificationPausesTenMillisecondsBeforeEachRequest() {
    QFETCH(bool, fallback);
    QFETCH(QStringList, exchange);
    GuiRig rig;
    rig.writeIni(kAddresses);
    vexa04::StationConfig config;
    config.address = kDa;
    config.ident = fallback ? vexa04::IdentMode::FallbackOnly : vexa04::IdentMode::Full;
    rig.bus->addStation(config);
    std::vector<std::string> log;
    rig.attachPeer(rig.device, std::make_shared<LoggingPeer>(*rig.bus, log));
    // Sleeps are logged instead of taken, so the test sees each pause without waiting for it.
    rig.platform.onSleep = [&](int ms) { log.push_back("pause " + std::to_string(ms)); };
    rig.start();
    // Clears what start logged, so that only this one showing's exchange is compared.
    log.clear();
    QVERIFY(ShowAndTick(rig).ticked);
    QStringList seen;
    for (const std::string& s : log)
        seen << QString::fromStdString(s);
    QCOMPARE(seen, exchange);
}

// Label5 carries the version text; the next test shows it empty once the platform has no file
// version.
void IdentTest::theAboutBoxShowsTheProgramsVersion() {
    GuiRig rig;
    rk50gui::TAboutBox& a = rig.start().AboutBox();
    QCOMPARE(a.windowTitle(), QStringLiteral("O aplikaci"));
    QCOMPARE(a.size(), QSize(324, 289));
    const QStringList texts{a.ProductName->text(), a.Label6->text(), a.LabelCompName->text(),
                            a.Label1->text(),      a.Label5->text(), a.Label4->text(),
                            a.Label2->text(),      a.Label3->text(), a.Label7->text(),
                            a.Label8->text(),      a.Label9->text(), a.OKButton->text()};
    QCOMPARE(texts, (QStringList{
                        "Název produktu",
                        "RK-50",
                        "Název firmy",
                        "Verze",
                        "Verze 1.1.0.0",
                        "Minimální systémové požadavky",
                        "-CPU Pentium 266 MHz nebo vyšší",
                        "-Microsoft Windows 95/98/ME nebo vyšší",
                        "-3 MB volného místa na pevném disku",
                        "-Systémová paměť 64 MB (128 MB doporučeno)",
                        "-VGA nebo vyšší rozlišení",
                        "OK",
                    }));
    for (QLabel* bold : {a.Label6, a.LabelCompany, a.Label5})
        QVERIFY(bold->font().bold());
    QVERIFY(!a.LabelCompany->text().isEmpty());
    QVERIFY(!a.Label10->text().isEmpty());
    QVERIFY(a.OKButton->isDefault());
    // The handler clicks OK itself but returns Rejected, so the Accepted result checked below
    // comes from the OK click, not from the handler's return value.
    rig.platform.onDialog(QStringLiteral("AboutBox"), [](QDialog& d) {
        QTest::mouseClick(static_cast<rk50gui::TAboutBox&>(d).OKButton, Qt::LeftButton);
        return int(QDialog::Rejected);
    });
    rig.main().mn_aboutClick();
    QCOMPARE(a.result(), int(QDialog::Accepted));
    // Opening the about box writes nothing to the line.
    QVERIFY(rig.ports->written(rig.device).empty());
}

void IdentTest::withoutAVersionTheAboutBoxLeavesItBlank() {
    GuiRig rig;
    // Cleared before start, so the box is built without any file version.
    rig.platform.fileVersion.clear();
    rk50gui::TAboutBox& a = rig.start().AboutBox();
    QCOMPARE(a.Label1->text(), QStringLiteral("Verze"));
    QCOMPARE(a.Label5->text(), QString());
    QVERIFY(rig.platform.boxes.empty());
}

QTEST_MAIN(IdentTest)
#include "tst_ident.moc"
