/*
 * Edits one regulator's parameters through a dialog whose widgets are bound to the parameter
 * table. The constructor labels the widgets, fills the pick lists, tracks user edits in changed_
 * and routes every button, menu action, timer and filtered event through RunHandler. Opening runs
 * in three steps: FormShow arms openOnPaint_, the tab bar's first paint starts Timer1, and
 * Timer1Timer identifies the firmware and reads every circuit into image_. showField and takeField
 * move single values between image_ and the widgets for currentCircuit, and origins_ records which
 * values came from the regulator or the user. PageRead and PageWrite frame each page's transfers,
 * and ShowParameters redraws everything, blanking the pages and disabling writes while
 * awaitingRead_ holds.
 */
#include "params/parameter_editor.h"

#include "buslink/serial_line.h"
#include "buslink/services.h"
#include "params/field_checks.h"
#include "params/parameter_files.h"
#include "platform/handler_guard.h"
#include "platform/platform.h"
#include "regulator/parameter_table.h"
#include "regulator/program_transfer.h"
#include "ui_parameter_editor.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>

namespace rk50gui {

// transfer_ and the rest of this dialog share image_, link_ and origins_. Values a transfer reads
// land in the same image that showField displays.
Tmenu_mod::Tmenu_mod(Platform& platform, rk50::Link& link, rk50::ParameterImage& image,
                     QWidget* parent)
    : QDialog(parent), platform_(platform), link_(link), image_(image),
      transfer_(
          link, image,
          [&platform](int ms) {
              platform.sleepMs(ms);
              platform.breathe(false);
          },
          &origins_),
      ui_(std::make_unique<Ui::Tmenu_mod>()) {
    ui_->setupUi(this);
    // Copies the generated widgets into named members, so the rest of the code reaches them
    // without going through ui_.
    MainMenu1 = ui_->MainMenu1;
    mn_ulozit = ui_->mn_ulozit;
    mn_porovnat = ui_->mn_porovnat;
    mn_nahrat = ui_->mn_nahrat;
    mn_konec = ui_->mn_konec;
    mn_protokol = ui_->mn_protokol;
    mn_cteni = ui_->mn_cteni;
    mn_zapis = ui_->mn_zapis;
    PageControl1 = ui_->PageControl1;
    tab_comp = ui_->tab_comp;
    tab_ala = ui_->tab_ala;
    tab_rego = ui_->tab_rego;
    tab_sens = ui_->tab_sens;
    tab_ost = ui_->tab_ost;
    tab_go = ui_->tab_go;
    tab_term = ui_->tab_term;
    GroupBox1 = ui_->GroupBox1;
    pa_okruh = {ui_->pa_okruh1, ui_->pa_okruh2, ui_->pa_okruh3, ui_->pa_okruh4};
    tl_read = ui_->tl_read;
    tl_exit = ui_->tl_exit;
    bar = ui_->bar;
    // Single-shot and 10 ms: eventFilter starts it inside the tab bar's paint event, so
    // Timer1Timer runs later from the event loop and not within that paint.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(10);
    Timer1->setSingleShot(true);
    // Both page frames start the bar at 70 and add 30, which reaches exactly 100.
    bar->setRange(0, 100);
    bar->hide();
    lb_status = new QLabel(this);
    lb_status->setObjectName(QStringLiteral("lb_status"));
    // Places the status label in the gap between tl_read and tl_exit, with 10 px on each side. For
    // example, with tl_read's right edge at 200 and tl_exit at x 400, the label starts at 210 and
    // is 180 wide, so it ends at 390.
    lb_status->setGeometry(tl_read->geometry().right() + 10, tl_read->y(),
                           tl_exit->x() - tl_read->geometry().right() - 20, tl_read->height());
    lb_status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont bold = PageControl1->tabBar()->font();
    bold.setBold(true);
    PageControl1->tabBar()->setFont(bold);

    // Every table field: its mnemonic and caption from the table, its pick list, and a note
    // when the user changes it.
    auto text = [](std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); };
    // A table entry whose widget or label is not in this form is skipped. Each list is refilled
    // from p.items, so an item's index is the value takeField stores. activated and textEdited
    // fire only on user actions and not on setCurrentIndex or setText, so the values showField
    // puts into a widget never mark it as changed.
    for (const rk50::ParameterInfo& p : rk50::ParameterTable()) {
        if (auto* label = findChild<QLabel*>(text(p.mnemonicLabel)))
            label->setText(text(p.mnemonic));
        if (auto* label = findChild<QLabel*>(text(p.captionLabel)))
            label->setText(text(p.caption));
        const QString name = text(p.control);
        if (auto* list = findChild<QComboBox*>(name)) {
            list->clear();
            for (std::string_view item : p.items)
                list->addItem(text(item));
            connect(list, &QComboBox::activated, this, [this, list] { changed_.insert(list); });
        } else if (auto* edit = findChild<QLineEdit*>(name)) {
            connect(edit, &QLineEdit::textEdited, this, [this, edit] { changed_.insert(edit); });
        }
    }
    // The COMP grid's row captions.
    for (int row = 1; row <= 20; ++row)
        ui_->Grid->setItem(row, 0, new QTableWidgetItem(QStringLiteral("úsek %1").arg(row - 1)));

