// Pages OST_ (regulator-wide settings, standby and hold), _GO_ (timed start) and TERM (two
// times of day).
#include "params/field_checks.h"
#include "params/unitmenu.h"
#include "platform/platform.h"
#include "regulator/parameter_table.h"
#include "ui_unitmenu.h"

#include <QProgressBar>

namespace rk50gui {
void Tmenu_mod::ShowOstPage() {
    for (const char* name : {"ed_hes1", "ed_hes2", "box_filt", "ed_adr"})
        showField(name);
    if (FirmwareVariant == 2 || FirmwareVariant == 3) {
        showField("box_sby");
        showField("box_hold");
    }
}

void Tmenu_mod::ShowGoPage() {
    showField("box_go");
    if (FirmwareVariant == 3)
        for (const char* name : {"ed_go_den", "ed_go_hod", "ed_go_min"})
            showField(name);
}

void Tmenu_mod::ShowTermPage() {
    if (FirmwareVariant != 3)
        return;
    for (const char* name :
         {"ed_term_min1", "ed_term_ho1", "box_com", "ed_term_min2", "ed_term_ho2", "box_eco"})
        showField(name);
}

bool Tmenu_mod::TakeOstPage() {
    return AllPassed(
        {takeField("box_filt"), takeField("ed_hes1"), takeField("ed_hes2"), takeField("ed_adr")});
}

bool Tmenu_mod::TakeStandbyControls() {
    return AllPassed({takeField("box_sby"), takeField("box_hold")});
}

bool Tmenu_mod::TakeGoPage() {
    const bool run = takeField("box_go");
    if (FirmwareVariant != 3)
        return run;
    return AllPassed({run, takeField("ed_go_den"), takeField("ed_go_hod"), takeField("ed_go_min")});
}

bool Tmenu_mod::TakeTermPage() {
    return AllPassed({takeField("ed_term_min1"), takeField("ed_term_ho1"), takeField("box_com"),
                      takeField("ed_term_min2"), takeField("ed_term_ho2"), takeField("box_eco")});
}

void Tmenu_mod::tl_read_ostClick() {
    PageRead([this] {
        int failures = transfer_.ReadOstGroup();
        if (FirmwareVariant == 2 || FirmwareVariant == 3)
            failures += transfer_.ReadStandbyGroup(currentCircuit);
        return failures;
    });
}

// The regulator-wide settings and the circuit's standby switches are two parts: a wrong entry
// in the first stops only the first.
void Tmenu_mod::tl_write_ostClick() {
    startBar(70);
    transfer_.TakeWithheld();
    int failures = TakeOstPage() ? transfer_.WriteOstGroup() : 1;
    advanceBar(20);
    if (FirmwareVariant == 2 || FirmwareVariant == 3) {
        TakeStandbyControls();
        failures += transfer_.WriteStandbyGroup(currentCircuit);
        advanceBar(10);
    }
    messageAfterWrite(failures);
    stopBar();
}

void Tmenu_mod::tl_read_goClick() {
    PageRead([this] { return transfer_.ReadGoGroup(currentCircuit, FirmwareVariant); });
}
void Tmenu_mod::tl_write_goClick() {
    PageWrite([this] { return TakeGoPage(); },
              [this] { return transfer_.WriteGoGroup(currentCircuit, FirmwareVariant); });
}
void Tmenu_mod::tl_read_termClick() {
    PageRead([this] { return transfer_.ReadTermGroup(currentCircuit); });
}
void Tmenu_mod::tl_write_termClick() {
    PageWrite([this] { return TakeTermPage(); },
              [this] { return transfer_.WriteTermGroup(currentCircuit); });
}

} // namespace rk50gui
