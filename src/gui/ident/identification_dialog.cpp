/*
 * Identifies the regulator on the link once the dialog's single-shot one-second timer fires; the
 * timer starts when the program shows the dialog and stops when the dialog is hidden. The combined
 * identification request is tried first. When it fails, the device type and version are read by
 * two separate requests, and a warning says the device is not of the expected type.
 */
#include "ident/identification_dialog.h"

#include "buslink/services.h"
#include "ident/program_picture.h"
#include "platform/handler_guard.h"
#include "text/cp1250.h"
#include "ui_identification_dialog.h"

#include <QShowEvent>
#include <QTimer>

namespace rk50gui {

namespace {

// Converts the fixed-size identification text array through rk50::DeviceTextToUtf8 into a QString.
QString DeviceText(const std::array<char, rk50::kIdentTextSize>& text) {
    return QString::fromStdString(rk50::DeviceTextToUtf8(text.data(), text.size()));
}

} // namespace

Tabout_ident::Tabout_ident(Platform& platform, rk50::Link& link, QWidget* parent)
    : QDialog(parent), platform_(platform), link_(link), ui_(std::make_unique<Ui::about_ident>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    ProgramIcon = ui_->ProgramIcon;
    Label1a = ui_->Label1a;
    Label2a = ui_->Label2a;
    lb_internet = ui_->lb_internet;
    Label4 = ui_->Label4;
    Label1 = ui_->Label1;
    lb_zarizeni = ui_->lb_zarizeni;
    lb_verze = ui_->lb_verze;
    OKButton = ui_->OKButton;

    ProgramIcon->setPixmap(ProgramPicture(ProgramIcon->size()));
    Label2a->setText(QString::fromUtf8(kMakerName));
    lb_internet->setText(QString::fromUtf8(kWebCaption));
    Label4->setText(QString::fromUtf8(kWebAddress));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this,
            [this] { RunHandler(platform_, this, [this] { Timer1Timer(); }); });
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

Tabout_ident::~Tabout_ident() = default;

void Tabout_ident::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only shows made by the program count; a spontaneous one, coming from the window system, does
    // not restart the identification.
    if (!event->spontaneous())
        RunHandler(platform_, this, [this] { FormShow(); });
}

void Tabout_ident::hideEvent(QHideEvent* event) {
    Timer1->stop();
    QDialog::hideEvent(event);
}

void Tabout_ident::FormShow() {
    Timer1->start();
}

void Tabout_ident::Timer1Timer() {
    Timer1->stop();
    IdentifyDevice();
}

void Tabout_ident::IdentifyDevice() {
    const QString error = QStringLiteral("ERROR");
    // Without a status answer nothing else is asked and the labels keep their texts.
    if (!rk50::RequestStatus(link_)) {
        platform_.messageBox(nullptr, QStringLiteral("Nebylo identifikováno žádné zařízení"), error,
                             MsgIcon::Warning);
        return;
    }
    // A 10 ms pause comes before each further request on the link.
    platform_.sleepMs(10);
    if (rk50::ReadIdentification(link_)) {
        lb_zarizeni->setText(DeviceText(link_.ident.deviceTypeText));
        lb_verze->setText(DeviceText(link_.ident.deviceVersionText));
        return;
    }
    // Older regulators answer only the two separate requests.
    platform_.sleepMs(10);
    // Each separate read that fails puts its own placeholder in place of the device text; the
    // warning below comes in either case.
    lb_zarizeni->setText(rk50::ReadDeviceType(link_) ? DeviceText(link_.ident.deviceTypeText)
                                                     : QStringLiteral("neznámé zařízení"));
    platform_.sleepMs(10);
    lb_verze->setText(rk50::ReadDeviceVersion(link_) ? DeviceText(link_.ident.deviceVersionText)
                                                     : QStringLiteral("neznámá verze"));
    platform_.messageBox(nullptr, QStringLiteral("Na lince není zařízení typu VEXA 04"), error,
                         MsgIcon::Warning);
}

} // namespace rk50gui
