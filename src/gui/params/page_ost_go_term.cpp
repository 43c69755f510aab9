// Pages OST_ (regulator-wide settings, standby and hold), _GO_ (timed start) and TERM (two
// times of day).
#include "buslink/frame.h"
#include "params/field_checks.h"
#include "params/parameter_editor.h"
#include "platform/platform.h"
#include "regulator/parameter_table.h"
#include "ui_parameter_editor.h"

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
    if (!journalAllows())
        return;
    reopenLine();
    startBar(70);
    transfer_.TakeWithheld();
    transfer_.TakeRefused();
    int failures = 1;
    bool addressTaken = false;
    if (TakeOstPage()) {
        // A new address where a station already answers would put two regulators on one
        // address: both lost on the line. Then ADR_ is left out and the rest written.
        const rk50::ParameterInfo& adr = *rk50::FindParameterByControl("ed_adr");
        const auto before = rk50::GetDestinationAddress(link_);
        const auto after = static_cast<std::uint8_t>(image_.ost.stationAddress);
        const bool moves = after != before && origins_.known(adr, 0);
        addressTaken = moves && rk50::StationAnswersAt(link_, after);
        if (addressTaken)
            origins_.forget(adr, 0);
        failures = transfer_.WriteOstGroup();
        if (addressTaken)
            origins_.markKnown(adr, 0);
        // Moved, the regulator answers at its new address and no longer at the old one.
        else if (moves && failures == 0 &&
                 (!rk50::StationAnswersAt(link_, after) || rk50::StationAnswersAt(link_, before)))
            ++failures;
    }
    advanceBar(20);
    if (FirmwareVariant == 2 || FirmwareVariant == 3) {
        TakeStandbyControls();
        failures += transfer_.WriteStandbyGroup(currentCircuit);
        advanceBar(10);
    }
    if (addressTaken) {
        transfer_.TakeWithheld();
        platform_.messageBox(nullptr,
                             QStringLiteral("Na adrese %1 už odpovídá jiná stanice.\nAdresa "
                                            "regulátoru (ADR_) nebyla zapsána.")
                                 .arg(int(image_.ost.stationAddress)),
                             QStringLiteral("Komunikace"), MsgIcon::Error);
    } else {
        messageAfterWrite(failures);
    }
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
