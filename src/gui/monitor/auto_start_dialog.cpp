#include "monitor/auto_start_dialog.h"

#include "platform/platform.h"
#include "ui_auto_start_dialog.h"

#include <QFontMetrics>
#include <QScreen>
#include <QShowEvent>

#include <QTimer>
#include <algorithm>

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

    // Labels take the size of their text; the file name starts after its caption even where
    // a wider font would make the two meet.
    for (QLabel* label : {Label1, Label3, lb_cas})
        label->adjustSize();
    lb_soubor->move(std::max(lb_soubor->x(), Label1->geometry().right() + 6), lb_soubor->y());
    setFileName(lb_soubor->text());

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

Tdlg_aut_start::~Tdlg_aut_start() = default;

void Tdlg_aut_start::setFileName(const QString& name) {
    // A long path is shortened in the middle to fit the frame; the tip shows it whole.
    const int room = Bevel1->geometry().right() - 8 - lb_soubor->x();
    const QFontMetrics fm(lb_soubor->font());
    const QString shown = fm.elidedText(name, Qt::ElideMiddle, room);
    lb_soubor->setText(shown);
    lb_soubor->setToolTip(shown == name ? QString() : name);
    lb_soubor->resize(std::min(room, fm.horizontalAdvance(lb_soubor->text()) + 2),
                      lb_soubor->height());
    fileName_ = name;
}

void Tdlg_aut_start::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window restored from the task bar is the same showing: the countdown goes on.
    if (event->spontaneous())
        return;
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
