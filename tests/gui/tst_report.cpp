// The service report from the editor (Soubor › Servisní protokol…): the questions, the
// regulator read whole, the PDF with the trend chart as vectors. The PDF's text (pdftotext
// -layout) holds every value of a variant-3 regulator in its row, the COMP tables across pages
// included, and the journal's changes; every font is embedded.
#include "editor_rig.h"
#include "report_text.h"

#include "journal/journal.h"
#include "monitor/trend_chart.h"
#include "params/parameter_files.h"
#include "params/report_dialog.h"
#include "pdf/report_pdf.h"
#include "regulator/parameter_set_transfer.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPicture>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <tuple>

using namespace rk50test;
using vexa04::VarType;

namespace {

// pdftotext is a tool of the Linux machine: under Wine the PDF is made and checked as a file,
// and its text is read where the tool is.
#define REQUIRE_PDFTOTEXT()                                                                        \
    do {                                                                                           \
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())                 \
            QSKIP("pdftotext is not on this system");                                              \
    } while (0)

std::string Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return "failed: " + p.readAllStandardError().toStdString();
    return p.readAllStandardOutput().toStdString();
}

struct ReportRig : EditorRig {
    ReportRig() {
        open();
        rig.platform.clearBoxes();
        pdf = dir.filePath(QStringLiteral("protokol.pdf"));
        journal = dir.filePath(QStringLiteral("journal.jsonl")).toStdString();
        m->reportJournal = [this] { return journal; };
    }
    // The questions answered: the site, the journal from 2000 on; the file chosen.
    void make(const QString& site) {
        rig.platform.onDialog(QStringLiteral("FormProtokol"), [site](QDialog& d) {
            auto& ask = static_cast<rk50gui::TFormProtokol&>(d);
            ask.ed_misto->setText(site);
            ask.cx_zmeny->setChecked(true);
            ask.ed_zmeny->setDateTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
            return int(QDialog::Accepted);
        });
        rig.platform.saveAnswers.push_back(pdf);
        m->mn_protokol->trigger();
    }
    std::vector<std::string> text() {
        return PdfTextLines(Run(QStringLiteral("pdftotext"),
                                {QStringLiteral("-layout"), pdf, QStringLiteral("-")}));
    }

    QTemporaryDir dir;
    QString pdf;
    std::string journal;
};

class ReportWindow : public QObject {
    Q_OBJECT
private slots:
    void menuItemWritesThePdfWithTheChartAsVectorsAndTheJournalsChanges();
    void everyValueOfAVariantThreeRegulatorStandsInItsRowOnPaper();
    void aValueNotReadIsPrintedAsNotReadAndSaidInTheMessage();
    void stoppedInTheProgressWindowItWritesNoFile();
    void aCancelledQuestionReadsNothing();
    void controlCharactersOfAHandedOverTextAreDrawnAsQuestionMarks();
};

