/*
 * Builds the about box from the designed form and mirrors its controls into public members under
 * their form names. It draws the program picture at the icon label's size and sets the maker and
 * notice texts. The version label is filled once, through RunHandler, by FormCreate from the
 * platform's program file version.
 */
#include "ident/about_box.h"

#include "ident/program_picture.h"
#include "platform/handler_guard.h"
#include "ui_about_box.h"

namespace rk50gui {

TAboutBox::TAboutBox(Platform& platform, QWidget* parent)
    : QDialog(parent), platform_(platform), ui_(std::make_unique<Ui::AboutBox>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    ProgramIcon = ui_->ProgramIcon;
    ProductName = ui_->ProductName;
    Label6 = ui_->Label6;
    LabelCompName = ui_->LabelCompName;
    LabelCompany = ui_->LabelCompany;
    Label1 = ui_->Label1;
    Label5 = ui_->Label5;
    Label4 = ui_->Label4;
    Label2 = ui_->Label2;
    Label3 = ui_->Label3;
    Label7 = ui_->Label7;
    Label8 = ui_->Label8;
    Label9 = ui_->Label9;
    Label10 = ui_->Label10;
    OKButton = ui_->OKButton;

    ProgramIcon->setPixmap(ProgramPicture(ProgramIcon->size()));
    LabelCompany->setText(QString::fromUtf8(kMakerName));
    Label10->setText(QString::fromUtf8(kOwnerNotice));
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    RunHandler(platform_, this, [this] { FormCreate(); });
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::FormCreate() {
    // Without a version the label stays empty, without a message.
    const QString version = platform_.programFileVersion();
    // A version of 1.2.0, for example, is shown as Verze 1.2.0.
    Label5->setText(version.isEmpty() ? QString() : QStringLiteral("Verze ") + version);
}

} // namespace rk50gui
