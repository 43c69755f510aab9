// The sampling, chart-settings and automatic start dialogs: designed controls, the checks of
// their numeric edits with each dialog's own messages, Enter in the edits, live 3D changes on
// the chart and the 20-second countdown.
#include "monitor/auto_start_dialog.h"
#include "monitor/chart_settings_dialog.h"
#include "monitor/sampling_dialog.h"
#include "monitor/trend_chart.h"
#include "platform/platform.h"
#include "platform/qt_platform.h"
#include "test_platform.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

#include <vector>

using namespace rk50gui;

namespace {

// Records every message box and answers it.
using BoxRecorder = rk50test::TestPlatform;

// Shown by the sampling dialog when an edit holds anything but a number made of digits.
const QString kDigitsOnly = QStringLiteral("Je nutné zadávat pouze číslice");
// Shown by the chart-settings dialog when the point count does not parse as a number; the edit is
// then set to "0".
const QString kBadNumber = QStringLiteral("Chyba při zadání číselného textu");
// Shown by the chart-settings dialog when the count parses but lies outside 10..100000, both ends
// allowed.
const QString kPointsRange = QStringLiteral("Je nutné zadávat pouze čísla v rozsahu 10 až 100000");

// The sampling range message ends in a line feed, unlike the others, so the expected text must
// carry it.
QString SamplingRange(int lo, int hi) {
    return QStringLiteral("Je nutné zadávat pouze čísla v rozsahu %1 až %2\n").arg(lo).arg(hi);
}

// The boxes shown, as "caption|text|icon|owned" lines, for a compact comparison.
QStringList Described(const std::vector<BoxRecorder::Box>& boxes) {
    QStringList out;
    for (const auto& b : boxes)
        out << QStringLiteral("%1|%2|%3|%4")
                   .arg(b.caption, b.text)
                   .arg(static_cast<int>(b.icon))
                   .arg(b.hasOwner ? QStringLiteral("owned") : QStringLiteral("ownerless"));
    return out;
}

// A digits or number warning: caption CHYBA, warning icon, shown with the dialog as owner.
QString Warning(const QString& text) {
    return QStringLiteral("CHYBA|%1|%2|owned").arg(text).arg(static_cast<int>(MsgIcon::Warning));
}
// A range error: caption EDIT, error icon, shown without an owner.
QString RangeError(const QString& text) {
    return QStringLiteral("EDIT|%1|%2|ownerless").arg(text).arg(static_cast<int>(MsgIcon::Error));
}

// A Return key click sent to the widget, as when the user presses Enter in an edit.
void PressEnter(QWidget* w) {
    QTest::keyClick(w, Qt::Key_Return);
}

} // namespace

class TestSmallDialogs : public QObject {
    Q_OBJECT
private slots:
    void dialogsAreBuiltAsDesigned_data();
    void dialogsAreBuiltAsDesigned();
    void labelsAndCaptionsFitTheirDialogs();
    void aNarrowMessageBoxShowsItsWholeCaption();
    void dialogsAppearInTheMiddleOfTheScreen();

    void samplingOkChecksBothEdits_data();
    void samplingOkChecksBothEdits();
    void samplingEnterChecksTheEditAndMovesToOk_data();
    void samplingEnterChecksTheEditAndMovesToOk();
    void samplingUnitIsSecondsOrMinutes();

    void chartSettingsOkChecksThePointCount_data();
    void chartSettingsOkChecksThePointCount();
    void chartSettingsTextThenEnterTwiceGivesBothMessages();
    void otherKeysReachTheEditUnchanged();
    void checkBoxAndScrollBarChangeTheChartAtOnce();

    void countdownLeftAloneEndsWithOkAfterTwentyTicks();
    void yesAfterFiveTicksEndsWithOkAtOnce();
    void noEscapeAndStornoEndWithCancel();
};

