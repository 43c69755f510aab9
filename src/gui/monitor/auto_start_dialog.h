#pragma once
// The automatic start dialog "Zápis do souboru": counts 20 seconds down and then ends with
// OK by itself; "ANO" ends it with OK at once, "NE", Escape or the close box with Cancel.
#include <QDialog>

#include <memory>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace Ui {
class dlg_aut_start;
}

namespace rk50gui {

class Platform;

class Tdlg_aut_start : public QDialog {
    Q_OBJECT
public:
    static constexpr int kCountdownSeconds = 20;

    explicit Tdlg_aut_start(Platform& platform, QWidget* parent = nullptr);
    ~Tdlg_aut_start() override;

    int countdown() const { return countdown_; }

    // Shows the log file name in lb_soubor (shortened in the middle when it is too long).
    void setFileName(const QString& name);
    QString fileName() const { return fileName_; }

    void FormShow();
    void Timer1Timer();
    void OKBtnClick();

    void done(int result) override;

    // Controls, named as in the designed form.
    QFrame* Bevel1;
    QLabel* Label1;
    QLabel* lb_soubor;
    QLabel* Label3;
    QProgressBar* ProgressBar1;
    QLabel* lb_cas;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QTimer* Timer1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    [[maybe_unused]] Platform& platform_;
    std::unique_ptr<Ui::dlg_aut_start> ui_;
    int countdown_ = kCountdownSeconds;
    QString fileName_;
};

} // namespace rk50gui
