// The COMP page's share of the editor frame. Its controls are laid out in the form; what it
// reads, shows and writes comes with the program table.
#include "params/unitmenu.h"

namespace rk50gui {

void Tmenu_mod::LayoutProgramPage(bool) {}

int Tmenu_mod::ReadProfileSelection() {
    return 0;
}

// A regulator that was not identified has no table to read: that counts as one failure.
int Tmenu_mod::ReadProgramTable() {
    return FirmwareVariant >= 1 && FirmwareVariant <= 3 ? 0 : 1;
}

void Tmenu_mod::ShowProgramPage() {}

} // namespace rk50gui