void TestSmallDialogs::dialogsAreBuiltAsDesigned_data() {
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("control");
    // Rows whose x and y are both 0, the radio buttons, check neither position nor size; only
    // their text and tooltip are compared.
    QTest::addColumn<QRect>("geometry"); // width/height 0: only the position is designed
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint");
    struct Row {
        const char* dialog;
        const char* control;
        QRect geometry;
        const char* text;
        // An empty hint means the control must have no tooltip at all.
        const char* hint;
    };
    const Row rows[] = {
        {"form_zaznam", "GroupBox1", {8, 16, 241, 100}, " vzorkování do grafu ", ""},
        {"form_zaznam", "Label2", {16, 32, 0, 0}, "maximálně 60 s", ""},
        {"form_zaznam", "ed_graf", {16, 48, 73, 21}, "1", ""},
        {"form_zaznam", "Label3", {96, 50, 0, 0}, "[s]", ""},
        {"form_zaznam", "GroupBox2", {8, 128, 241, 100}, " vzorkování do souboru ", ""},
        {"form_zaznam", "rg_soubor", {8, 24, 97, 65}, "", ""},
        {"form_zaznam", "rg_soubor_0", {0, 0, 0, 0}, "sekundy", ""},
        {"form_zaznam", "rg_soubor_1", {0, 0, 0, 0}, "minuty", ""},
        {"form_zaznam", "Label1", {128, 48, 0, 0}, "maximálně 1000", ""},
        {"form_zaznam", "ed_soubor", {128, 64, 81, 21}, "1", ""},
        {"form_zaznam", "tl_ok", {272, 144, 75, 25}, "OK", ""},
        {"form_zaznam", "tl_cancel", {272, 200, 75, 25}, "Storno", ""},
        {"rotace3D", "Label4", {16, 8, 0, 0}, "Rozměr", ""},
        {"rotace3D", "check_3D", {16, 24, 65, 17}, "3D", "Nastaví zobrazení 3D"},
        {"rotace3D", "Label1", {16, 48, 0, 0}, "Procento natočení", ""},
        {"rotace3D", "bar_3D", {16, 64, 161, 17}, "", "Nastaví natočení 3D grafu"},
        {"rotace3D", "Label3", {112, 8, 0, 0}, "Počet měření", ""},
        {"rotace3D",
         "ed_poc_mer",
         {112, 23, 73, 21},
         "200",
         "Počet zobrazených měření v grafu (10 až 100.0000)"},
        {"rotace3D", "tl_ok", {16, 96, 75, 25}, "OK", ""},
        {"rotace3D", "tl_cancel", {104, 96, 75, 25}, "Storno", ""},
        {"dlg_aut_start", "Bevel1", {8, 8, 441, 97}, "", ""},
        {"dlg_aut_start", "Label1", {24, 24, 0, 0}, "Název souboru:", ""},
        {"dlg_aut_start", "lb_soubor", {0, 24, 0, 0}, "soubor", ""},
        {"dlg_aut_start",
         "Label3",
         {24, 64, 0, 0},
         "automatické spuštění měření s ukládáním do souboru",
         ""},
        {"dlg_aut_start", "ProgressBar1", {24, 80, 257, 9}, "", ""},
        {"dlg_aut_start", "lb_cas", {288, 78, 0, 0}, "20 s", ""},
        {"dlg_aut_start", "OKBtn", {23, 116, 75, 25}, "ANO", ""},
        {"dlg_aut_start", "CancelBtn", {215, 116, 75, 25}, "NE", ""},
    };
    // Each row is named "dialog.control", for example "rotace3D.bar_3D".
    for (const Row& r : rows)
        QTest::addRow("%s.%s", r.dialog, r.control)
            << QString::fromUtf8(r.dialog) << QString::fromUtf8(r.control) << r.geometry
            << QString::fromUtf8(r.text) << QString::fromUtf8(r.hint);
}

