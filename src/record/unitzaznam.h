#pragma once
// The record download window "Záznam".
#include <QDialog>

namespace rk50 {
struct Link;
}

namespace rk50gui {

class Platform;

class TFormZaznam : public QDialog {
    Q_OBJECT
public:
    TFormZaznam(Platform& platform, rk50::Link& link, QWidget* parent = nullptr);

private:
    [[maybe_unused]] Platform& platform_;
    [[maybe_unused]] rk50::Link& link_;
};

} // namespace rk50gui