void ReportWindow::menuItemWritesThePdfWithTheChartAsVectorsAndTheJournalsChanges() {
    ReportRig f;
    rk50::JournalRecord change;
    change.time = "2026-12-15T08:00:00+00:00";
    change.circuit = 1;
    change.mnemonic = "HYST";
    change.caption = "Hystereze";
    change.before = "1";
    change.sent = "0.5";
    change.outcome = "verified";
    std::string problem;
    rk50::JournalFile(f.journal).Append(change, problem);
    rk50gui::TrendChart chart;
    for (int i = 0; i < 120; ++i)
        for (int c = 0; c < 4; ++c)
            chart.addPoint(c, 1'700'000'000'000LL + i * 1000,
                           40 + 10 * c + 5 * std::sin(i / 15.0 + c));
    f.m->reportChart = [&chart](QPicture& picture) {
        QPainter painter(&picture);
        chart.drawChart(painter, QRect(0, 0, 720, 300));
    };
    f.make(QStringLiteral("Kotelna Jih, Brno"));

    QCOMPARE(f.boxes(), QStringList{QStringLiteral("Servisní protokol uložen do souboru\n") +
                                    QDir::toNativeSeparators(f.pdf)});
    QFile file(f.pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(5) == "%PDF-");
    REQUIRE_PDFTOTEXT();
    const std::vector<std::string> lines = f.text();
    const auto holds = [&lines](const std::vector<std::string>& texts) {
        for (const std::string& l : lines)
            if (HoldsInOrder(l, 0, texts))
                return true;
        return false;
    };
    QVERIFY(holds({"Zákazník, místo", "Kotelna Jih, Brno"}));
    QVERIFY(holds({"Průběh měřených hodnot (hlavní okno)"}));
    QVERIFY(holds({"2", "HYST", "Hystereze", "1", "0.5", "zapsáno a ověřeno"}));
    QVERIFY(holds({"Strana 1 z"}));
    // Every word inside the page's margins (15 mm of 595 × 842 points, the foot's 20): the chart
    // fills its box and no more.
    const QString words = QString::fromStdString(
        Run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), f.pdf, QStringLiteral("-")}));
    const QRegularExpression box(QStringLiteral(
        "xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)<"));
    int counted = 0;
    for (const QRegularExpressionMatch& m : box.globalMatch(words)) {
        ++counted;
        QVERIFY2(m.captured(1).toDouble() >= 42 && m.captured(3).toDouble() <= 553 &&
                     m.captured(2).toDouble() >= 42 && m.captured(4).toDouble() <= 830,
                 qPrintable(m.captured(0)));
    }
    QVERIFY(counted > 100);
    // The legend at the chart's right edge is on the page, not pushed off it.
    QVERIFY(holds({"1 okruh"}));
    QVERIFY(holds({"4 okruh"}));
    // The chart is drawn, not pasted as a picture of pixels.
    QCOMPARE(Run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), f.pdf}).find("image"),
             std::string::npos);
    std::string why;
    QVERIFY2(EveryFontEmbedded(Run(QStringLiteral("pdffonts"), {f.pdf}), why), why.c_str());
    // With RK50_SHOTS naming a folder, its first two pages for the documentation.
    const QString folder = qEnvironmentVariable("RK50_SHOTS");
    if (!folder.isEmpty())
        Run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
             QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("2"),
             f.pdf, QDir(folder).filePath(QStringLiteral("service-report"))});
}

void ReportWindow::everyValueOfAVariantThreeRegulatorStandsInItsRowOnPaper() {
    ReportRig f;
    // Values of its own in a parameter, a program table's last row and a curve.
    f.set(VarType::Dword, 14, 1, 0x3E800000);              // c2 HYST 0.25
    f.set(VarType::IndexedWord, 28, 2, 1234, 19, 4);       // c3 RAMP program 4, time 19
    f.set(VarType::IndexedDword, 32, 3, 0xC1200000, 4, 2); // c4 ETRM program 2, air -10
    f.make(QString());
    QCOMPARE(f.boxes().size(), 1);
    REQUIRE_PDFTOTEXT();
    const std::vector<std::string> lines = f.text();

    // What the regulator holds, read once more the same way.
    rk50::ParameterSetPacing pacing;
    pacing.pause = [&f](int ms) { f.rig.platform.sleepMs(ms); };
    const rk50::RegulatorRead r = rk50::ReadRegulator(f.rig.app().link(), false, {}, pacing);
    QVERIFY(r.failed.empty());
    QCOMPARE(r.variant, 3);

    std::map<std::vector<std::string>, std::vector<std::string>> parameters;
    // (circuit, profile, row) → the row's values, program by program.
    std::map<std::tuple<int, std::string, int>, std::vector<std::string>> tables;
    for (const rk50::SetValue& v : r.set.values()) {
        const std::string text = v.text(r.set.image);
        if (v.kind == rk50::SetValue::Kind::Cell && v.profile != rk50::ProgramProfile::Setp)
            tables[{v.circuit + 1, v.mnemonic(), v.row}].push_back(text);
        else if (v.kind == rk50::SetValue::Kind::Cell)
            parameters[{std::to_string(v.row), "Žádaná hodnota"}].push_back(text);
        else
            parameters[{v.mnemonic(), v.caption()}].push_back(text);
    }
    for (const auto& [lead, texts] : parameters) {
        std::size_t after = 0;
        const std::size_t at = RowLine(lines, lead, after);
        QVERIFY2(at != std::string::npos, lead[0].c_str());
        QVERIFY2(HoldsInOrder(lines[at], after, texts), lines[at].c_str());
    }
    // The program tables: a row under its table's title, also where the table goes on
    // over a page break under its title and header again.
    const QRegularExpression title(QStringLiteral("^\\s*COMP: okruh (\\d), (RAMP|JUMP|ETRM)"));
    int circuit = 0;
    std::string profile;
    std::size_t found = 0, continued = 0;
    for (const std::string& line : lines) {
        const QRegularExpressionMatch m = title.match(QString::fromStdString(line));
        if (m.hasMatch()) {
            circuit = m.captured(1).toInt();
            profile = m.captured(2).toStdString();
            continued += line.find("(pokračování)") != std::string::npos;
            continue;
        }
        std::istringstream in(line);
        int row = -1;
        if (circuit == 0 || !(in >> row))
            continue;
        const auto it = tables.find({circuit, profile, row});
        if (it == tables.end())
            continue;
        std::size_t at = 0;
        QVERIFY(HoldsInOrder(line, 0, {std::to_string(row)}, &at));
        QVERIFY2(HoldsInOrder(line, at, it->second), line.c_str());
        ++found;
    }
    QCOMPARE(found, tables.size());
    QVERIFY(continued > 0);
    QVERIFY(tables.at({3, "RAMP", 19}).at(9) == "1234");
    QVERIFY(tables.at({4, "ETRM", 4}).at(5) == "-10");
}

