#pragma once
// Room record: the record download window.
//
// The record download window "Záznam": downloads one circuit's record from the regulator,
// lists it newest first, saves the list as a text file and changes the record interval.
#include "platform/platform.h"
#include "regulator/record_listing.h"

#include <QDialog>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace rk50 {
struct Link;
}

namespace Ui {
class FormZaznam;
}

namespace rk50gui {

class TFormZaznam : public QDialog {
    Q_OBJECT
public:
    TFormZaznam(Platform& platform, rk50::Link& link, QWidget* parent = nullptr);
    ~TFormZaznam() override;

    void tl_cteniClick();
    void tl_ulozitClick();
    void tl_rychlostClick();
    // The change journal's say before the interval is written: false stops the write. Unset,
    // it goes.
    std::function<bool()> journalGoOn;

    // The last download of each circuit 0..3, kept for the whole run.
    const rk50::RegulatorRecord& record(int circuit) const { return records_.at(circuit & 3); }
    // The listed lines, in order.
    QStringList lines() const;

    // Controls, named as in the designed form.
    QComboBox* cb_okruh;
    QPushButton* tl_cteni;
    QPushButton* tl_ulozit;
    QLabel* Label1;
    QLineEdit* ed_rychlost;
    QLabel* Label2;
    QPushButton* tl_rychlost;
    QListWidget* ListBox;
    QProgressBar* bargraf;
    QPushButton* tl_cancel;
    SaveDialogRequest SaveDialog1;

private:
    template <class F> void guarded(F&& body);

    Platform& platform_;
    rk50::Link& link_;
    std::unique_ptr<Ui::FormZaznam> ui_;
    std::array<rk50::RegulatorRecord, 4> records_{};
    // What ended the listed download early; nothing when the listing is a whole record.
    std::optional<QString> listedIncomplete_;
};

} // namespace rk50gui
