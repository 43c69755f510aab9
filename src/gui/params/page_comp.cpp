// Page COMP: the circuit's setpoint profile, its active program and the program's table.
#include "params/field_checks.h"
#include "params/parameter_editor.h"
#include "platform/handler_guard.h"
#include "platform/platform.h"
#include "regulator/program_format.h"
#include "regulator/program_transfer.h"
#include "ui_parameter_editor.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <string>

namespace rk50gui {
namespace {

using rk50::ProgramProfile;

QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// A value the regulator reported selects its entry, or nothing when the list lacks it.
int EntryFor(const QComboBox* list, int value) {
    // A negative value, or one past the list's end, yields -1, which setCurrentIndex takes as no
    // selection. For example, profile type 3 on a list holding only SETP, RAMP and JUMP selects
    // nothing.
    return value >= 0 && value < list->count() ? value : -1;
}

// The entries are the numbers 0 .. count-1, so an entry's index is also the number it shows.
void FillList(QComboBox* list, int count) {
    list->clear();
    for (int i = 0; i < count; ++i)
        list->addItem(QString::number(i));
}

// Cells are addressed column first, then row. A missing item is created, so any cell can take
// text.
void SetCell(QTableWidget* grid, int column, int row, const QString& text) {
    QTableWidgetItem* item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, column, item);
    }
    item->setText(text);
    if (row == 0 || column == 0) // the fixed header row and column
        item->setBackground(grid->palette().color(QPalette::Button));
}

QString CellText(const QTableWidget* grid, int column, int row) {
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

constexpr int kLastProgram = rk50::kProgramCount - 1;

// Steps past the last program back to program 0, so stepping through programs cycles.
int NextProgram(int program) {
    return program >= kLastProgram ? 0 : program + 1;
}

} // namespace

// Each handler runs inside RunHandler through the guard lambda rather than straight from the
// signal.
void Tmenu_mod::ConnectProgramPage() {
    Ui::Tmenu_mod& ui = *ui_;
    auto guard = [this](void (Tmenu_mod::*handler)()) {
        return [this, handler] { RunHandler(platform_, this, [&] { (this->*handler)(); }); };
    };
    // Only the user's choice runs the change handlers (they send variables 25 and 26); the
    // page's own selections do not.
    connect(ui.cb_prubeh, &QComboBox::activated, this, guard(&Tmenu_mod::cb_prubehChange));
    connect(ui.cb_c_prog, &QComboBox::activated, this, guard(&Tmenu_mod::cb_c_progChange));
    connect(ui.tl_read_comp, &QPushButton::clicked, this, guard(&Tmenu_mod::tl_read_compClick));
    connect(ui.tl_write_comp, &QPushButton::clicked, this, guard(&Tmenu_mod::tl_write_compClick));
    connect(ui.tl_doTabulky, &QPushButton::clicked, this, guard(&Tmenu_mod::tl_doTabulkyClick));
    connect(ui.ed_tep, &QLineEdit::textEdited, this, [this] { changed_.insert(ui_->ed_tep); });
    for (QWidget* w : std::initializer_list<QWidget*>{ui.ed_tep, ui.ed_cas, ui.tl_doTabulky})
        w->installEventFilter(this);
    // Setting the header row and header column again with their own text gives them SetCell's
    // button colour. The rows run from 0 to kSegmentCount: one header row sits above the segment
    // rows.
    for (int row = 0; row <= rk50::kSegmentCount; ++row)
        for (int column = 0; column < 3; ++column)
            if (row == 0 || column == 0)
                SetCell(ui.Grid, column, row, CellText(ui.Grid, column, row));
}

rk50::ProgramPacing Tmenu_mod::programPacing() {
    // Waits go through the platform's sleep, and steps move the progress bar. The third member is
    // left empty.
    return {[this](int ms) { platform_.sleepMs(ms); }, [this](int step) { advanceBar(step); }, {}};
}

