// Pages ALA_ (alarm limits), REGO (control algorithm) and SENS (sensor input).
#include "params/field_checks.h"
#include "params/parameter_editor.h"
#include "regulator/parameter_table.h"
#include "ui_parameter_editor.h"

#include <QComboBox>

#include <vector>

namespace rk50gui {
namespace {

// Sets both the Base and the Button palette roles, so the one colour reaches line edits and combo
// boxes alike. A used field gets the application's normal Base colour; an unused one gets the
// Window colour and so blends into the page behind it.
void MarkField(QWidget* field, bool used) {
    QPalette palette = field->palette();
    const QColor colour = used ? Tmenu_mod::UsedFieldColour() : Tmenu_mod::UnusedFieldColour();
    palette.setColor(QPalette::Base, colour);
    palette.setColor(QPalette::Button, colour);
    field->setPalette(palette);
}

} // namespace

void Tmenu_mod::ShowSensPage() {
    for (const char* name : {"box_typsens", "ed_offs", "ed_strs", "ed_ends", "box_dp", "box_out"})
        showField(name);
}

void Tmenu_mod::ShowRegoPage() {
    for (const char* name : {"cb_rego", "ed_at", "ed_hyst", "cb_cohe", "ed_pasmo", "ed_pw", "ed_pb",
                             "ed_dser", "ed_per_proi", "ed_tpid", "ed_int", "ed_der"})
        showField(name);
}

void Tmenu_mod::ShowAlaPage() {
    showField("ed_opl");
    showField("ed_oph");
}

// Every takeField in the braced list is evaluated, left to right, before AllPassed sees the
// results. So one bad entry does not stop the other fields on the page from being taken into the
// image.
bool Tmenu_mod::TakeSensPage() {
    return AllPassed({takeField("box_typsens"), takeField("box_dp"), takeField("box_out"),
                      takeField("ed_offs"), takeField("ed_strs"), takeField("ed_ends")});
}

bool Tmenu_mod::TakeRegoPage() {
    return AllPassed({takeField("cb_rego"), takeField("cb_cohe"), takeField("ed_at"),
                      takeField("ed_hyst"), takeField("ed_pasmo"), takeField("ed_pw"),
                      takeField("ed_pb"), takeField("ed_tpid"), takeField("ed_int"),
                      takeField("ed_der"), takeField("ed_dser"), takeField("ed_per_proi")});
}

bool Tmenu_mod::TakeAlaPage() {
    return AllPassed({takeField("ed_opl"), takeField("ed_oph")});
}

// PageRead reopens the line, runs the group read and then redraws every page from the image. It
// shows a message when the count of failures is not zero.
void Tmenu_mod::tl_read_alaClick() {
    PageRead([this] { return transfer_.ReadAlaGroup(currentCircuit); });
}
// PageWrite takes the page first. If any field on it fails its check, nothing is sent and the
// write counts as one failure.
void Tmenu_mod::tl_write_alaClick() {
    PageWrite([this] { return TakeAlaPage(); },
              [this] { return transfer_.WriteAlaGroup(currentCircuit); });
}
void Tmenu_mod::tl_read_regoClick() {
    PageRead([this] { return transfer_.ReadRegoGroup(currentCircuit); });
}
void Tmenu_mod::tl_write_regoClick() {
    PageWrite([this] { return TakeRegoPage(); },
              [this] { return transfer_.WriteRegoGroup(currentCircuit); });
}
void Tmenu_mod::tl_read_sensClick() {
    PageRead([this] { return transfer_.ReadSensGroup(currentCircuit); });
}
void Tmenu_mod::tl_write_sensClick() {
    PageWrite([this] { return TakeSensPage(); },
              [this] { return transfer_.WriteSensGroup(currentCircuit); });
}

// Changes only colours, not values or enabling. All eleven algorithm fields are first painted
// unused, and then the chosen algorithm's fields are painted used. For example, index 2 paints
// ed_pasmo, ed_pw, ed_dser and ed_at as used and leaves the other seven in the window colour.
void Tmenu_mod::cb_regoChange() {
    Ui::Tmenu_mod& ui = *ui_;
    for (QWidget* field : {static_cast<QWidget*>(ui.ed_at), static_cast<QWidget*>(ui.ed_hyst),
                           static_cast<QWidget*>(ui.cb_cohe), static_cast<QWidget*>(ui.ed_pasmo),
                           static_cast<QWidget*>(ui.ed_pw), static_cast<QWidget*>(ui.ed_per_proi),
                           static_cast<QWidget*>(ui.ed_dser), static_cast<QWidget*>(ui.ed_pb),
                           static_cast<QWidget*>(ui.ed_int), static_cast<QWidget*>(ui.ed_der),
                           static_cast<QWidget*>(ui.ed_tpid)})
        MarkField(field, false);
    // A field may be used by several algorithms: ed_at is used by both ONOF and PRO3.
    std::vector<QWidget*> used;
    switch (ui.cb_rego->currentIndex()) {
    case 0: // ONOF
        used = {ui.ed_at, ui.ed_hyst, ui.cb_cohe};
        break;
    case 1: // PROI
        used = {ui.ed_pasmo, ui.ed_pw, ui.ed_per_proi};
        break;
    case 2: // PRO3
        used = {ui.ed_pasmo, ui.ed_pw, ui.ed_dser, ui.ed_at};
        break;
    case 3: // PIDI
        used = {ui.ed_pb, ui.ed_int, ui.ed_der, ui.ed_tpid};
        break;
    default: // PID3, or nothing selected
        used = {ui.ed_pb, ui.ed_int, ui.ed_der, ui.ed_dser, ui.ed_tpid};
        break;
    }
    for (QWidget* field : used)
        MarkField(field, true);
}

} // namespace rk50gui