    // Wraps a member handler so that every connected signal runs it through RunHandler. The
    // handler pointer is copied into the stored lambda.
    auto guard = [this](void (Tmenu_mod::*handler)()) {
        return [this, handler] { RunHandler(platform_, this, [&] { (this->*handler)(); }); };
    };
    connect(Timer1, &QTimer::timeout, this, guard(&Tmenu_mod::Timer1Timer));
    connect(tl_read, &QPushButton::clicked, this, guard(&Tmenu_mod::tl_readClick));
    connect(mn_cteni, &QAction::triggered, this, guard(&Tmenu_mod::tl_readClick));
    connect(mn_zapis, &QAction::triggered, this, guard(&Tmenu_mod::mn_zapisClick));
    connect(tl_exit, &QPushButton::clicked, this, guard(&Tmenu_mod::tl_exitClick));
    connect(mn_konec, &QAction::triggered, this, guard(&Tmenu_mod::tl_exitClick));
    connect(mn_ulozit, &QAction::triggered, this, guard(&Tmenu_mod::mn_ulozitClick));
    connect(mn_porovnat, &QAction::triggered, this, guard(&Tmenu_mod::mn_porovnatClick));
    connect(mn_nahrat, &QAction::triggered, this, guard(&Tmenu_mod::mn_nahratClick));
    connect(mn_protokol, &QAction::triggered, this, guard(&Tmenu_mod::mn_protokolClick));
    // Uses activated, so only the user's choice recolours the fields. Timer1Timer calls
    // cb_regoChange itself after a read sets the algorithm.
    connect(ui_->cb_rego, &QComboBox::activated, this, guard(&Tmenu_mod::cb_regoChange));
    const std::pair<QPushButton*, void (Tmenu_mod::*)()> buttons[] = {
        {ui_->tl_read_ala, &Tmenu_mod::tl_read_alaClick},
        {ui_->tl_write_ala, &Tmenu_mod::tl_write_alaClick},
        {ui_->tl_read_rego, &Tmenu_mod::tl_read_regoClick},
        {ui_->tl_write_rego, &Tmenu_mod::tl_write_regoClick},
        {ui_->tl_read_sens, &Tmenu_mod::tl_read_sensClick},
        {ui_->tl_write_sens, &Tmenu_mod::tl_write_sensClick},
        {ui_->tl_read_ost, &Tmenu_mod::tl_read_ostClick},
        {ui_->tl_write_ost, &Tmenu_mod::tl_write_ostClick},
        {ui_->tl_read_go, &Tmenu_mod::tl_read_goClick},
        {ui_->tl_write_go, &Tmenu_mod::tl_write_goClick},
        {ui_->tl_read_term, &Tmenu_mod::tl_read_termClick},
        {ui_->tl_write_term, &Tmenu_mod::tl_write_termClick},
    };
    for (const auto& [button, handler] : buttons)
        connect(button, &QPushButton::clicked, this, guard(handler));
    // The circuit panels are QLabels, which have no click signal: eventFilter turns their
    // left-button releases into pa_okruhClick. The tab bar is filtered for the paint that starts
    // the opening read.
    for (QLabel* panel : pa_okruh)
        panel->installEventFilter(this);
    PageControl1->tabBar()->installEventFilter(this);
    prubeh_ = new TFormPrubeh(this);
    ConnectProgramPage();

