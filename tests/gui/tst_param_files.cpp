// The editor's parameter files: saving the regulator, comparing it with a file (a table the
// user can copy) and writing a file into it after a question naming the file and the address;
// a damaged file refused before any telegram; a refusing regulator reported value by value.
#include "editor_rig.h"

#include "buslink/services.h"
#include "params/parameter_files.h"
#include "params/unitmenu.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace rk50test;
using rk50gui::Tmenu_mod;
using vexa04::VarType;

namespace {

// The editor opened on a variant-3 regulator at address 0, and a folder for the files.
struct FilesRig : EditorRig {
    FilesRig() {
        open();
        rig.platform.clearBoxes();
        rig.ports->clearWritten(rig.device);
        path = dir.filePath(QStringLiteral("kotel.txt"));
    }
    // The file chosen in the next open dialog (compare, write), and the answers to the next
    // questions.
    void choose(const QString& file, std::initializer_list<MsgAnswer> answers = {}) {
        rig.platform.openAnswers.push_back(file);
        for (MsgAnswer a : answers)
            rig.platform.answers.push_back(a);
    }
    // The same for the save dialog.
    void chooseToSave(const QString& file, std::initializer_list<MsgAnswer> answers = {}) {
        rig.platform.saveAnswers.push_back(file);
        for (MsgAnswer a : answers)
            rig.platform.answers.push_back(a);
    }
    void save() {
        chooseToSave(path, {MsgAnswer::No});
        m->mn_ulozit->trigger();
    }
    QByteArray fileText() {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    std::size_t telegrams() { return rig.ports->written(rig.device).size(); }

    QTemporaryDir dir;
    QString path;
};

// The rows of the table dialog, read while it is on screen.
struct TableSeen {
    QString title;
    QList<QStringList> rows;
    QString copied;
};
void WatchTable(FilesRig& f, TableSeen& seen) {
    f.rig.platform.onDialog(QStringLiteral("FormRozdily"), [&seen](QDialog& d) {
        auto& table = static_cast<rk50gui::TFormRozdily&>(d);
        seen.title = table.windowTitle();
        for (int r = 0; r < table.Grid->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < 5; ++c)
                cells << table.Grid->item(r, c)->text();
            seen.rows << cells;
        }
        table.tl_copy->click();
        seen.copied = QApplication::clipboard()->text();
        return int(QDialog::Accepted);
    });
}

} // namespace

class ParamFilesTest : public QObject {
    Q_OBJECT
private slots:
    void saveWritesTheWholeRegulatorWithoutPasswordsUnlessAsked();
    void compareShowsTheOneChangedFieldInATableToCopy();
    void loadAsksNamingFileAndAddressThenWritesAndReadsBack();
    void aDamagedFileIsRefusedWithItsLineBeforeAnyTelegram();
    void aRefusingRegulatorIsReportedValueByValue();
};

void ParamFilesTest::saveWritesTheWholeRegulatorWithoutPasswordsUnlessAsked() {
    FilesRig f;
    f.set(VarType::Dword, 4, 0, rk50::BitsFromFloat(0.1f));
    f.set(VarType::Word, 24, 1, 1234);
    f.save();
    QCOMPARE(f.rig.platform.saveRequests.back().fileName, QStringLiteral("regulator-0.txt"));
    const QString text = QString::fromUtf8(f.fileText());
    QVERIFY(text.startsWith(QStringLiteral("rk50-parameter-set = 1\n")));
    QVERIFY(text.contains(
        QStringLiteral("c1 OPL_ ala.alarmLow = 0.1 0x3DCCCCCD  # Optický alarm LOW\n")));
    QVERIFY(text.contains(QStringLiteral("firmware = LX-T-40-03\nvariant = 3\nstation = 0\n")));
    QVERIFY(!text.contains(QStringLiteral("HES1")));
    QCOMPARE(f.rig.platform.boxes.front().text,
             QStringLiteral("Uložit do souboru také hesla HES1 a HES2?"));
    QVERIFY(f.rig.platform.boxes.back().text.startsWith(QStringLiteral("Uloženo 1958 hodnot")));
    QVERIFY(!f.m->bar->isVisible());

    f.chooseToSave(f.path, {MsgAnswer::Yes});
    f.m->mn_ulozit->trigger();
    QVERIFY(
        QString::fromUtf8(f.fileText()).contains(QStringLiteral("all HES1 ost.password1 = 1234")));

    // A silent regulator: nothing saved, and the file there is kept.
    f.station->faults().silent = true;
    f.rig.platform.clearBoxes();
    f.chooseToSave(f.path, {MsgAnswer::No});
    f.m->mn_ulozit->trigger();
    QVERIFY(f.rig.platform.boxTexts().back().startsWith(QStringLiteral("Chyba při čtení")));
    QVERIFY(QString::fromUtf8(f.fileText()).contains(QStringLiteral("HES1")));
}

