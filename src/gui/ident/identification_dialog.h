#pragma once
// Room ident: the about box and the identification dialog.
//
// The device identification dialog "About": one second after it is shown it asks the
// addressed regulator for its type and version texts and shows them.
#include <QDialog>

#include <memory>

class QLabel;
class QPushButton;
class QTimer;

namespace rk50 {
struct Link;
}

namespace Ui {
class about_ident;
}

namespace rk50gui {

class Platform;

class Tabout_ident : public QDialog {
    Q_OBJECT
public:
    Tabout_ident(Platform& platform, rk50::Link& link, QWidget* parent = nullptr);
    ~Tabout_ident() override;

    void FormShow();
    void Timer1Timer();
    void IdentifyDevice();

    // Controls, named as in the designed form.
    QLabel* ProgramIcon;
    QLabel* Label1a;
    QLabel* Label2a;
    QLabel* lb_internet;
    QLabel* Label4;
    QLabel* Label1;
    QLabel* lb_zarizeni;
    QLabel* lb_verze;
    QPushButton* OKButton;
    QTimer* Timer1;

protected:
    void showEvent(QShowEvent* event) override;
    // An identification still pending when the dialog goes away is dropped.
    void hideEvent(QHideEvent* event) override;

private:
    Platform& platform_;
    rk50::Link& link_;
    std::unique_ptr<Ui::about_ident> ui_;
};

} // namespace rk50gui