// The profile and the cell are read before anything else, because FillList and the rebuild of
// cb_prubeh at the end drop the current selections.
void Tmenu_mod::LayoutProgramPage(bool visible) {
    Ui::Tmenu_mod& ui = *ui_;
    const int profile = ui.cb_prubeh->currentIndex();
    const int cell = std::max(0, ui.cb_bunka->currentIndex());
    ui.cb_prubeh->setVisible(visible);
    ui.cb_c_prog->setVisible(visible);
    QWidget* const tableControls[] = {ui.lb_cas, ui.ed_cas, ui.cb_bunka, ui.lb_usek,
                                      ui.tl_doTabulky};
    // Index 0 (SETP) has one value per program, so the cell and time controls hide. Indexes 1 and
    // 2 take a temperature and a time per segment. Any later index takes a water and an air
    // temperature per curve point.
    switch (profile) {
    case 0:
        ui.gbox_tab->setTitle(QStringLiteral("Žádaná hodnota"));
        ui.lb_teplota->setText(QStringLiteral("Teplota"));
        for (QWidget* w :
             std::initializer_list<QWidget*>{ui.cb_bunka, ui.ed_cas, ui.lb_cas, ui.lb_usek})
            w->hide();
        // For SETP, the button that takes a value into the table appears only from firmware
        // variant 2 on.
        ui.tl_doTabulky->setVisible(visible && FirmwareVariant >= 2);
        break;
    case 1:
    case 2:
        ui.gbox_tab->setTitle(QStringLiteral("Hodnota do tabulky"));
        ui.lb_teplota->setText(QStringLiteral("Teplota"));
        ui.lb_cas->setText(QStringLiteral("Čas"));
        for (QWidget* w : tableControls)
            w->setVisible(visible);
        FillList(ui.cb_bunka, rk50::kSegmentCount);
        ui.cb_bunka->setCurrentIndex(cell);
        break;
    default:
        ui.gbox_tab->setTitle(QStringLiteral("Hodnota do tabulky"));
        ui.lb_teplota->setText(QStringLiteral("Teplota vody"));
        ui.lb_cas->setText(QStringLiteral("Teplota vzduchu"));
        for (QWidget* w : tableControls)
            w->setVisible(visible);
        FillList(ui.cb_bunka, rk50::kCurvePointCount);
        // A cell kept from the longer segment list that lies beyond the curve's points falls back
        // to the first point.
        ui.cb_bunka->setCurrentIndex(cell < rk50::kCurvePointCount ? cell : 0);
        break;
    }
    ui.lb_prog->setVisible(visible);
    ui.lb_prubeh->setVisible(visible);
    // Without programs (variant 1, or not identified) there is no table to show: the grid
    // would hold another regulator's cells.
    ui.Grid->setVisible(visible);
    // The list is rebuilt on each layout, so ETRM is offered only for variant 3. The earlier
    // profile is then selected again; it becomes no selection when it was ETRM and the list now
    // lacks a fourth entry.
    ui.cb_prubeh->clear();
    ui.cb_prubeh->addItems(
        {QStringLiteral("SETP"), QStringLiteral("RAMP"), QStringLiteral("JUMP")});
    if (FirmwareVariant == 3)
        ui.cb_prubeh->addItem(QStringLiteral("ETRM"));
    ui.cb_prubeh->setCurrentIndex(EntryFor(ui.cb_prubeh, profile));
}

