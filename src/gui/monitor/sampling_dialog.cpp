/*
 * A modal QDialog for the sampling intervals, built from a designed form. The constructor copies
 * the form's widget pointers into public members, filters the two edits' key events and wires OK
 * and Cancel. Enter in an edit runs that edit's number and range checks and, when they pass, moves
 * focus to OK. OK accepts only when both edits pass, the file edit first. Messages go through the
 * Platform reference, which must outlive the dialog.
 */
#include "monitor/sampling_dialog.h"

#include "monitor/edit_checks.h"
#include "platform/platform.h"
#include "ui_sampling_dialog.h"

#include <QLabel>

namespace rk50gui {

Tform_zaznam::Tform_zaznam(Platform& platform, QWidget* parent)
    : QDialog(parent), platform_(platform), ui_(std::make_unique<Ui::form_zaznam>()) {
    ui_->setupUi(this);
    // A fixed-size dialog whose title bar shows only a close button.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    GroupBox1 = ui_->GroupBox1;
    Label2 = ui_->Label2;
    ed_graf = ui_->ed_graf;
    Label3 = ui_->Label3;
    GroupBox2 = ui_->GroupBox2;
    rg_soubor = ui_->rg_soubor;
    rg_soubor_0 = ui_->rg_soubor_0;
    rg_soubor_1 = ui_->rg_soubor_1;
    Label1 = ui_->Label1;
    ed_soubor = ui_->ed_soubor;
    tl_ok = ui_->tl_ok;
    tl_cancel = ui_->tl_cancel;

    // Labels take the size of their text, whatever the font.
    for (QLabel* label : {Label2, Label3, Label1})
        label->adjustSize();

    // With the filter installed, Enter in either edit is handled by eventFilter before the edit
    // sees the key.
    ed_graf->installEventFilter(this);
    ed_soubor->installEventFilter(this);
    connect(tl_ok, &QPushButton::clicked, this, [this] { tl_okClick(); });
    connect(tl_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

Tform_zaznam::~Tform_zaznam() = default;

int Tform_zaznam::fileUnitIndex() const {
    // Any state other than seconds counts as minutes.
    return rg_soubor_0->isChecked() ? 0 : 1;
}

void Tform_zaznam::setFileUnitIndex(int index) {
    (index == 0 ? rg_soubor_0 : rg_soubor_1)->setChecked(true);
}

int Tform_zaznam::IsNumber(QLineEdit* edit) {
    if (EditInteger(edit))
        return 0;
    platform_.messageBox(this, QStringLiteral("Je nutné zadávat pouze číslice"),
                         QStringLiteral("CHYBA"), MsgIcon::Warning);
    // After a failed parse the edit holds "1", a value that passes both ranges, so the dialog is
    // never left with unparsable text.
    edit->setText(QStringLiteral("1"));
    edit->setFocus();
    return -1;
}

int Tform_zaznam::InRange(QLineEdit* edit, int lo, int hi) {
    const auto value = EditInteger(edit);
    if (value && *value >= lo && *value <= hi)
        return 0;
    platform_.messageBox(
        nullptr,
        QStringLiteral("Je nutné zadávat pouze čísla v rozsahu %1 až %2\n").arg(lo).arg(hi),
        QStringLiteral("EDIT"), MsgIcon::Error);
    return -1;
}

void Tform_zaznam::editKeyPress(QLineEdit* edit, QChar key, int lo, int hi) {
    // 13 is the carriage return that eventFilter passes for Enter; every other key is ignored.
    if (key != QChar(13))
        return;
    if (IsNumber(edit) != 0)
        return;
    // IsNumber already focuses the edit when it fails, but InRange does not, so focus is set here.
    if (InRange(edit, lo, hi) != 0) {
        edit->setFocus();
        return;
    }
    tl_ok->setFocus();
}

void Tform_zaznam::ed_souborKeyPress(QChar key) {
    editKeyPress(ed_soubor, key, 1, 1000);
}

void Tform_zaznam::ed_grafKeyPress(QChar key) {
    editKeyPress(ed_graf, key, 1, 60);
}

void Tform_zaznam::tl_okClick() {
    // After a failed parse the edit reads "1", which passes the range test: one message.
    const int souborNumber = IsNumber(ed_soubor);
    const int souborRange = InRange(ed_soubor, 1, 1000);
    if (souborNumber != 0 || souborRange != 0) {
        ed_soubor->setFocus();
        return;
    }
    // The chart edit is checked only once the file edit has passed, so a click shows messages for
    // at most one edit.
    const int grafNumber = IsNumber(ed_graf);
    const int grafRange = InRange(ed_graf, 1, 60);
    if (grafNumber != 0 || grafRange != 0) {
        ed_graf->setFocus();
        return;
    }
    accept();
}

bool Tform_zaznam::eventFilter(QObject* watched, QEvent* event) {
    // Enter on one of the two edits is consumed by returning true after its handler runs; every
    // other event goes to the base filter.
    if (IsEnterKey(event)) {
        if (watched == ed_soubor) {
            ed_souborKeyPress(QChar(13));
            return true;
        }
        if (watched == ed_graf) {
            ed_grafKeyPress(QChar(13));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace rk50gui