void TestSmallDialogs::dialogsAreBuiltAsDesigned() {
    QFETCH(QString, dialog);
    QFETCH(QString, control);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(QString, hint);
    // All three dialogs are built for each row; only the one named in the row is searched.
    BoxRecorder platform;
    Tform_zaznam zaznam(platform);
    Trotace3D rotace(platform);
    Tdlg_aut_start autoStart(platform);
    // Any name but the first two selects the automatic-start dialog.
    QDialog* d = dialog == "form_zaznam" ? static_cast<QDialog*>(&zaznam)
                 : dialog == "rotace3D"  ? static_cast<QDialog*>(&rotace)
                                         : static_cast<QDialog*>(&autoStart);
    // findChild searches all descendants, so controls inside group boxes are found by their object
    // name too.
    QWidget* w = d->findChild<QWidget*>(control);
    QVERIFY(w);
    // With x 0 and y non-zero only y is designed: the control sits right after its caption, so its
    // x depends on the font.
    if (geometry.x() != 0)
        QCOMPARE(w->pos(), geometry.topLeft());
    else if (geometry.y() != 0)
        QCOMPARE(w->y(), geometry.y()); // placed after its caption, whatever the font
    // A width of 0 leaves the size to the control.
    if (geometry.width() > 0)
        QCOMPARE(w->size(), geometry.size());
    QString shown;
    // The text comes from the first type that matches; controls of other types, such as the
    // progress and scroll bars, compare as an empty text.
    if (auto* l = qobject_cast<QLabel*>(w))
        shown = l->text();
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        shown = e->text();
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        shown = b->text();
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        shown = g->title();
    QCOMPARE(shown, text);
    QCOMPARE(w->toolTip(), hint);
}

void TestSmallDialogs::labelsAndCaptionsFitTheirDialogs() {
    BoxRecorder platform;
    Tform_zaznam zaznam(platform);
    Trotace3D rotace(platform);
    Tdlg_aut_start autoStart(platform);
    QCOMPARE(zaznam.windowTitle(), QStringLiteral("Vzorkování"));
    QCOMPARE(rotace.windowTitle(), QStringLiteral("GRAF 3D"));
    QCOMPARE(autoStart.windowTitle(), QStringLiteral("Zápis do souboru"));
    QCOMPARE(zaznam.size(), QSize(362, 243));
    QCOMPARE(rotace.size(), QSize(192, 141));
    QCOMPARE(autoStart.size(), QSize(457, 155));
    // Initial choices: minutes, 3D on, scroll bar 1..100 at 1, bar 0..20 at 20.
    QVERIFY(zaznam.rg_soubor_1->isChecked());
    // Index 1 is the minutes button, rg_soubor_1.
    QCOMPARE(zaznam.fileUnitIndex(), 1);
    QVERIFY(rotace.check_3D->isChecked());
    QCOMPARE(rotace.bar_3D->minimum(), 1);
    QCOMPARE(rotace.bar_3D->maximum(), 100);
    QCOMPARE(rotace.bar_3D->value(), 1);
    QCOMPARE(autoStart.ProgressBar1->minimum(), 0);
    QCOMPARE(autoStart.ProgressBar1->maximum(), 20);
    QCOMPARE(autoStart.ProgressBar1->value(), 20);
    // One tick a second; the timer starts only when the dialog is shown.
    QCOMPARE(autoStart.Timer1->interval(), 1000);
    QVERIFY(!autoStart.Timer1->isActive());
    // The countdown starts at 20, the same as the bar's value and maximum.
    QCOMPARE(autoStart.countdown(), 20);
    QVERIFY(autoStart.lb_soubor->font().bold());
    // The "[s]" unit label is drawn in a larger font than the caption above the edit.
    QVERIFY(zaznam.Label3->font().pointSizeF() > zaznam.Label2->font().pointSizeF());

    // Every label shows its whole text inside its dialog (and its group box), and the file
    // name does not run into its caption.
    for (QDialog* d : {static_cast<QDialog*>(&zaznam), static_cast<QDialog*>(&rotace),
                       static_cast<QDialog*>(&autoStart)}) {
        // For each label its text's width fits its own width, its rectangle mapped into the dialog
        // lies inside the dialog, and its geometry lies inside its parent, so a group box does not
        // cut it off.
        for (QLabel* l : d->findChildren<QLabel*>()) {
            const QFontMetrics fm(l->font());
            QVERIFY2(fm.horizontalAdvance(l->text()) <= l->width(), qPrintable(l->objectName()));
            const QRect inDialog(l->mapTo(d, QPoint(0, 0)), l->size());
            QVERIFY2(d->rect().contains(inDialog), qPrintable(l->objectName()));
            QVERIFY2(l->parentWidget()->rect().contains(l->geometry()),
                     qPrintable(l->objectName()));
        }
    }
    // The file name begins to the right of the "Název souboru:" caption.
    QVERIFY(autoStart.lb_soubor->x() > autoStart.Label1->geometry().right());
    // A path of over 300 characters cannot fit, so the label must stay inside Bevel1 and show a
    // shortened text that still ends with the file name, while its tooltip holds the full name.
    autoStart.setFileName(QStringLiteral("/home/technik/") + QString(300, QLatin1Char('x')) +
                          QStringLiteral("/VEXA04_záznam.txt"));
    QVERIFY(autoStart.lb_soubor->geometry().right() < autoStart.Bevel1->geometry().right());
    QVERIFY(autoStart.lb_soubor->text().endsWith(QStringLiteral("VEXA04_záznam.txt")));
    QCOMPARE(autoStart.lb_soubor->toolTip(), autoStart.fileName());
}