// Renders the current circuit's record for the selected profile and program as texts. The two
// column headers go into row 0, and the segments go into rows 1 .. kSegmentCount, three columns
// each.
void Tmenu_mod::ShowProgramTable() {
    Ui::Tmenu_mod& ui = *ui_;
    const rk50::ProgramTableText t =
        rk50::ProgramTableTexts(image_.programs[static_cast<std::size_t>(currentCircuit)],
                                rk50::ProfileFromIndex(ui.cb_prubeh->currentIndex()),
                                ui.cb_c_prog->currentIndex(), DecimalSeparator(platform_));
    SetCell(ui.Grid, 1, 0, Text(t.header1));
    SetCell(ui.Grid, 2, 0, Text(t.header2));
    for (int row = 0; row < rk50::kSegmentCount; ++row)
        for (int column = 0; column < 3; ++column)
            SetCell(ui.Grid, column, row + 1,
                    Text(t.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)]));
}

// Only the failure count is returned; the chosen entries have already been put into the selectors.
int Tmenu_mod::ReadProfileSelection() {
    return readProfileSelection(currentCircuit).failures;
}

// Reads circuit c's profile type and program number into its record. A value that was not read
// gives entry 0, and a read value the list lacks gives -1. Only the current circuit's selectors
// are moved, so reading another circuit leaves the page as it is.
Tmenu_mod::ProgramChoice Tmenu_mod::readProfileSelection(int c) {
    Ui::Tmenu_mod& ui = *ui_;
    rk50::ProgramRecord& r = image_.programs[static_cast<std::size_t>(c)];
    const rk50::ProfileSelectionRead read = rk50::ReadProfileSelection(link_, c, r);
    const ProgramChoice choice{read.profileRead ? EntryFor(ui.cb_prubeh, r.profileType) : 0,
                               read.programRead ? EntryFor(ui.cb_c_prog, r.programNumber) : 0,
                               read.failures()};
    if (c == currentCircuit) {
        ui.cb_prubeh->setCurrentIndex(choice.profile);
        ui.cb_c_prog->setCurrentIndex(choice.program);
    }
    return choice;
}

int Tmenu_mod::ReadProgramTable() {
    return readProgramTable(currentCircuit, ui_->cb_prubeh->currentIndex(),
                            ui_->cb_c_prog->currentIndex());
}

// Reads circuit c's table for one profile and program into its record and its known flags, paced
// on the progress bar. The page is redrawn only for the current circuit, only on variant 2 or 3,
// and only with a valid program number. For SETP, ed_tep also gets that program's setpoint.
int Tmenu_mod::readProgramTable(int c, int profileIndex, int program) {
    Ui::Tmenu_mod& ui = *ui_;
    const auto ci = static_cast<std::size_t>(c);
    const ProgramProfile profile = rk50::ProfileFromIndex(profileIndex);
    const int failures =
        rk50::ReadProgramTable(link_, c, FirmwareVariant, profile, program, image_.programs[ci],
                               programKnown_[ci], programPacing());
    if (c == currentCircuit && (FirmwareVariant == 2 || FirmwareVariant == 3) &&
        rk50::IsProgramNumber(program)) {
        if (profile == ProgramProfile::Setp)
            ui.ed_tep->setText(Text(rk50::FormatProgramEdit(
                image_.programs[ci].programSetpoint[static_cast<std::size_t>(program)],
                DecimalSeparator(platform_))));
        ShowProgramTable();
    }
    return failures;
}

// Fills the page from the current circuit's record without using the line. Dropping ed_tep from
// changed_ first means the text set here does not count as typed by the user when the plain
// setpoint is written later.
void Tmenu_mod::ShowProgramPage() {
    Ui::Tmenu_mod& ui = *ui_;
    const rk50::ProgramRecord& r = image_.programs[static_cast<std::size_t>(currentCircuit)];
    const char sep = DecimalSeparator(platform_);
    changed_.remove(ui.ed_tep);
    // A variant-1 regulator has only the plain setpoint, so there are no selectors and no table to
    // fill.
    if (FirmwareVariant == 1) {
        ui.ed_tep->setText(Text(rk50::FormatProgramEdit(r.plainSetpoint, sep)));
        return;
    }
    ui.cb_prubeh->setCurrentIndex(EntryFor(ui.cb_prubeh, r.profileType));
    ui.cb_c_prog->setCurrentIndex(EntryFor(ui.cb_c_prog, r.programNumber));
    ui.cb_bunka->setCurrentIndex(0);
    ShowProgramTable();
    const int program = ui.cb_c_prog->currentIndex();
    // With no program selected there is no value to edit, and the edits keep their text.
    if (!rk50::IsProgramNumber(program))
        return;
    const rk50::ProgramEditText e = rk50::ProgramEditTexts(
        r, rk50::ProfileFromIndex(ui.cb_prubeh->currentIndex()), program, sep);
    ui.ed_tep->setText(Text(e.first));
    // When ProgramEditTexts gives no second text, ed_cas keeps whatever it showed.
    if (e.second)
        ui.ed_cas->setText(Text(*e.second));
}

