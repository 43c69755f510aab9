/*
 * Edits the chart's 3D view, its 3D percentage and the number of points kept. The check box and
 * scroll bar push their values to the chart given by setChart as soon as they change, and do
 * nothing while no chart is set. The point count is only checked here. IsNumber runs first, then
 * InRange, both when Enter is pressed in the edit (through the event filter) and when OK is
 * clicked. The dialog is accepted only after both checks pass.
 */
#include "monitor/chart_settings_dialog.h"

#include "monitor/edit_checks.h"
#include "monitor/trend_chart.h"
#include "platform/platform.h"
#include "ui_chart_settings_dialog.h"

#include <QLabel>

namespace rk50gui {

Trotace3D::Trotace3D(Platform& platform, QWidget* parent)
    : QDialog(parent), platform_(platform), ui_(std::make_unique<Ui::rotace3D>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    Label4 = ui_->Label4;
    check_3D = ui_->check_3D;
    Label1 = ui_->Label1;
    bar_3D = ui_->bar_3D;
    Label3 = ui_->Label3;
    ed_poc_mer = ui_->ed_poc_mer;
    tl_ok = ui_->tl_ok;
    tl_cancel = ui_->tl_cancel;

    // Labels take the size of their text, whatever the font.
    for (QLabel* label : {Label4, Label1, Label3})
        label->adjustSize();

    // The filter catches Return and Enter in the point count edit and runs the Enter handler's
    // validation in their place.
    ed_poc_mer->installEventFilter(this);
    // Like the check box and scroll bar events of the original form, these also fire when the
    // main window fills the controls, which sets the chart to the values it already shows.
    connect(check_3D, &QCheckBox::toggled, this, [this] { check_3DClick(); });
    connect(bar_3D, &QScrollBar::valueChanged, this, [this] { bar_3DChange(); });
    connect(tl_ok, &QPushButton::clicked, this, [this] { tl_okClick(); });
    connect(tl_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

Trotace3D::~Trotace3D() = default;

void Trotace3D::setChart(TrendChart* chart) {
    chart_ = chart;
}

int Trotace3D::IsNumber(QLineEdit* edit) {
    if (EditInteger(edit))
        return 0;
    platform_.messageBox(this, QStringLiteral("Chyba při zadání číselného textu"),
                         QStringLiteral("CHYBA"), MsgIcon::Warning);
    edit->setText(QStringLiteral("0"));
    edit->setFocus();
    return -1;
}

int Trotace3D::InRange(QLineEdit* edit, int lo, int hi) {
    const auto value = EditInteger(edit);
    // An empty optional (text that is no integer, or that does not fit an int) fails just as an
    // out-of-range number does; with lo 10, "5" returns -1.
    if (value && *value >= lo && *value <= hi)
        return 0;
    platform_.messageBox(nullptr,
                         QStringLiteral("Je nutné zadávat pouze čísla v rozsahu 10 až 100000"),
                         QStringLiteral("EDIT"), MsgIcon::Error);
    return -1;
}

void Trotace3D::check_3DClick() {
    if (chart_)
        chart_->setView3D(check_3D->isChecked());
}

void Trotace3D::bar_3DChange() {
    if (chart_)
        chart_->setChart3DPercent(bar_3D->value());
}

void Trotace3D::ed_poc_merKeyPress(QChar key) {
    if (key != QChar(13))
        return;
    // On failure, IsNumber has already reset the edit to "0" and focused it. InRange moves no
    // focus itself, so its failure focuses the edit below.
    if (IsNumber(ed_poc_mer) != 0)
        return;
    if (InRange(ed_poc_mer, 10, 100000) != 0) {
        ed_poc_mer->setFocus();
        return;
    }
    tl_ok->setFocus();
}

void Trotace3D::tl_okClick() {
    // These are the same checks as for Enter; a failure leaves the dialog open with the edit
    // focused.
    if (IsNumber(ed_poc_mer) != 0)
        return;
    if (InRange(ed_poc_mer, 10, 100000) != 0) {
        ed_poc_mer->setFocus();
        return;
    }
    accept();
}

bool Trotace3D::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ed_poc_mer && IsEnterKey(event)) {
        ed_poc_merKeyPress(QChar(13));
        // Returning true consumes the key, so the edit itself never receives the Enter.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace rk50gui