    // FormCreate selects circuit 0 and the COMP page before the first showing.
    FormCreate();
}

Tmenu_mod::~Tmenu_mod() = default;

// Looks a child up by object name. The result is null when no child has that name or the child is
// not a T.
template <class T> T* Tmenu_mod::control(const char* name) const {
    return findChild<T*>(QLatin1String(name));
}

QColor Tmenu_mod::UsedFieldColour() {
    return QApplication::palette().color(QPalette::Base);
}
QColor Tmenu_mod::UnusedFieldColour() {
    return QApplication::palette().color(QPalette::Window);
}

void Tmenu_mod::messageRead() {
    platform_.messageBox(nullptr, QStringLiteral("Chyba při čtení"), QStringLiteral("Komunikace"),
                         MsgIcon::Error);
}

void Tmenu_mod::messageDeviceGone() {
    platform_.messageBox(nullptr, QStringLiteral("Chyba při čtení: přístroj odpojen"),
                         QStringLiteral("Komunikace"), MsgIcon::Error);
}

void Tmenu_mod::messageWrite() {
    platform_.messageBox(nullptr, QStringLiteral("Chyba při zápisu"), QStringLiteral("Komunikace"),
                         MsgIcon::Error);
}

// Checked between transfer groups. It is true on a stop request from the long-work scope or when
// the device is gone.
bool Tmenu_mod::interrupted() {
    platform_.breathe(false);
    return platform_.longWork().stopRequested() || rk50::DeviceGone(link_);
}

// True from the showing until the opening read ends: while the opening is armed for the paint,
// while Timer1 is pending, or while Timer1Timer runs.
bool Tmenu_mod::opening() const {
    return openOnPaint_ || Timer1->isActive() || inOpening_;
}

// A nonzero result from OpenPort, or a PortError, is followed by ClosePort. Only a PortError is
// caught here, and the status line is cleared either way.
void Tmenu_mod::reopenLine() {
    lb_status->clear();
    rk50::SerialLine& line = link_.line;
    try {
        if (line.OpenPort(line.portNumber) != 0)
            line.ClosePort();
    } catch (const rk50::PortError&) {
        line.ClosePort();
    }
}

// A combo box gives the item text only when the stored value indexes one of its items. Otherwise,
// and for edits, the number is shown, so a value of 5 in a three-item list reads as "5".
QString Tmenu_mod::fieldText(const rk50::ParameterInfo& info, int c) const {
    if (auto* list = control<QComboBox>(info.control.data())) {
        const int index = rk50::FieldInteger(image_, info, c);
        if (index >= 0 && index < list->count())
            return list->itemText(index);
    }
    return info.width == rk50::ParamWidth::Float
               ? FloatFieldText(platform_, rk50::FieldFloat(image_, info, c))
               : QString::number(rk50::FieldInteger(image_, info, c));
}

// The sent text is taken before ReadValue overwrites the image with what the regulator kept, so
// each entry can show both values. The widget is refreshed only when c is the circuit on screen.
QStringList Tmenu_mod::readBackRefused(int c) {
    QStringList named;
    std::vector<const rk50::ParameterInfo*> refused = transfer_.TakeRefused();
    for (const rk50::ParameterInfo* info : refused) {
        const QString sent = fieldText(*info, c);
        const bool read = transfer_.ReadValue(*info, c);
        if (c == currentCircuit)
            showField(info->control.data());
        named << QString::fromUtf8(info->mnemonic.data(), qsizetype(info->mnemonic.size())) +
                     QStringLiteral(" = ") + sent +
                     (read ? QStringLiteral(" (ponechal ") + fieldText(*info, c) + QLatin1Char(')')
                           : QStringLiteral(" (zpětné čtení selhalo)"));
    }
    return named;
}