void ParamFilesTest::compareShowsTheOneChangedFieldInATableToCopy() {
    FilesRig f;
    f.set(VarType::Dword, 14, 1, rk50::BitsFromFloat(4.0f));
    f.save();
    f.rig.platform.clearBoxes();

    f.choose(f.path);
    f.m->mn_porovnat->trigger();
    QCOMPARE(f.rig.platform.boxTexts(),
             QStringList{QStringLiteral("Regulátor se shoduje se souborem\n") + f.path});

    // The file is picked in an open dialog, not a save dialog.
    QCOMPARE(f.rig.platform.openRequests.size(), std::size_t{1});
    QCOMPARE(f.rig.platform.saveRequests.size(), std::size_t{1});

    // Numbers in the table and its copy take the user's decimal separator.
    f.rig.platform.separator = QLatin1Char(',');
    f.set(VarType::Dword, 14, 1, rk50::BitsFromFloat(2.5f));
    f.set(VarType::Dword, 4, 0, rk50::BitsFromFloat(71.5f));
    TableSeen seen;
    WatchTable(f, seen);
    f.choose(f.path);
    f.m->mn_porovnat->trigger();
    QCOMPARE(seen.rows.size(), 2);
    const int hyst = seen.rows[0].at(1) == QLatin1String("HYST") ? 0 : 1;
    QCOMPARE(seen.rows[hyst], (QStringList{"2", "HYST", "Hystereze", "4", "2,5"}));
    QCOMPARE(seen.rows[1 - hyst].mid(0, 2), (QStringList{"1", "OPL_"}));
    QCOMPARE(seen.rows[1 - hyst].at(4), QStringLiteral("71,5"));
    QVERIFY(seen.copied.contains(QStringLiteral("\t4\t2,5\n")));
    QVERIFY(seen.copied.contains(QStringLiteral("\t71,5\n")));
    QVERIFY(seen.title.endsWith(f.path));
}

void ParamFilesTest::loadAsksNamingFileAndAddressThenWritesAndReadsBack() {
    FilesRig f;
    f.set(VarType::Word, 13, 2, 0xFFFB);
    f.save();
    f.set(VarType::Word, 13, 2, 100);
    f.rig.platform.clearBoxes();
    f.rig.ports->clearWritten(f.rig.device);

    f.choose(f.path, {MsgAnswer::No});
    f.m->mn_nahrat->trigger();
    QCOMPARE(f.rig.platform.boxes.size(), std::size_t{1});
    const auto& question = f.rig.platform.boxes.front();
    QCOMPARE(question.caption, QStringLiteral("Dotaz"));
    QVERIFY(question.text.contains(f.path));
    QVERIFY(question.text.contains(QStringLiteral("do regulátoru na adrese 0?")));
    QCOMPARE(f.telegrams(), std::size_t{0});

    f.rig.platform.clearBoxes();
    f.choose(f.path, {MsgAnswer::Yes});
    f.m->mn_nahrat->trigger();
    QCOMPARE(f.get(VarType::Word, 13, 2), 0xFFFBu);
    QCOMPARE(f.rig.platform.boxTexts().back(),
             QStringLiteral("Zapsáno a kontrolním čtením ověřeno 1957 hodnot."));
    // The editor shows what the regulator holds now.
    f.m->pa_okruh3Click();
    QCOMPARE(f.m->image().rego[2].action, std::int16_t{-5});
}

void ParamFilesTest::aDamagedFileIsRefusedWithItsLineBeforeAnyTelegram() {
    FilesRig f;
    f.save();
    QByteArray text = f.fileText();
    const int at = int(text.indexOf("c1 OPL_ "));
    const int line = int(text.left(at).count('\n')) + 1;
    text.insert(at, "c1 OPL_ ala.alarmLow = 1 0x00000000\n");
    QFile out(f.path);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(text);
    out.close();
    f.rig.platform.clearBoxes();
    f.rig.ports->clearWritten(f.rig.device);

    for (QAction* entry : {f.m->mn_nahrat, f.m->mn_porovnat}) {
        f.choose(f.path, {MsgAnswer::Yes});
        entry->trigger();
        QCOMPARE(f.rig.platform.boxTexts().back(),
                 QStringLiteral("Soubor nelze načíst, řádek %1: hodnota neodpovídá parametru\n"
                                "c1 OPL_ ala.alarmLow = 1 0x00000000")
                     .arg(line));
        QCOMPARE(f.rig.platform.boxes.back().caption, QStringLiteral("SOUBOR"));
        QCOMPARE(f.telegrams(), std::size_t{0});
    }
}

void ParamFilesTest::aRefusingRegulatorIsReportedValueByValue() {
    FilesRig f;
    f.save();
    f.station->faults().refuseWrites = true;
    TableSeen seen;
    WatchTable(f, seen);
    f.choose(f.path, {MsgAnswer::Yes});
    f.m->mn_nahrat->trigger();
    QCOMPARE(seen.rows.size(), 1957);
    QCOMPARE(seen.title, QStringLiteral("Nezapsané hodnoty (zapsáno 0, nezapsáno 1957)"));
    QCOMPARE(seen.rows[0], (QStringList{"-", "FILT", "Filtr", "2", "zápis nepřijat"}));
    QCOMPARE(seen.copied.count(QLatin1Char('\n')), 1958);
}

QTEST_MAIN(ParamFilesTest)
#include "tst_param_files.moc"
