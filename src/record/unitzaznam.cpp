#include "record/unitzaznam.h"

namespace rk50gui {

TFormZaznam::TFormZaznam(Platform& platform, rk50::Link& link, QWidget* parent)
    : QDialog(parent), platform_(platform), link_(link) {
    setObjectName(QStringLiteral("FormZaznam"));
    setWindowTitle(QStringLiteral("Záznam"));
    resize(480, 420);
}

} // namespace rk50gui