void Tmenu_mod::confirmWrite() {
    // Circuits are shown counting from 1, so currentCircuit 0 appears as "okruh 1".
    lb_status->setText(QStringLiteral("Zapsáno: %1, okruh %2 (%3)")
                           .arg(PageControl1->tabText(PageControl1->currentIndex()))
                           .arg(currentCircuit + 1)
                           .arg(platform_.longTime(platform_.now().time())));
}

// Both withheld and refused are drained even when failures is 0, so leftovers never reach the next
// write's message. A failure that is neither withheld nor refused counts as a line fault: 3
// failures with 1 withheld and 1 refused gives a line fault. The counts are taken before the
// duplicates are removed.
void Tmenu_mod::messageAfterWrite(int failures, const QStringList& withheldExtra) {
    QStringList withheld = withheldExtra;
    for (const rk50::ParameterInfo* info : transfer_.TakeWithheld())
        withheld << QString::fromUtf8(info->mnemonic.data(), qsizetype(info->mnemonic.size()));
    const QStringList refused = readBackRefused(currentCircuit);
    // Two fields may share a mnemonic (_PB_): counted each, named once.
    const bool lineFault = failures > withheld.size() + refused.size();
    withheld.removeDuplicates();
    if (failures == 0) {
        confirmWrite();
        return;
    }
    QString text;
    if (lineFault || !refused.isEmpty())
        text = QStringLiteral("Chyba při zápisu");
    if (!refused.isEmpty())
        text += QStringLiteral("\nRegulátor odmítl: ") + refused.join(QStringLiteral(", "));
    if (!withheld.isEmpty()) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += QStringLiteral("Nezapsáno, protože nebylo přečteno z tohoto regulátoru: ") +
                withheld.join(QStringLiteral(", "));
    }
    // A line fault or a refusal gives an error box. Withheld values alone give only a warning.
    platform_.messageBox(nullptr, text, QStringLiteral("Komunikace"),
                         lineFault || !refused.isEmpty() ? MsgIcon::Error : MsgIcon::Warning);
}

void Tmenu_mod::startBar(int value) {
    bar->show();
    bar->setValue(value);
}
// Clamped at the maximum, so the steps may add up past 100 without overflowing the bar.
void Tmenu_mod::advanceBar(int step) {
    bar->setValue(std::min(bar->maximum(), bar->value() + step));
}
void Tmenu_mod::stopBar() {
    bar->setValue(0);
    bar->hide();
}

// ---- Fields ----------------------------------------------------------------------------------

void Tmenu_mod::showField(const char* controlName) {
    // An unknown name or a missing widget leaves everything untouched. A list value outside its
    // items leaves the list with no selection (-1), which takeField then reads as keeping the
    // image's value. The widget is dropped from changed_ because it now shows the image's value.
    const rk50::ParameterInfo* info = rk50::FindParameterByControl(controlName);
    QWidget* widget = control<QWidget>(controlName);
    if (!info || !widget)
        return;
    const int c = currentCircuit;
    if (auto* list = qobject_cast<QComboBox*>(widget)) {
        const int index = rk50::FieldInteger(image_, *info, c);
        list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(info->width == rk50::ParamWidth::Float
                          ? FloatFieldText(platform_, rk50::FieldFloat(image_, *info, c))
                          : QString::number(rk50::FieldInteger(image_, *info, c)));
    }
    changed_.remove(widget);
}

