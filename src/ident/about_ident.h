#pragma once
// The device identification dialog "About".
#include <QDialog>

namespace rk50 {
struct Link;
}

namespace rk50gui {

class Platform;

class Tabout_ident : public QDialog {
    Q_OBJECT
public:
    Tabout_ident(Platform& platform, rk50::Link& link, QWidget* parent = nullptr);

private:
    [[maybe_unused]] Platform& platform_;
    [[maybe_unused]] rk50::Link& link_;
};

} // namespace rk50gui
