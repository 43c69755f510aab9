#include "params/unitmenu.h"

namespace rk50gui {

Tmenu_mod::Tmenu_mod(Platform& platform, rk50::Link& link, QWidget* parent)
    : QDialog(parent), platform_(platform), link_(link) {
    setObjectName(QStringLiteral("menu_mod"));
    setWindowTitle(QStringLiteral("MENU"));
    resize(600, 420);
}

} // namespace rk50gui