// Returns false for a name that has no table entry or no widget. Lists always pass, and only line
// edits are checked by width. A passing field the user did not touch keeps its origin as it was,
// so a value that was neither read nor typed stays unknown to origins_, which transfer_ shares.
bool Tmenu_mod::takeField(const char* controlName) {
    const rk50::ParameterInfo* info = rk50::FindParameterByControl(controlName);
    QWidget* widget = control<QWidget>(controlName);
    if (!info || !widget)
        return false;
    const int c = currentCircuit;
    int result = 0;
    if (auto* list = qobject_cast<QComboBox*>(widget)) {
        // A list without a selection (the regulator reported a value outside it) names no
        // value: the image keeps the regulator's own.
        if (list->currentIndex() >= 0)
            rk50::SetFieldInteger(image_, *info, c, list->currentIndex());
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        switch (info->width) {
        case rk50::ParamWidth::Float: {
            float v = 0;
            result = CheckFloatEdit(platform_, edit, v);
            rk50::SetFieldFloat(image_, *info, c, v);
            break;
        }
        case rk50::ParamWidth::Word: {
            std::int16_t v = 0;
            result = CheckWordEdit(platform_, edit, v);
            rk50::SetFieldInteger(image_, *info, c, v);
            break;
        }
        case rk50::ParamWidth::Byte: {
            std::int8_t v = 0;
            result = CheckByteEdit(platform_, edit, v, info);
            rk50::SetFieldInteger(image_, *info, c, v);
            break;
        }
        }
    }
    if (result != 0) {
        // The "0" a failed check leaves is neither the regulator's value nor the user's.
        origins_.forget(*info, c);
        changed_.remove(widget);
    } else if (changed_.contains(widget)) {
        origins_.markKnown(*info, c);
    }
    return result == 0;
}

// ---- Frame -----------------------------------------------------------------------------------

void Tmenu_mod::FormCreate() {
    ui_->cb_prubeh->setCurrentIndex(0);
    ui_->cb_c_prog->setCurrentIndex(0);
    currentCircuit = 0;
    PageControl1->setCurrentWidget(tab_comp);
}

// Spontaneous shows, such as a restore by the window system, do not rerun FormShow. Only a show
// the program itself makes resets the dialog and arms the opening read.
void Tmenu_mod::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        RunHandler(platform_, this, [this] { FormShow(); });
}

// The opening sequence belongs to a showing: a window closed before it ran must not talk on a
// line that is no longer its own.
void Tmenu_mod::hideEvent(QHideEvent* event) {
    Timer1->stop();
    openOnPaint_ = false;
    QDialog::hideEvent(event);
}

void Tmenu_mod::FormShow() {
    // The opening read starts once the window is on screen (eventFilter), not at the showing:
    // a read that starts before the first paint leaves an empty frame for its whole length.
    openOnPaint_ = true;
    // The page open at the last closing stays selected, and stays where the layout has it:
    // tabs that move from one showing to the next are looked for anew each time.

    lb_status->clear();
    ui_->ed_tep->setText(QStringLiteral("0"));
    ui_->ed_cas->setText(QStringLiteral("0"));
    ui_->cb_bunka->setCurrentIndex(0);
    // A new showing may face another regulator: nothing of before may be written to it
    // unless it is read again or typed.
    origins_.forgetAll();
    // The program table is likewise treated as unread for the new showing.
    programKnown_ = {};
    changed_.clear();
}

