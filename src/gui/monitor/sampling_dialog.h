#pragma once
// The sampling dialog "Vzorkování": chart sampling interval in seconds (1..60) and file
// sampling interval in seconds or minutes (1..1000). Only checked values leave it with OK.
#include <QDialog>

#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace Ui {
class form_zaznam;
}

namespace rk50gui {

class Platform;

class Tform_zaznam : public QDialog {
    Q_OBJECT
public:
    explicit Tform_zaznam(Platform& platform, QWidget* parent = nullptr);
    ~Tform_zaznam() override;

    // Selected entry of rg_soubor: 0 "sekundy", 1 "minuty". Any value but 0 selects minutes.
    int fileUnitIndex() const;
    void setFileUnitIndex(int index);

    // 0 when the edit holds a decimal integer; otherwise tells the user, resets the edit to
    // "1", focuses it and returns -1.
    int IsNumber(QLineEdit* edit);
    // 0 when the edit's value lies in lo..hi; otherwise tells the user (owner-less box) and
    // returns -1.
    int InRange(QLineEdit* edit, int lo, int hi);

    // Key handlers of the two edits: only Enter (character 13) does anything.
    void ed_souborKeyPress(QChar key);
    void ed_grafKeyPress(QChar key);
    void tl_okClick();

    // Controls, named as in the designed form.
    QGroupBox* GroupBox1;
    QLabel* Label2;
    QLineEdit* ed_graf;
    QLabel* Label3;
    QGroupBox* GroupBox2;
    QGroupBox* rg_soubor;
    QRadioButton* rg_soubor_0;
    QRadioButton* rg_soubor_1;
    QLabel* Label1;
    QLineEdit* ed_soubor;
    QPushButton* tl_ok;
    QPushButton* tl_cancel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void editKeyPress(QLineEdit* edit, QChar key, int lo, int hi);

    Platform& platform_;
    std::unique_ptr<Ui::form_zaznam> ui_;
};

} // namespace rk50gui