void TestSmallDialogs::aNarrowMessageBoxShowsItsWholeCaption() {
    // The shortest text the program shows under its longest caption.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Komunikace"), QStringLiteral("OK?"));
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    rk50gui::FitCaption(box);
    // Room for the caption beside the title bar's icon and buttons.
    QVERIFY(box.sizeHint().width() >=
            QFontMetrics(box.font()).horizontalAdvance(box.windowTitle()) + 100);
}

void TestSmallDialogs::dialogsAppearInTheMiddleOfTheScreen() {
    QMainWindow main;
    // The parent sits near the top-left corner, so centring on the parent would not pass: the
    // dialog must centre on the screen.
    main.setGeometry(10, 20, 300, 200);
    main.show();
    QDialog dialog(&main);
    dialog.resize(200, 100);
    rk50gui::CentreOnScreen(dialog);
    const QPoint middle = main.screen()->availableGeometry().center();
    // frameGeometry includes the window frame, so the whole window, not only its client area, is
    // centred.
    QVERIFY2((dialog.frameGeometry().center() - middle).manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1,%2")
                            .arg(dialog.frameGeometry().center().x())
                            .arg(dialog.frameGeometry().center().y())));
}

void TestSmallDialogs::samplingOkChecksBothEdits_data() {
    QTest::addColumn<QString>("soubor");
    QTest::addColumn<QString>("graf");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("souborAfter");
    QTest::addColumn<QString>("grafAfter");
    QTest::addColumn<QString>("focus"); // "" when the dialog ends with OK
    // A non-digit text is replaced by "1" and the focus returns to its edit; ed_soubor is checked
    // before ed_graf.
    QTest::newRow("abc in the file interval: one message, reset to 1")
        << "abc"
        << "1" << QStringList{Warning(kDigitsOnly)} << "1"
        << "1"
        << "ed_soubor";
    // A number out of range stays in the edit; for the chart interval the message gives 1 to 60.
    QTest::newRow("0 in the chart interval: range 1 to 60 with its line feed")
        << "1"
        << "0" << QStringList{RangeError(SamplingRange(1, 60))} << "1"
        << "0"
        << "ed_graf";
    QTest::newRow("61 in the chart interval")
        << "5"
        << "61" << QStringList{RangeError(SamplingRange(1, 60))} << "5"
        << "61"
        << "ed_graf";
    // ed_soubor fails first, so the invalid "x" in ed_graf is neither reported nor changed.
    QTest::newRow("1001 in the file interval, the chart interval not yet checked")
        << "1001"
        << "x" << QStringList{RangeError(SamplingRange(1, 1000))} << "1001"
        << "x"
        << "ed_soubor";
    // With ed_soubor good, ed_graf's non-digit text gets the same warning and is reset to "1".
    QTest::newRow("abc in the chart interval: one message, reset to 1")
        << "7"
        << "abc" << QStringList{Warning(kDigitsOnly)} << "7"
        << "1"
        << "ed_graf";
    // A leading blank fails the digits check rather than being trimmed.
    QTest::newRow("a blank is not a digit") << " 5"
                                            << "1" << QStringList{Warning(kDigitsOnly)} << "1"
                                            << "1"
                                            << "ed_soubor";
    // 99999999999 exceeds 32 bits, so it is refused as non-digits rather than as out of range.
    QTest::newRow("beyond 32 bits is not a number")
        << "99999999999"
        << "1" << QStringList{Warning(kDigitsOnly)} << "1"
        << "1"
        << "ed_soubor";
    QTest::newRow("empty is not a number") << ""
                                           << "1" << QStringList{Warning(kDigitsOnly)} << "1"
                                           << "1"
                                           << "ed_soubor";
    // The upper bounds, 1000 and 60, lie inside the ranges.
    QTest::newRow("1000 and 60 are accepted") << "1000"
                                              << "60" << QStringList{} << "1000"
                                              << "60"
                                              << "";
    QTest::newRow("1 and 1 are accepted") << "1"
                                          << "1" << QStringList{} << "1"
                                          << "1"
                                          << "";
}

