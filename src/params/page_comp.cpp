// The COMP page's share of the editor frame. Its controls are laid out in the form; what it
// reads, shows and writes comes with the program table.
#include "params/unitmenu.h"

namespace rk50gui {

void Tmenu_mod::LayoutProgramPage(bool) {}

int Tmenu_mod::ReadProfileSelection() {
    return 0;
}

int Tmenu_mod::ReadProgramTable() {
    return 0;
}

void Tmenu_mod::ShowProgramPage() {}

} // namespace rk50gui