void Tmenu_mod::tl_read_compClick() {
    PageRead([this] { return ReadProgramTable(); });
}

// Writes the page. On variant 2 or 3 it sends the whole table of the selected profile and program
// from the grid; otherwise it sends the plain setpoint from ed_tep. journalAllows is checked
// before the line is reopened and the bar started.
void Tmenu_mod::tl_write_compClick() {
    if (!journalAllows())
        return;
    Ui::Tmenu_mod& ui = *ui_;
    const int c = currentCircuit;
    const auto ci = static_cast<std::size_t>(c);
    reopenLine();
    startBar(0);
    if (FirmwareVariant == 2 || FirmwareVariant == 3) {
        const ProgramProfile profile = rk50::ProfileFromIndex(ui.cb_prubeh->currentIndex());
        const int program = ui.cb_c_prog->currentIndex();
        // Every cell is read back before the first telegram, so a cell that cannot be sent
        // never leaves the regulator with half a program.
        std::array<std::array<std::string, 2>, rk50::kSegmentCount> texts;
        for (int row = 0; row < rk50::kSegmentCount; ++row)
            for (int column = 0; column < 2; ++column)
                texts[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] =
                    CellText(ui.Grid, column + 1, row + 1).toStdString();
        // The grid texts are parsed together with the known flags. An empty result counts as one
        // failure, and no telegram is sent.
        const std::optional<rk50::ProgramRows> rows = rk50::RowsFromTexts(
            texts, profile, program, programKnown_[ci], DecimalSeparator(platform_));
        const int failures =
            rows ? rk50::WriteProgramTable(link_, c, profile, program, *rows, programPacing()) : 1;
        if (failures != 0)
            messageWrite();
        else
            confirmWrite();
        advanceBar(30);
    } else {
        advanceBar(70);
        float value = 0;
        bool failed = false;
        QStringList withheld;
        // A refused entry leaves failed false and withheld empty. The closing message then reports
        // no failure of its own, because CheckFloatEdit has already shown its warning.
        if (CheckFloatEdit(platform_, ui.ed_tep, value) == 0) {
            image_.programs[ci].plainSetpoint = value;
            // Only a setpoint read from this regulator or typed by the user is sent.
            if (!(programKnown_[ci].plainSetpoint || changed_.contains(ui.ed_tep)))
                withheld << ui.lb_teplota->text();
            // A withheld setpoint counts as failed, and because of the short-circuit no telegram
            // is sent. For example, a circuit never read whose edit was filled by the page and not
            // typed is not written.
            failed = !withheld.isEmpty() || !rk50::WritePlainSetpoint(link_, c, value);
        } else {
            // The refused entry's 0 is nobody's value: it is not sent on a later zápis.
            image_.programs[ci].plainSetpoint = 0;
            programKnown_[ci].plainSetpoint = false;
            changed_.remove(ui.ed_tep);
        }
        advanceBar(30);
        transfer_.TakeWithheld();
        messageAfterWrite(failed ? 1 : 0, withheld);
    }
    stopBar();
}