void TestSmallDialogs::samplingOkChecksBothEdits() {
    QFETCH(QString, soubor);
    QFETCH(QString, graf);
    QFETCH(QStringList, boxes);
    QFETCH(QString, souborAfter);
    QFETCH(QString, grafAfter);
    QFETCH(QString, focus);
    BoxRecorder platform;
    Tform_zaznam dlg(platform);
    dlg.show();
    dlg.ed_soubor->setText(soubor);
    dlg.ed_graf->setText(graf);
    // -1 is neither Accepted nor Rejected, so a result still -1 shows the dialog did not end.
    dlg.setResult(-1);
    QTest::mouseClick(dlg.tl_ok, Qt::LeftButton);
    QCOMPARE(Described(platform.boxes), boxes);
    QCOMPARE(dlg.ed_soubor->text(), souborAfter);
    QCOMPARE(dlg.ed_graf->text(), grafAfter);
    // An empty focus column means the dialog closed with OK; otherwise it must still be up,
    // unended, with the focus on the edit that failed.
    if (focus.isEmpty()) {
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(!dlg.isVisible());
    } else {
        QCOMPARE(dlg.result(), -1);
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.focusWidget()->objectName(), focus);
    }
}

void TestSmallDialogs::samplingEnterChecksTheEditAndMovesToOk_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("textAfter");
    QTest::addColumn<QString>("focus");
    // Enter checks only the edit it is pressed in, with the same messages as OK; a good value
    // moves the focus to OK.
    QTest::newRow("file interval abc") << "ed_soubor"
                                       << "abc" << QStringList{Warning(kDigitsOnly)} << "1"
                                       << "ed_soubor";
    QTest::newRow("file interval 0")
        << "ed_soubor"
        << "0" << QStringList{RangeError(SamplingRange(1, 1000))} << "0"
        << "ed_soubor";
    QTest::newRow("file interval 1000") << "ed_soubor"
                                        << "1000" << QStringList{} << "1000"
                                        << "tl_ok";
    QTest::newRow("chart interval 0") << "ed_graf"
                                      << "0" << QStringList{RangeError(SamplingRange(1, 60))} << "0"
                                      << "ed_graf";
    QTest::newRow("chart interval x") << "ed_graf"
                                      << "x" << QStringList{Warning(kDigitsOnly)} << "1"
                                      << "ed_graf";
    QTest::newRow("chart interval 60") << "ed_graf"
                                       << "60" << QStringList{} << "60"
                                       << "tl_ok";
}

void TestSmallDialogs::samplingEnterChecksTheEditAndMovesToOk() {
    QFETCH(QString, edit);
    QFETCH(QString, text);
    QFETCH(QStringList, boxes);
    QFETCH(QString, textAfter);
    QFETCH(QString, focus);
    BoxRecorder platform;
    Tform_zaznam dlg(platform);
    dlg.show();
    // The window must be exposed before the focus set below is reported by focusWidget and key
    // events reach the edit.
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto* e = dlg.findChild<QLineEdit*>(edit);
    e->setText(text);
    e->setFocus();
    dlg.setResult(-1);
    PressEnter(e);
    QCOMPARE(Described(platform.boxes), boxes);
    QCOMPARE(e->text(), textAfter);
    QCOMPARE(dlg.focusWidget()->objectName(), focus);
    // Enter in an edit never ends the dialog, even when the value is good.
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.result(), -1);
}

