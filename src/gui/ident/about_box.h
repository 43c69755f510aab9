#pragma once
// The about box "O aplikaci": product name, maker, the program's version and the minimum
// system requirements. It talks to no device.
#include <QDialog>

#include <memory>

class QLabel;
class QPushButton;

namespace Ui {
class AboutBox;
}

namespace rk50gui {

class Platform;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(Platform& platform, QWidget* parent = nullptr);
    ~TAboutBox() override;

    // Once, when the box is created: the version text.
    void FormCreate();

    // Controls, named as in the designed form.
    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Label6;
    QLabel* LabelCompName;
    QLabel* LabelCompany;
    QLabel* Label1;
    QLabel* Label5;
    QLabel* Label4;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label7;
    QLabel* Label8;
    QLabel* Label9;
    QLabel* Label10;
    QPushButton* OKButton;

private:
    Platform& platform_;
    std::unique_ptr<Ui::AboutBox> ui_;
};

} // namespace rk50gui