// Runs once per showing. The scope lasts until return, and Done clears inOpening_ on every return
// path, the early error return included.
void Tmenu_mod::Timer1Timer() {
    Timer1->stop();
    openOnPaint_ = false;
    LongWork::Scope work(platform_.longWork());
    inOpening_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{inOpening_};
    reopenLine();
    const bool answered = rk50::RequestStatus(link_);
    if (answered) {
        // Identification is asked for 10 ms after the status answer.
        platform_.sleepMs(10);
        FirmwareVariant = DetectFirmwareVariant();
    }
    // A device gone before it was identified is no unknown device: one message that says so.
    if (!answered || rk50::DeviceGone(link_)) {
        ForgetStaleImage();
        if (rk50::DeviceGone(link_))
            messageDeviceGone();
        else
            messageRead();
        return;
    }
    // An unknown variant (0) is reported but does not stop the reads. The variant-gated groups are
    // then skipped.
    if (FirmwareVariant == 0)
        platform_.messageBox(nullptr, QStringLiteral("Chyba při čtení nebo neznámé zařízení"),
                             QStringLiteral("Komunikace"), MsgIcon::Error);
    const int k = currentCircuit;
    int failures = 0;
    bool stopped = false;
    // The other circuits go into the image only: the pages keep showing circuit k.
    for (int i = 0; i < rk50::kCircuits && !stopped; ++i) {
        if (i == k)
            continue;
        failures += ReadCircuit(i);
        stopped = interrupted();
    }
    if (!stopped)
        failures += ReadAllParameters();
    // Stopped for a shutdown: the program closes, no box holds it up.
    if (platform_.longWork().shuttingDown())
        return;
    // The program choices are set from the image of the shown circuit. cb_regoChange is called by
    // hand because setting widgets does not emit activated.
    ui_->cb_prubeh->setCurrentIndex(image_.programs[k].profileType);
    ui_->cb_c_prog->setCurrentIndex(image_.programs[k].programNumber);
    cb_regoChange();
    ShowParameters();
    if (rk50::DeviceGone(link_))
        messageDeviceGone();
    else if (failures != 0)
        messageRead();
}

// Resets the image to the table defaults for every circuit and sets awaitingRead_. ShowParameters
// then blanks the pages and disables writes until origins_ knows some value.
void Tmenu_mod::ForgetStaleImage() {
    awaitingRead_ = true;
    image_ = rk50::ParameterImage{};
    for (const rk50::ParameterInfo& info : rk50::ParameterTable())
        for (int c = 0; c < rk50::kCircuits; ++c)
            rk50::SetFieldDefault(image_, info, c);
    ShowParameters();
}

// Clears every table widget and the program inputs. The grid skips row 0 and column 0, so the
// captions stay.
void Tmenu_mod::BlankPages() {
    for (const rk50::ParameterInfo& info : rk50::ParameterTable()) {
        const QString name = QString::fromUtf8(info.control.data(), qsizetype(info.control.size()));
        if (auto* list = findChild<QComboBox*>(name))
            list->setCurrentIndex(-1);
        else if (auto* edit = findChild<QLineEdit*>(name))
            edit->clear();
    }
    ui_->ed_tep->clear();
    ui_->ed_cas->clear();
    ui_->cb_prubeh->setCurrentIndex(-1);
    ui_->cb_c_prog->setCurrentIndex(-1);
    for (int row = 1; row < ui_->Grid->rowCount(); ++row)
        for (int column = 1; column < ui_->Grid->columnCount(); ++column)
            if (QTableWidgetItem* item = ui_->Grid->item(row, column))
                item->setText(QString());
    changed_.clear();
}

// Covers every write button, the program choices and the write menu. They stay disabled while
// awaitingRead_ holds.
void Tmenu_mod::EnableWrites() {
    const bool writable = !awaitingRead_;
    for (QWidget* w : std::initializer_list<QWidget*>{
             ui_->tl_write_comp, ui_->tl_write_ala, ui_->tl_write_rego, ui_->tl_write_sens,
             ui_->tl_write_ost, ui_->tl_write_go, ui_->tl_write_term, ui_->tl_doTabulky,
             ui_->cb_prubeh, ui_->cb_c_prog})
        w->setEnabled(writable);
    mn_zapis->setEnabled(writable);
}

// Clicks only the current page's write button, and only when it is enabled. The click goes through
// that button's guarded connection.
void Tmenu_mod::mn_zapisClick() {
    const std::pair<QWidget*, QPushButton*> pages[] = {
        {tab_comp, ui_->tl_write_comp}, {tab_ala, ui_->tl_write_ala},
        {tab_rego, ui_->tl_write_rego}, {tab_sens, ui_->tl_write_sens},
        {tab_ost, ui_->tl_write_ost},   {tab_go, ui_->tl_write_go},
        {tab_term, ui_->tl_write_term}};
    for (const auto& [page, button] : pages)
        if (page == PageControl1->currentWidget() && button->isEnabled())
            button->click();
}