void TestSmallDialogs::samplingUnitIsSecondsOrMinutes() {
    BoxRecorder platform;
    Tform_zaznam dlg(platform);
    // Pairs of the index set and the index read back: 0 gives seconds, and any other value, 5 or
    // -1 included, gives minutes.
    const int cases[][2] = {{0, 0}, {1, 1}, {5, 1}, {-1, 1}};
    for (const auto& c : cases) {
        dlg.setFileUnitIndex(c[0]);
        QCOMPARE(dlg.fileUnitIndex(), c[1]);
        QCOMPARE(dlg.rg_soubor_0->isChecked(), c[1] == 0);
    }
    // A click on the seconds button changes the index without setFileUnitIndex.
    dlg.rg_soubor_0->click();
    QCOMPARE(dlg.fileUnitIndex(), 0);
}

void TestSmallDialogs::chartSettingsOkChecksThePointCount_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("textAfter");
    QTest::addColumn<bool>("accepted");
    // A text that does not parse as a number gets the warning and is replaced by "0".
    QTest::newRow("abc") << "abc" << QStringList{Warning(kBadNumber)} << "0" << false;
    // Numbers that parse keep their text; below 10 or above 100000 they get the range error.
    QTest::newRow("0") << "0" << QStringList{RangeError(kPointsRange)} << "0" << false;
    QTest::newRow("5") << "5" << QStringList{RangeError(kPointsRange)} << "5" << false;
    QTest::newRow("9") << "9" << QStringList{RangeError(kPointsRange)} << "9" << false;
    // 10 and 100000 are the range's bounds and are accepted.
    QTest::newRow("10") << "10" << QStringList{} << "10" << true;
    QTest::newRow("1000") << "1000" << QStringList{} << "1000" << true;
    QTest::newRow("100000") << "100000" << QStringList{} << "100000" << true;
    QTest::newRow("100001") << "100001" << QStringList{RangeError(kPointsRange)} << "100001"
                            << false;
    // A negative number parses and is refused by the range, not by the number check.
    QTest::newRow("-20") << "-20" << QStringList{RangeError(kPointsRange)} << "-20" << false;
    // "100.000" does not parse, so a thousands point is refused as text.
    QTest::newRow("100.000") << "100.000" << QStringList{Warning(kBadNumber)} << "0" << false;
}

void TestSmallDialogs::chartSettingsOkChecksThePointCount() {
    QFETCH(QString, text);
    QFETCH(QStringList, boxes);
    QFETCH(QString, textAfter);
    QFETCH(bool, accepted);
    BoxRecorder platform;
    Trotace3D dlg(platform);
    dlg.show();
    dlg.ed_poc_mer->setText(text);
    dlg.setResult(-1);
    QTest::mouseClick(dlg.tl_ok, Qt::LeftButton);
    QCOMPARE(Described(platform.boxes), boxes);
    QCOMPARE(dlg.ed_poc_mer->text(), textAfter);
    // Acceptance ends the dialog hidden; a refusal leaves it visible with result -1 and the focus
    // in the count edit.
    QCOMPARE(dlg.result(), accepted ? int(QDialog::Accepted) : -1);
    QCOMPARE(dlg.isVisible(), !accepted);
    if (!accepted)
        QCOMPARE(dlg.focusWidget(), dlg.ed_poc_mer);
}