// Takes the edits' values into the selected program, or program and cell, of the record. Each
// value is marked known by whether its check passed, and the table is redrawn. SETP then moves to
// the next program. The other profiles move to the next cell, and after the last cell they ask
// whether to write and go on.
void Tmenu_mod::tl_doTabulkyClick() {
    Ui::Tmenu_mod& ui = *ui_;
    const auto ci = static_cast<std::size_t>(currentCircuit);
    rk50::ProgramRecord& r = image_.programs[ci];
    rk50::ProgramKnown& known = programKnown_[ci];
    const ProgramProfile profile = rk50::ProfileFromIndex(ui.cb_prubeh->currentIndex());
    const int p = ui.cb_c_prog->currentIndex();
    const int k = ui.cb_bunka->currentIndex();
    const auto pi = static_cast<std::size_t>(p);
    const auto ki = static_cast<std::size_t>(k);
    // No program or cell selected names no value of the record.
    if (!rk50::IsProgramNumber(p) ||
        (profile != ProgramProfile::Setp && (k < 0 || k >= rk50::ProgramRowCount(profile)))) {
        ui.ed_tep->setFocus();
        return;
    }
    switch (profile) {
    case ProgramProfile::Setp: {
        const bool ok = CheckFloatEdit(platform_, ui.ed_tep, r.programSetpoint[pi]) == 0;
        known.set(profile, p, p, 0, ok);
        ShowProgramTable();
        if (ok)
            ui.cb_c_prog->setCurrentIndex(NextProgram(p));
        break;
    }
    case ProgramProfile::Ramp:
    case ProgramProfile::Jump:
    case ProgramProfile::Etrm: {
        bool firstOk = false, secondOk = false;
        if (profile == ProgramProfile::Etrm) {
            firstOk = CheckFloatEdit(platform_, ui.ed_tep, r.curveWater[pi][ki]) == 0;
            secondOk = CheckFloatEdit(platform_, ui.ed_cas, r.curveAir[pi][ki]) == 0;
        } else {
            const bool ramp = profile == ProgramProfile::Ramp;
            firstOk =
                CheckFloatEdit(platform_, ui.ed_tep,
                               ramp ? r.rampTemperature[pi][ki] : r.jumpTemperature[pi][ki]) == 0;
            secondOk = CheckWordEdit(platform_, ui.ed_cas,
                                     ramp ? r.rampTime[pi][ki] : r.jumpTime[pi][ki]) == 0;
        }
        // Each of the two values is marked on its own, so one refused edit does not make the other
        // value unknown.
        known.set(profile, p, k, 0, firstOk);
        known.set(profile, p, k, 1, secondOk);
        ShowProgramTable();
        // Only when both values pass does the selection move on. A refused value keeps the same
        // cell selected so it can be retyped.
        if (firstOk && secondOk) {
            if (k < rk50::ProgramRowCount(profile) - 1)
                ui.cb_bunka->setCurrentIndex(k + 1);
            else
                AskForNextProgram();
        }
        break;
    }
    }
    ui.ed_tep->setFocus();
}

// On a yes, the write runs while the current program is still selected, so the selection moves
// only afterwards. The next program's choice is then sent through cb_c_progChange, just as if the
// user had picked it.
void Tmenu_mod::AskForNextProgram() {
    Ui::Tmenu_mod& ui = *ui_;
    if (platform_.messageBox(
            this, QStringLiteral("Nastavit další číslo programu se zápisem stávajícího?"),
            QStringLiteral("Dotaz"), MsgIcon::Question, MsgButtons::YesNo) != MsgAnswer::Yes)
        return;
    const int program = ui.cb_c_prog->currentIndex();
    tl_write_compClick();
    ui.cb_bunka->setCurrentIndex(0);
    ui.cb_c_prog->setCurrentIndex(NextProgram(program));
    cb_c_progChange();
}

