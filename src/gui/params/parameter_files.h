#pragma once
// The table of values the editor's parameter files show: the differences between a file and
// the regulator, or the values of a file that did not take. The user can copy it whole.
#include <QDialog>
#include <QList>
#include <QStringList>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace rk50 {
struct ParameterFileRead;
struct RegulatorRead;
enum class TransferStop;
} // namespace rk50

namespace rk50gui {

// Why long work ended early ("přerušeno", "přístroj odpojen"), and how far a stopped read
// came (" (nepřečteno hodnot: 12)"; nothing when the device went before it was identified).
QString StopReason(rk50::TransferStop stop);
QString NotReadText(const rk50::RegulatorRead& r);

class TFormRozdily : public QDialog {
    Q_OBJECT
public:
    explicit TFormRozdily(QWidget* parent = nullptr);

    // Rows of five cells: circuit, mnemonic, caption, file value, regulator value. The caption
    // is the window's title and the summary line above the table.
    void SetRows(const QString& caption, const QString& lastColumn, const QList<QStringList>& rows);
    // The header and every row, cells separated by tabs, lines by line ends.
    QString TabText() const;
    void tl_copyClick();

    QLabel* lb_souhrn;
    QTableWidget* Grid;
    QPushButton* tl_copy;
    QPushButton* tl_close;

protected:
    // Opens at a size that shows every column, within the screen it opens on.
    void showEvent(QShowEvent* event) override;

private:
    void fitToScreen();
    bool fitPending_ = false;
};

// The keys of a file that this program does not know: how many, and the first few in a list
// that scrolls, however many the file holds.
class TFormNezname : public QDialog {
    Q_OBJECT
public:
    explicit TFormNezname(QWidget* parent = nullptr);
    void SetKeys(const rk50::ParameterFileRead& read);

    QLabel* lb_text;
    QListWidget* List;
    QPushButton* tl_ok;
};

// The progress of a parameter-set transfer, minutes long at low rates: what moves now, how
// many values of how many, the time left, and "Přerušit", which stops at the next value
// boundary (a write: between groups). Shown application-modal, so that meanwhile it is the only
// window that takes input.
class TFormPrubeh : public QDialog {
    Q_OBJECT
public:
    explicit TFormPrubeh(QWidget* parent = nullptr);

    void SetStep(const QString& where, int done, int total, const QString& left);
    // Whether "Přerušit" was pressed (or the window closed) since the last Start.
    bool stopAsked() const { return stopAsked_; }
    void Start(const QString& title);

    QLabel* lb_co;
    QLabel* lb_pocet;
    QLabel* lb_zbyva;
    QProgressBar* bar;
    QPushButton* tl_prerusit;

protected:
    // Closing the window asks for the stop as the button does; the transfer ends it.
    void reject() override;

private:
    bool stopAsked_ = false;
};

} // namespace rk50gui