// 0 when identification fails. Timer1Timer reports 0 as an unknown device.
int Tmenu_mod::DetectFirmwareVariant() {
    if (!rk50::ReadIdentification(link_))
        return 0;
    return rk50::FirmwareVariant(link_.ident);
}

int Tmenu_mod::ReadAllParameters() {
    const int failures = ReadCircuit(currentCircuit);
    ShowParameters();
    return failures;
}

// Seven groups, each adding 10 to the bar. The last three are read only for variants above 1 and
// count 0 otherwise.
int Tmenu_mod::ReadCircuit(int c) {
    LongWork::Scope work(platform_.longWork());
    int failures = 0;
    bar->show();
    // Group by group, the bar shown moving between them; a stop (or a device gone) leaves the
    // rest unread, counted as one failure.
    const std::function<int()> steps[] = {
        [&] { return transfer_.ReadSensGroup(c); },
        [&] { return transfer_.ReadRegoGroup(c); },
        [&] { return transfer_.ReadAlaGroup(c); },
        [&] { return transfer_.ReadOstGroup(); },
        [&] { return FirmwareVariant > 1 ? transfer_.ReadStandbyGroup(c) : 0; },
        [&] { return FirmwareVariant > 1 ? transfer_.ReadGoGroup(c, FirmwareVariant) : 0; },
        [&] { return FirmwareVariant > 1 ? transfer_.ReadTermGroup(c) : 0; },
    };
    bool stopped = false;
    for (const auto& step : steps) {
        // The check is skipped before the first group. A stop seen before any other group ends the
        // loop and leaves stopped set.
        if (&step != &steps[0] && (stopped = interrupted()))
            break;
        failures += step();
        advanceBar(10);
    }
    // interrupted is asked once more, so a stop during the last group is caught too. Variants
    // above 1 read the profile selection from the regulator; others use the combo boxes' current
    // indices.
    if (!stopped && !interrupted()) {
        ProgramChoice choice{ui_->cb_prubeh->currentIndex(), ui_->cb_c_prog->currentIndex()};
        if (FirmwareVariant > 1)
            choice = readProfileSelection(c);
        failures += choice.failures + readProgramTable(c, choice.profile, choice.program);
    } else {
        // The table the page shows is not asked for, yet it must not go on showing another
        // transfer's values: it reads as a table whose reads all failed.
        const auto ci = static_cast<std::size_t>(c);
        rk50::ProgramPacing unasked = programPacing();
        unasked.stop = [] { return true; };
        rk50::ReadProgramTable(
            link_, c, FirmwareVariant, rk50::ProfileFromIndex(image_.programs[ci].profileType),
            image_.programs[ci].programNumber, image_.programs[ci], programKnown_[ci], unasked);
        ++failures;
    }
    stopBar();
    return failures;
}

// Reads only the circuit on screen, then reapplies the layout for the detected variant.
void Tmenu_mod::tl_readClick() {
    reopenLine();
    if (ReadAllParameters() != 0)
        messageRead();
    ApplyVariantLayout(FirmwareVariant);
}

// Shows the chosen circuit from the image without reading. Every panel is raised and the chosen
// one sunk, so only one appears pressed.
void Tmenu_mod::pa_okruhClick(int circuit) {
    for (QLabel* panel : pa_okruh)
        panel->setFrameShadow(QFrame::Raised);
    pa_okruh.at(static_cast<std::size_t>(circuit))->setFrameShadow(QFrame::Sunken);
    currentCircuit = circuit;
    ShowParameters();
}