// Sends the chosen profile type for the current circuit. No selection sends nothing. When
// journalAllows refuses, the selectors return to the record's values.
void Tmenu_mod::cb_prubehChange() {
    const int profile = ui_->cb_prubeh->currentIndex();
    if (profile < 0)
        return;
    rk50::ProgramRecord& r = image_.programs[static_cast<std::size_t>(currentCircuit)];
    if (!journalAllows()) {
        ShowProgramSelectors();
        return;
    }
    reopenLine();
    startBar(40);
    // A refused write leaves the regulator on the profile it had: the page keeps showing it.
    const bool sent =
        rk50::WriteProfileType(link_, currentCircuit, static_cast<std::uint8_t>(profile));
    // The record follows only a write that was sent; a refused one keeps the old profile, which
    // the selectors are then reset to.
    if (sent)
        r.profileType = static_cast<std::uint8_t>(profile);
    ProgramSelectionChanged(!sent);
}

// Sends the chosen program number and then the selected profile. Each one updates the record only
// when sent, and a failure of either is reported.
void Tmenu_mod::cb_c_progChange() {
    const int program = ui_->cb_c_prog->currentIndex();
    const int profile = ui_->cb_prubeh->currentIndex();
    if (program < 0)
        return;
    rk50::ProgramRecord& r = image_.programs[static_cast<std::size_t>(currentCircuit)];
    if (!journalAllows()) {
        ShowProgramSelectors();
        return;
    }
    reopenLine();
    const bool programSent =
        rk50::WriteProgramNumber(link_, currentCircuit, static_cast<std::uint8_t>(program));
    if (programSent)
        r.programNumber = static_cast<std::uint8_t>(program);
    startBar(40);
    // The profile goes again (the regulator starts the program anew); with none selected
    // the regulator keeps the one it runs.
    bool profileSent = true;
    if (profile >= 0) {
        profileSent =
            rk50::WriteProfileType(link_, currentCircuit, static_cast<std::uint8_t>(profile));
        if (profileSent)
            r.profileType = static_cast<std::uint8_t>(profile);
    }
    ProgramSelectionChanged(!programSent || !profileSent);
}

// Sets both selectors from the record. setCurrentIndex does not emit activated, so this never
// reruns the change handlers.
void Tmenu_mod::ShowProgramSelectors() {
    Ui::Tmenu_mod& ui = *ui_;
    const rk50::ProgramRecord& r = image_.programs[static_cast<std::size_t>(currentCircuit)];
    ui.cb_prubeh->setCurrentIndex(EntryFor(ui.cb_prubeh, r.profileType));
    ui.cb_c_prog->setCurrentIndex(EntryFor(ui.cb_c_prog, r.programNumber));
}

// After a selection write, the selectors are reset to the record. The table they now name is read
// again and all parameters are redrawn, with one progress bar across all of it.
void Tmenu_mod::ProgramSelectionChanged(bool selectorFailed) {
    // The selectors show what the regulator runs: a refused write puts them back.
    ShowProgramSelectors();
    advanceBar(10);
    platform_.sleepMs(15);
    advanceBar(10);
    // The read uses the restored selectors, so the table shown belongs to the profile and program
    // the regulator runs.
    const int failures = ReadProgramTable();
    ShowParameters();
    advanceBar(10);
    // One message for the user's one choice: a refused selector says more than the table
    // read after it (otherwise the regulator would run another profile or program than the
    // page shows without a word).
    if (selectorFailed)
        messageWrite();
    else if (failures != 0)
        messageRead();
    stopBar();
}

void Tmenu_mod::ed_tepKeyPress() {
    // In SETP and on a variant-1 regulator there is no second field: the focus stays.
    if (!ui_->ed_cas->isHidden())
        ui_->ed_cas->setFocus();
}

// From the second field the focus moves to the button that takes both values into the table.
void Tmenu_mod::ed_casKeyPress() {
    ui_->tl_doTabulky->setFocus();
}

} // namespace rk50gui
