#pragma once
// The about box "O aplikaci".
#include <QDialog>

namespace rk50gui {

class Platform;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(Platform& platform, QWidget* parent = nullptr);

private:
    [[maybe_unused]] Platform& platform_;
};

} // namespace rk50gui