// An Enter key on ed_tep, ed_cas or tl_doTabulky runs its handler and is consumed. A left-button
// release on a circuit panel selects that circuit. Every other event goes on to QDialog.
bool Tmenu_mod::eventFilter(QObject* watched, QEvent* event) {
    // The tabs reach the screen with this paint; the opening timer starts now.
    if (event->type() == QEvent::Paint && openOnPaint_ && watched == PageControl1->tabBar()) {
        openOnPaint_ = false;
        Timer1->start();
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        void (Tmenu_mod::*handler)() = nullptr;
        if (enter && watched == ui_->ed_tep)
            handler = &Tmenu_mod::ed_tepKeyPress;
        else if (enter && watched == ui_->ed_cas)
            handler = &Tmenu_mod::ed_casKeyPress;
        else if (enter && watched == ui_->tl_doTabulky)
            handler = &Tmenu_mod::tl_doTabulkyClick;
        if (handler) {
            RunHandler(platform_, this, [this, handler] { (this->*handler)(); });
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        for (int i = 0; i < rk50::kCircuits; ++i)
            if (watched == pa_okruh[static_cast<std::size_t>(i)]) {
                RunHandler(platform_, this, [this, i] { pa_okruhClick(i); });
                return true;
            }
    }
    return QDialog::eventFilter(watched, event);
}

void Tmenu_mod::tl_exitClick() {
    // Closes the dialog as rejected. hideEvent then cancels any pending opening read.
    done(QDialog::Rejected);
}

// The bar starts at 70 and the remaining 30 is added after the reads, so it ends at 100.
void Tmenu_mod::PageRead(const std::function<int()>& reads) {
    LongWork::Scope work(platform_.longWork());
    reopenLine();
    startBar(70);
    const int failures = reads();
    advanceBar(30);
    ShowParameters();
    if (failures != 0)
        messageRead();
    stopBar();
    ApplyVariantLayout(FirmwareVariant);
}

// Nothing happens when journalAllows refuses. Leftover withheld and refused entries are drained
// first, so the message covers this write only. When take fails, failures is 1 with none withheld
// or refused, so messageAfterWrite reports a line fault ("Chyba při zápisu").
void Tmenu_mod::PageWrite(const std::function<bool()>& take, const std::function<int()>& writes) {
    if (!journalAllows())
        return;
    LongWork::Scope work(platform_.longWork());
    reopenLine();
    startBar(70);
    transfer_.TakeWithheld();
    transfer_.TakeRefused();
    const int failures = take() ? writes() : 1;
    advanceBar(30);
    messageAfterWrite(failures);
    stopBar();
}

// Variant 1 forces profile index 0. Variants 2 and 3 show the standby boxes and the GO tab, and
// only variant 3 shows the GO time fields and the TERM tab. For other variants the GO time fields
// keep their visibility as it was.
void Tmenu_mod::ApplyVariantLayout(int variant) {
    if (variant == 1)
        ui_->cb_prubeh->setCurrentIndex(0);
    LayoutProgramPage(variant == 2 || variant == 3);
    const bool standby = variant == 2 || variant == 3;
    for (QWidget* w : std::initializer_list<QWidget*>{ui_->box_sby, ui_->box_hold, ui_->Label13,
                                                      ui_->Label14, ui_->Label53, ui_->Label54})
        w->setVisible(standby);
    if (variant == 2 || variant == 3)
        for (QWidget* w : {ui_->ed_go_den, ui_->ed_go_hod, ui_->ed_go_min})
            w->setVisible(variant == 3);
    PageControl1->setTabVisible(PageControl1->indexOf(tab_go), standby);
    PageControl1->setTabVisible(PageControl1->indexOf(tab_term), variant == 3);
}

// Redraws every page for currentCircuit. awaitingRead_ ends as soon as origins_ knows any value;
// until then the pages are blanked after drawing and writes stay disabled.
void Tmenu_mod::ShowParameters() {
    ShowSensPage();
    ShowRegoPage();
    ShowAlaPage();
    ShowOstPage();
    ShowGoPage();
    ShowTermPage();
    ShowProgramPage();
    ApplyVariantLayout(FirmwareVariant);
    if (awaitingRead_ && origins_.anyKnown())
        awaitingRead_ = false;
    if (awaitingRead_)
        BlankPages();
    EnableWrites();
}

} // namespace rk50gui