void TestSmallDialogs::chartSettingsTextThenEnterTwiceGivesBothMessages() {
    BoxRecorder platform;
    Trotace3D dlg(platform);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.ed_poc_mer->clear();
    dlg.ed_poc_mer->setFocus();
    // Typed key by key so the edit receives real key events before Enter.
    QTest::keyClicks(dlg.ed_poc_mer, QStringLiteral("x"));
    PressEnter(dlg.ed_poc_mer);
    // The first Enter finds "x", warns and replaces it by "0".
    QCOMPARE(Described(platform.boxes), QStringList{Warning(kBadNumber)});
    QCOMPARE(dlg.ed_poc_mer->text(), QStringLiteral("0"));
    // The second Enter checks that "0", now a number below 10, so the range error follows the
    // warning.
    PressEnter(dlg.ed_poc_mer);
    QCOMPARE(Described(platform.boxes),
             (QStringList{Warning(kBadNumber), RangeError(kPointsRange)}));
    QCOMPARE(dlg.focusWidget(), dlg.ed_poc_mer);
    // A good count and Enter: no message, the focus goes to OK, the dialog stays.
    dlg.ed_poc_mer->setText(QStringLiteral("500"));
    PressEnter(dlg.ed_poc_mer);
    // Still two boxes: the good count of 500 adds none.
    QCOMPARE(platform.boxes.size(), std::size_t(2));
    QCOMPARE(dlg.focusWidget(), dlg.tl_ok);
    QVERIFY(dlg.isVisible());
}

void TestSmallDialogs::otherKeysReachTheEditUnchanged() {
    BoxRecorder platform;
    Trotace3D rotace(platform);
    Tform_zaznam zaznam(platform);
    rotace.show();
    zaznam.show();
    rotace.ed_poc_mer->clear();
    // Letters, a comma, a blank and a minus all reach the edit as typed; nothing is checked or
    // reported until Enter or OK.
    QTest::keyClicks(rotace.ed_poc_mer, QStringLiteral("12a, -"));
    QCOMPARE(rotace.ed_poc_mer->text(), QStringLiteral("12a, -"));
    zaznam.ed_graf->clear();
    QTest::keyClicks(zaznam.ed_graf, QStringLiteral("x9"));
    QCOMPARE(zaznam.ed_graf->text(), QStringLiteral("x9"));
    QVERIFY(platform.boxes.empty());
}

void TestSmallDialogs::checkBoxAndScrollBarChangeTheChartAtOnce() {
    BoxRecorder platform;
    TrendChart chart;
    Trotace3D dlg(platform);
    dlg.setChart(&chart);
    // Filled as the main window does: the chart keeps what it shows.
    dlg.check_3D->setChecked(true);
    dlg.bar_3D->setValue(35);
    QVERIFY(chart.view3D());
    QCOMPARE(chart.chart3DPercent(), 35);
    dlg.show();
    // Each click toggles 3D on the chart right away.
    QTest::mouseClick(dlg.check_3D, Qt::LeftButton);
    QVERIFY(!chart.view3D());
    QTest::mouseClick(dlg.check_3D, Qt::LeftButton);
    QVERIFY(chart.view3D());
    // A single step adds 1 to the bar, 35 to 36, and the chart follows.
    dlg.bar_3D->triggerAction(QAbstractSlider::SliderSingleStepAdd); // its arrow clicked
    QCOMPARE(chart.chart3DPercent(), 36);
    dlg.bar_3D->setValue(100);
    QCOMPARE(chart.chart3DPercent(), 100);
    // Storno ends with Cancel and leaves undoing to the main window.
    QTest::mouseClick(dlg.tl_cancel, Qt::LeftButton);
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    // Storno leaves the chart as the controls last set it.
    QCOMPARE(chart.chart3DPercent(), 100);
    // Without a chart the controls still work.
    Trotace3D alone(platform);
    alone.check_3D->setChecked(false);
    alone.bar_3D->setValue(50);
}

