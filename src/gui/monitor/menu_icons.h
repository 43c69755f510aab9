#pragma once
#include <QIcon>
#include <QString>

namespace rk50gui {

// The small pictures of the main menu, drawn at run time. `item` is the menu item's name
// (mn_new, mn_open, ...); an unknown name gives an empty icon.
QIcon MenuIcon(const QString& item);

} // namespace rk50gui
