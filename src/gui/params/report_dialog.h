#pragma once
// The service report from the editor: the questions before it (the customer and site, from
// when the journal's changes are listed), then the regulator read whole and drawn into a PDF.
#include <QDialog>

class QCheckBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;

namespace rk50gui {

class TFormProtokol : public QDialog {
    Q_OBJECT
public:
    explicit TFormProtokol(QWidget* parent = nullptr);

    QLineEdit* ed_misto;     // customer and site, printed in the header
    QCheckBox* cx_zmeny;     // list the journal's changes
    QDateTimeEdit* ed_zmeny; // from when
    QPushButton* tl_ok;
    QPushButton* tl_zrusit;
};

} // namespace rk50gui
