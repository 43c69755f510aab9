#include "monitor/dlg_aut_start.h"

#include "platform/platform.h"
#include "ui_dlg_aut_start.h"

#include <QScreen>
#include <QTimer>

namespace rk50gui {

Tdlg_aut_start::Tdlg_aut_start(Platform& platform, QWidget* parent)
    : QDialog(parent), platform_(platform), ui_(std::make_unique<Ui::dlg_aut_start>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    Bevel1 = ui_->Bevel1;
    Label1 = ui_->Label1;
    lb_soubor = ui_->lb_soubor;
    Label3 = ui_->Label3;
    ProgressBar1 = ui_->ProgressBar1;
    lb_cas = ui_->lb_cas;
    OKBtn = ui_->OKBtn;
    CancelBtn = ui_->CancelBtn;

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

Tdlg_aut_start::~Tdlg_aut_start() = default;

void Tdlg_aut_start::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on the screen rather than on the main window.
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    FormShow();
}

void Tdlg_aut_start::FormShow() {
    countdown_ = kCountdownSeconds;
    // A second showing starts from a full bar and label as well.
    lb_cas->setText(QStringLiteral("%1 s").arg(countdown_));
    ProgressBar1->setValue(countdown_);
    Timer1->start();
}

void Tdlg_aut_start::Timer1Timer() {
    --countdown_;
    lb_cas->setText(QStringLiteral("%1 s").arg(countdown_));
    ProgressBar1->setValue(countdown_);
    if (countdown_ <= 0) {
        Timer1->stop();
        countdown_ = kCountdownSeconds;
        accept();
    }
}

void Tdlg_aut_start::OKBtnClick() {
    Timer1->stop();
    countdown_ = kCountdownSeconds;
    ProgressBar1->setValue(kCountdownSeconds);
    accept();
}

void Tdlg_aut_start::done(int result) {
    // However the dialog ends, its countdown must not go on behind it.
    Timer1->stop();
    QDialog::done(result);
}

} // namespace rk50gui