void ReportWindow::aValueNotReadIsPrintedAsNotReadAndSaidInTheMessage() {
    ReportRig f;
    // Circuit 2's hysteresis never answers, also when asked again.
    f.line->lost = {"read 14/1"};
    f.make(QString());
    QCOMPARE(f.boxes(), QStringList{QStringLiteral("Servisní protokol uložen do souboru\n") +
                                    QDir::toNativeSeparators(f.pdf) +
                                    QStringLiteral("\nNepřečteno hodnot: 1 (v protokolu označeny "
                                                   "„nepřečteno“)")});
    std::size_t after = 0;
    REQUIRE_PDFTOTEXT();
    const std::vector<std::string> lines = f.text();
    const std::size_t at = RowLine(lines, {"HYST", "Hystereze"}, after);
    QVERIFY(at != std::string::npos);
    QVERIFY2(HoldsInOrder(lines[at], after, {"1", "nepřečteno", "1", "0.5"}), lines[at].c_str());
}

void ReportWindow::stoppedInTheProgressWindowItWritesNoFile() {
    ReportRig f;
    auto* prubeh = f.m->findChild<rk50gui::TFormPrubeh*>(QStringLiteral("FormPrubeh"));
    int pauses = 0;
    f.rig.platform.afterSleep = [&] {
        prubeh = f.m->findChild<rk50gui::TFormPrubeh*>(QStringLiteral("FormPrubeh"));
        if (prubeh != nullptr && prubeh->isVisible() && ++pauses == 100)
            QTest::mouseClick(prubeh->tl_prerusit, Qt::LeftButton);
    };
    f.make(QStringLiteral("Kotelna"));
    f.rig.platform.afterSleep = nullptr;
    QCOMPARE(pauses >= 100, true);
    const QStringList boxes = f.boxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].startsWith(QStringLiteral("Čtení přerušeno, protokol nebyl vytvořen")),
             qPrintable(boxes[0]));
    QVERIFY(!QFile::exists(f.pdf));
}

void ReportWindow::aCancelledQuestionReadsNothing() {
    ReportRig f;
    f.sent();
    f.rig.platform.onDialog(QStringLiteral("FormProtokol"),
                            [](QDialog&) { return int(QDialog::Rejected); });
    f.m->mn_protokol->trigger();
    QVERIFY(f.rig.platform.saveRequests.empty());
    QVERIFY(f.sent().isEmpty());
    QVERIFY(!QFile::exists(f.pdf));
}

void ReportWindow::controlCharactersOfAHandedOverTextAreDrawnAsQuestionMarks() {
    rk50::ServiceReport report;
    report.title = "Protokol";
    report.header = {{"Zákazník", "Kotelna\nJih\x1b[31m"}};
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("p.pdf"));
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(rk50::ReportPdf(report));
    file.close();
    REQUIRE_PDFTOTEXT();
    const std::vector<std::string> lines = PdfTextLines(
        Run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}));
    QVERIFY(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return HoldsInOrder(l, 0, {"Zákazník", "Kotelna?Jih?[31m"});
    }));
}

} // namespace

QTEST_MAIN(ReportWindow)
#include "tst_report.moc"
