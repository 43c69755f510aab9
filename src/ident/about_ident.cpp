#include "ident/about_ident.h"

namespace rk50gui {

Tabout_ident::Tabout_ident(Platform& platform, rk50::Link& link, QWidget* parent)
    : QDialog(parent), platform_(platform), link_(link) {
    setObjectName(QStringLiteral("about_ident"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(443, 183);
}

} // namespace rk50gui
