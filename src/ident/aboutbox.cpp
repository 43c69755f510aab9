#include "ident/aboutbox.h"

namespace rk50gui {

TAboutBox::TAboutBox(Platform& platform, QWidget* parent) : QDialog(parent), platform_(platform) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("O aplikaci"));
    setFixedSize(324, 289);
}

} // namespace rk50gui