void TestSmallDialogs::countdownLeftAloneEndsWithOkAfterTwentyTicks() {
    BoxRecorder platform;
    Tdlg_aut_start dlg(platform);
    dlg.setFileName(QStringLiteral("/data/VEXA04_záznam.txt"));
    dlg.setResult(-1);
    dlg.show();
    // Showing the dialog starts the timer, counting from 20.
    QVERIFY(dlg.Timer1->isActive());
    QCOMPARE(dlg.countdown(), 20);
    QStringList labels;
    // Timer1Timer is called directly for each tick so the test waits no real seconds; each tick
    // lowers the bar and the label by one, "19 s" after the first and "1 s" after the nineteenth,
    // with the dialog still up.
    for (int tick = 1; tick <= 19; ++tick) {
        dlg.Timer1Timer();
        labels << dlg.lb_cas->text();
        QCOMPARE(dlg.ProgressBar1->value(), 20 - tick);
        QVERIFY(dlg.isVisible());
    }
    QCOMPARE(labels.first(), QStringLiteral("19 s"));
    QCOMPARE(labels.last(), QStringLiteral("1 s"));
    QCOMPARE(dlg.result(), -1);
    // The twentieth tick shows "0 s", empties the bar and ends the dialog with Accepted.
    dlg.Timer1Timer();
    QCOMPARE(dlg.lb_cas->text(), QStringLiteral("0 s"));
    QCOMPARE(dlg.ProgressBar1->value(), 0);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QVERIFY(!dlg.isVisible());
    // Ending stops the timer and sets the countdown back to 20, and the file name label keeps its
    // text.
    QVERIFY(!dlg.Timer1->isActive());
    QCOMPARE(dlg.countdown(), 20);
    QCOMPARE(dlg.lb_soubor->text(), QStringLiteral("/data/VEXA04_záznam.txt"));
    QVERIFY(platform.boxes.empty());
}

void TestSmallDialogs::yesAfterFiveTicksEndsWithOkAtOnce() {
    BoxRecorder platform;
    Tdlg_aut_start dlg(platform);
    dlg.show();
    for (int tick = 0; tick < 3; ++tick)
        dlg.Timer1Timer();
    // Minimized and restored in between: the same showing, the countdown goes on.
    dlg.setWindowState(Qt::WindowMinimized);
    dlg.setWindowState(Qt::WindowNoState);
    for (int tick = 0; tick < 2; ++tick)
        dlg.Timer1Timer();
    QCOMPARE(dlg.lb_cas->text(), QStringLiteral("15 s"));
    QCOMPARE(dlg.ProgressBar1->value(), 15);
    // ANO ends the dialog with Accepted before the count runs out.
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QVERIFY(!dlg.isVisible());
    // The timer stops and both the countdown and the bar go back to 20.
    QVERIFY(!dlg.Timer1->isActive());
    QCOMPARE(dlg.countdown(), 20);
    QCOMPARE(dlg.ProgressBar1->value(), 20);
}

void TestSmallDialogs::noEscapeAndStornoEndWithCancel() {
    // One recorder serves all three dialogs, so the final check covers every Cancel and Escape.
    BoxRecorder platform;
    {
        Tdlg_aut_start dlg(platform);
        dlg.show();
        dlg.Timer1Timer();
        dlg.Timer1Timer();
        // NE ends with Rejected after two ticks.
        QTest::mouseClick(dlg.CancelBtn, Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(!dlg.Timer1->isActive()); // no countdown left running behind it
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // Shown again, Escape on the dialog also ends with Rejected and stops the timer.
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(!dlg.isVisible());
        QVERIFY(!dlg.Timer1->isActive());
        // The timer really drives the countdown while the dialog is up.
        dlg.Timer1->setInterval(1);
        dlg.show();
        QTRY_COMPARE_WITH_TIMEOUT(dlg.result(), int(QDialog::Accepted), 5000);
    }
    {
        Tform_zaznam dlg(platform);
        dlg.show();
        // "abc" would fail the check on OK, but Storno does not check it.
        dlg.ed_soubor->setText(QStringLiteral("abc")); // no check on Cancel
        QTest::mouseClick(dlg.tl_cancel, Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.ed_soubor->setFocus();
        // Escape pressed inside an edit still ends the dialog with Rejected.
        QTest::keyClick(dlg.ed_soubor, Qt::Key_Escape);
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(!dlg.isVisible());
    }
    {
        Trotace3D dlg(platform);
        dlg.show();
        // "5" would fail the range check on OK; Storno leaves it unchecked.
        dlg.ed_poc_mer->setText(QStringLiteral("5"));
        QTest::mouseClick(dlg.tl_cancel, Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }
    // No Cancel or Escape in any of the three dialogs showed a message.
    QVERIFY(platform.boxes.empty());
}

QTEST_MAIN(TestSmallDialogs)
#include "tst_small_dialogs.moc"
