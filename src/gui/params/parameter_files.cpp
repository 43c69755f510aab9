// The editor's parameter files: save the regulator to a file, compare it with one, write one
// into it. The work is the core's parameter sets; here the file, the questions, the bar and
// the table of what differs or did not take.
#include "params/parameter_files.h"

#include "buslink/frame.h"
#include "params/field_checks.h"
#include "params/parameter_editor.h"
#include "platform/platform.h"
#include "system/long_list.h"
#include "system/user_file.h"
#include "text/echo_text.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace rk50gui {

namespace {

// Caption of every message box about a file, and the window title of the unknown-keys dialog.
const QString kFileCaption = QStringLiteral("SOUBOR");
// Saving and loading parameter sets share one remembered folder.
const QString kFolderKey = QStringLiteral("PARAMETRY");
// Beyond any parameter set; a larger file is not one.
constexpr std::uintmax_t kLargestFile = 4u << 20;

// The length is passed with the data, so the whole byte range is converted as UTF-8 rather than
// stopping at the first NUL.
QString Utf8(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Builds the load-failure text from three parts: the phrase for the error kind, the line when it
// is above zero, and the detail on its own line after EchoText. A kind the switch does not list
// leaves the phrase empty.
QString ErrorText(const rk50::ParameterFileError& e) {
    using K = rk50::ParameterFileError::Kind;
    QString what;
    switch (e.kind) {
    case K::Foreign:
        what = QStringLiteral("není to soubor parametrů RK-50");
        break;
    case K::Version:
        what = QStringLiteral("soubor parametrů novějšího formátu");
        break;
    case K::Encoding:
        what = QStringLiteral("text není v kódování UTF-8");
        break;
    case K::Syntax:
        what = QStringLiteral("řádek nelze přečíst");
        break;
    case K::Value:
        what = QStringLiteral("hodnota neodpovídá parametru");
        break;
    case K::Duplicate:
        what = QStringLiteral("hodnota je v souboru dvakrát");
        break;
    case K::Header:
        what = QStringLiteral("chybí nebo je chybný údaj záhlaví");
        break;
    case K::Truncated:
        what = QStringLiteral("soubor je neúplný");
        break;
    case K::NoValues:
        what = QStringLiteral("soubor neobsahuje žádnou známou hodnotu");
        break;
    }
    QString text = QStringLiteral("Soubor nelze načíst");
    if (e.line > 0)
        text += QStringLiteral(", řádek %1").arg(e.line);
    text += QStringLiteral(": ") + what;
    if (!e.detail.empty())
        text += QStringLiteral("\n") + Utf8(rk50::EchoText(e.detail));
    return text;
}

// A file keeps its numbers with a point; on screen and in the copy they take the user's decimal
// separator like every other number of the program.
QString Regional(const std::string& text, char separator) {
    // Static, so it is compiled once. Only a text that is wholly one decimal number with a point
    // and digits on both sides gets the user's separator. With ',' as the separator, "-3.25"
    // becomes "-3,25" and "1.5e3" becomes "1,5e3". "12", ".5" and "1.5 h" stay as they are.
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+\\.[0-9]+([eE][-+]?[0-9]+)?$"));
    QString t = Utf8(text);
    if (number.match(t).hasMatch())
        t.replace(QLatin1Char('.'), QLatin1Char(separator));
    return t;
}

// Gives the result-column text for a value the write did not take. Only Differs carries what the
// regulator read back, shown with the user's separator. A reason outside the switch falls through
// to an empty string.
QString ReasonText(const rk50::NotTaken& n, char separator) {
    switch (n.reason) {
    case rk50::NotTaken::Reason::Invalid:
        return QStringLiteral("neodesláno: nepřípustná hodnota");
    case rk50::NotTaken::Reason::Refused:
        return QStringLiteral("zápis nepřijat");
    case rk50::NotTaken::Reason::NotReadBack:
        return QStringLiteral("zapsáno, neověřeno: kontrolní čtení selhalo");
    case rk50::NotTaken::Reason::Differs:
        return QStringLiteral("přečteno zpět: ") + Regional(n.regulatorText, separator);
    case rk50::NotTaken::Reason::AddressTaken:
        return QStringLiteral("nezapsáno: na adrese už odpovídá jiná stanice");
    case rk50::NotTaken::Reason::OldAddressAnswers:
        return QStringLiteral("zapsáno, na původní adrese stále odpovídá stanice");
    }
    return {};
}

// Where a transfer stands: the circuit and the group of the value.
QString WhereText(const rk50::SetValue& v) {
    // Values that are not parameters, or parameters without a catalogue entry, count as the
    // program group.
    QString group = QStringLiteral("programy");
    if (v.kind == rk50::SetValue::Kind::Parameter && v.parameter) {
        switch (v.parameter->group) {
        case rk50::ParamGroup::Sens:
            group = QStringLiteral("SENS");
            break;
        case rk50::ParamGroup::Ala:
            group = QStringLiteral("ALA_");
            break;
        case rk50::ParamGroup::Rego:
            group = QStringLiteral("REGO");
            break;
        case rk50::ParamGroup::Ost:
            group = QStringLiteral("OST_");
            break;
        case rk50::ParamGroup::Standby:
            group = QStringLiteral("pohotovost");
            break;
        case rk50::ParamGroup::Go:
            group = QStringLiteral("_GO_");
            break;
        case rk50::ParamGroup::Term:
            group = QStringLiteral("TERM");
            break;
        }
    }
    // Circuit 0 names the regulator as a whole. With shownCircuit() 2 and a REGO parameter the
    // text is "Okruh 2, skupina REGO".
    const int circuit = v.shownCircuit();
    return (circuit == 0 ? QStringLiteral("Regulátor") : QStringLiteral("Okruh %1").arg(circuit)) +
           QStringLiteral(", skupina ") + group;
}

// Rounds up to whole seconds, so a remainder never reads as zero while work is left. 61,001 ms
// gives 62 s, shown as 1 min 2 s. 1 ms gives 1 s. Exactly 0 ms gives 0 s.
QString LeftText(qint64 ms) {
    const qint64 s = (ms + 999) / 1000;
    if (s >= 60)
        return QStringLiteral("Zbývá asi %1 min %2 s").arg(s / 60).arg(s % 60);
    return QStringLiteral("Zbývá asi %1 s").arg(s);
}

} // namespace

QString StopReason(rk50::TransferStop stop) {
    // Only DeviceGone has its own phrase. Every other value, None included, maps to the
    // interrupted phrase.
    return stop == rk50::TransferStop::DeviceGone ? QStringLiteral("přístroj odpojen")
                                                  : QStringLiteral("přerušeno");
}

// How far a stopped read came: nothing to count when the device went before it was
// identified.
QString NotReadText(const rk50::RegulatorRead& r) {
    // The count starts with a space, so callers append it straight after their sentence. A device
    // gone at opening adds nothing.
    return r.goneAtOpening() ? QString()
                             : QStringLiteral(" (nepřečteno hodnot: %1)").arg(r.notRead);
}

namespace {

QStringList Row(const rk50::SetValue& v, const std::string& fileText, const QString& last,
                char separator) {
    // The five cells follow TFormRozdily's columns: circuit, mnemonic, caption, the file's text
    // with the user's separator, and the caller's last column. Circuit 0 shows as "-".
    return {v.shownCircuit() == 0 ? QStringLiteral("-") : QString::number(v.shownCircuit()),
            Utf8(v.mnemonic()), Utf8(v.caption()), Regional(fileText, separator), last};
}

// One row for all values of the file this program does not know: a hostile file may hold a
// million of them, and the keys were listed when the file was read.
QStringList UnknownValuesRow(const rk50::ParameterSet& file, const QString& last) {
    // The count of unknown values goes in the file column. No key is listed here.
    return {QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("Neznámé hodnoty souboru"),
            QString::number(file.unknownValues), last};
}

} // namespace

// The table has five read-only columns and no row header. Copy puts the table on the clipboard as
// tab-separated text; Close accepts the dialog.
TFormRozdily::TFormRozdily(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormRozdily"));
    resize(720, 420);
    lb_souhrn = new QLabel(this);
    lb_souhrn->setObjectName(QStringLiteral("lb_souhrn"));
    lb_souhrn->setWordWrap(true);
    lb_souhrn->setTextFormat(Qt::PlainText);
    Grid = new QTableWidget(0, 5, this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->verticalHeader()->hide();
    Grid->horizontalHeader()->setStretchLastSection(true);
    tl_copy = new QPushButton(QStringLiteral("Kopírovat"), this);
    tl_copy->setObjectName(QStringLiteral("tl_copy"));
    tl_close = new QPushButton(QStringLiteral("Zavřít"), this);
    tl_close->setObjectName(QStringLiteral("tl_close"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(tl_copy);
    buttons->addWidget(tl_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lb_souhrn);
    layout->addWidget(Grid);
    layout->addLayout(buttons);
    connect(tl_copy, &QPushButton::clicked, this, &TFormRozdily::tl_copyClick);
    connect(tl_close, &QPushButton::clicked, this, &QDialog::accept);
}

// Cells past the fifth in a row are dropped. A shorter row leaves its remaining cells without
// items, and TabText writes those as empty.
void TFormRozdily::SetRows(const QString& caption, const QString& lastColumn,
                           const QList<QStringList>& rows) {
    setWindowTitle(caption);
    Grid->setHorizontalHeaderLabels({QStringLiteral("Okruh"), QStringLiteral("Mnemonika"),
                                     QStringLiteral("Parametr"), QStringLiteral("Soubor"),
                                     lastColumn});
    Grid->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 5 && c < rows[r].size(); ++c)
            Grid->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    Grid->resizeColumnsToContents();
    // A title bar cuts a long summary; the line above the table shows it whole.
    lb_souhrn->setText(caption);
    // While the window is hidden, its frame and the screen it will land on are not settled yet.
    // The fit waits for showEvent, which is why callers may fill the rows before execModal.
    fitPending_ = true;
    if (isVisible())
        fitToScreen();
}

void TFormRozdily::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (fitPending_)
        fitToScreen();
}

// Chooses the screen of the parent first, then the window's own, then the primary one. With no
// screen at all the window keeps its size and place.
void TFormRozdily::fitToScreen() {
    fitPending_ = false;
    QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame margins come from the difference between the outer and inner geometry. Before the
    // first showing both are equal, the margins are null, and a guess of 8, 32, 8, 8 stands in.
    const QRect available = screen->availableGeometry();
    // The title bar and borders, once the window has them; a guess before.
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                   outer.right() - inner.right(), outer.bottom() - inner.bottom());
    if (frame.isNull())
        frame = QMargins(8, 32, 8, 8);
    const int widest = available.width() - frame.left() - frame.right();
    const int tallest = available.height() - frame.top() - frame.bottom();

    // around is everything across the table besides its columns: the layout margins, the table
    // frame on both sides and a vertical scroll bar's width.
    const QMargins margins = layout()->contentsMargins();
    const int around = margins.left() + margins.right() + 2 * Grid->frameWidth() +
                       Grid->verticalScrollBar()->sizeHint().width();
    int columns = 0;
    for (int c = 0; c < Grid->columnCount(); ++c)
        columns += Grid->columnWidth(c);
    // Every column on the screen: a caption too long for it gives way, cut at its end.
    constexpr int kCaptionColumn = 2;
    constexpr int kNarrowestCaption = 80;
    // Only the caption column (index 2) shrinks, and never below 80. With columns of 900, around
    // 50 and widest 800, the excess is 150, so a caption of 300 becomes 150. A caption of 200
    // stops at 80, and the table then scrolls sideways.
    const int excess = columns + around - widest;
    if (excess > 0) {
        const int caption = Grid->columnWidth(kCaptionColumn);
        const int narrower = std::max(kNarrowestCaption, caption - excess);
        Grid->setColumnWidth(kCaptionColumn, narrower);
        columns -= caption - narrower;
    }
    // The width is at least 480 but never more than the screen allows.
    const int width = std::min(widest, std::max(columns + around, 480));

    // Up to twenty rows at once, the rest scrolls.
    constexpr int kRowsShown = 20;
    // Sized for 3 to 20 rows. One row still gets room for 3, and 50 rows get room for 20 while the
    // rest scroll.
    const int rows = std::clamp(Grid->rowCount(), 3, kRowsShown);
    // A spacing of zero or less from the layout is taken as 6.
    const int spacing = layout()->spacing() > 0 ? layout()->spacing() : 6;
    const int table = Grid->horizontalHeader()->sizeHint().height() +
                      rows * Grid->verticalHeader()->defaultSectionSize() + 2 * Grid->frameWidth() +
                      Grid->horizontalScrollBar()->sizeHint().height();
    // heightForWidth can return a negative value when the label has no width-dependent height, so
    // it is floored at 0 below.
    const int summary = lb_souhrn->heightForWidth(width - margins.left() - margins.right());
    const int height =
        std::min(tallest, margins.top() + std::max(summary, 0) + spacing + table + spacing +
                              tl_close->sizeHint().height() + margins.bottom());
    resize(width, height);
    // The window is centred on the available area. Its top-left corner is then pulled back inside
    // that area, so the title bar stays reachable even when the window is as tall as the screen.
    QRect placed = frameGeometry();
    placed.moveCenter(available.center());
    placed.moveTopLeft(
        QPoint(std::max(placed.left(), available.left()), std::max(placed.top(), available.top())));
    move(placed.topLeft());
}

// Writes the header line and then every row, with tabs between cells and newlines between lines,
// ending in a newline. A cell without an item comes out empty.
QString TFormRozdily::TabText() const {
    QStringList lines;
    QStringList header;
    for (int c = 0; c < Grid->columnCount(); ++c)
        header << Grid->horizontalHeaderItem(c)->text();
    lines << header.join(QLatin1Char('\t'));
    for (int r = 0; r < Grid->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < Grid->columnCount(); ++c)
            cells << (Grid->item(r, c) ? Grid->item(r, c)->text() : QString());
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void TFormRozdily::tl_copyClick() {
    QApplication::clipboard()->setText(TabText());
}

TFormNezname::TFormNezname(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormNezname"));
    setWindowTitle(kFileCaption);
    resize(480, 320);
    lb_text = new QLabel(this);
    lb_text->setObjectName(QStringLiteral("lb_text"));
    lb_text->setWordWrap(true);
    List = new QListWidget(this);
    List->setObjectName(QStringLiteral("List"));
    tl_ok = new QPushButton(QStringLiteral("OK"), this);
    tl_ok->setObjectName(QStringLiteral("tl_ok"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(tl_ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lb_text);
    layout->addWidget(List);
    layout->addLayout(buttons);
    connect(tl_ok, &QPushButton::clicked, this, &QDialog::accept);
}

// The count can exceed the keys listed. In that case the text adds that only the first N follow.
// Each key passes through EchoText before it is shown.
void TFormNezname::SetKeys(const rk50::ParameterFileRead& read) {
    QString text = QStringLiteral("Soubor obsahuje %1 neznámých údajů (z novějšího programu?); "
                                  "vynechají se.")
                       .arg(read.unknownKeyCount);
    if (read.unknownKeyCount > int(read.unknownKeys.size()))
        text += QStringLiteral(" Prvních %1:").arg(read.unknownKeys.size());
    lb_text->setText(text);
    List->clear();
    for (const std::string& k : read.unknownKeys)
        List->addItem(Utf8(rk50::EchoText(k)));
}

// Application-modal, so the rest of the program waits while the transfer runs. The Stop button
// only sets a flag that the transfer polls through pacing.stop. It then disables itself and puts
// the stopping text in the remaining-time line, which SetStep no longer overwrites.
TFormPrubeh::TFormPrubeh(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormPrubeh"));
    setWindowModality(Qt::ApplicationModal);
    lb_co = new QLabel(this);
    lb_co->setObjectName(QStringLiteral("lb_co"));
    lb_pocet = new QLabel(this);
    lb_pocet->setObjectName(QStringLiteral("lb_pocet"));
    lb_zbyva = new QLabel(this);
    lb_zbyva->setObjectName(QStringLiteral("lb_zbyva"));
    bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("bar"));
    bar->setRange(0, 100);
    tl_prerusit = new QPushButton(QStringLiteral("Přerušit"), this);
    tl_prerusit->setObjectName(QStringLiteral("tl_prerusit"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(tl_prerusit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lb_co);
    layout->addWidget(lb_pocet);
    layout->addWidget(lb_zbyva);
    layout->addWidget(bar);
    layout->addLayout(buttons);
    setMinimumWidth(420);
    connect(tl_prerusit, &QPushButton::clicked, this, [this] {
        stopAsked_ = true;
        tl_prerusit->setEnabled(false);
        lb_zbyva->setText(QStringLiteral("Přerušuje se ..."));
    });
}

// Clears the stop flag and re-enables the button, so one window serves several transfers, such as
// the second write after a variant question.
void TFormPrubeh::Start(const QString& title) {
    setWindowTitle(title);
    stopAsked_ = false;
    tl_prerusit->setEnabled(true);
    SetStep(QString(), 0, 0, QString());
}

// The bar shows a whole percentage: 450 of 1800 gives 25. A total of 0 gives 0.
void TFormPrubeh::SetStep(const QString& where, int done, int total, const QString& left) {
    lb_co->setText(where);
    lb_pocet->setText(QStringLiteral("Hodnot %1 z %2").arg(done).arg(total));
    if (!stopAsked_)
        lb_zbyva->setText(left);
    bar->setValue(total > 0 ? done * 100 / total : 0);
}

// Escape and closing the window both come here, so they ask the transfer to stop instead of
// closing the window. Once the button is disabled, further clicks do nothing.
void TFormPrubeh::reject() {
    tl_prerusit->click();
}

// ---- the editor's handlers -------------------------------------------------------------------

void Tmenu_mod::startFileWork(const QString& title) {
    // Created on first use with the editor as its parent, then hidden and reused for later
    // transfers.
    if (!prubeh_)
        prubeh_ = new TFormPrubeh(this);
    prubeh_->Start(title);
    // workStart_ feeds the remaining-time estimate, and lastRefresh_ limits repaints to one every
    // 250 ms. workWhere_ stays empty until the first value is reported.
    workStart_ = lastRefresh_ = platform_.now();
    workWhere_.clear();
    prubeh_->show();
    // Gives the event loop a turn, so the window is on screen before the transfer starts working
    // the line.
    platform_.breathe(true);
}

// Hidden only; the window is kept for the next transfer.
void Tmenu_mod::endFileWork() {
    if (prubeh_)
        prubeh_->hide();
}

void Tmenu_mod::reportForShutdown(const QString& text) {
    // One line per call, prefixed with "rk50: ", because no box can be shown while the program is
    // closing.
    std::fputs(qPrintable(QStringLiteral("rk50: ") + text + QLatin1Char('\n')), stderr);
}

rk50::ParameterSetPacing Tmenu_mod::filePacing() {
    rk50::ParameterSetPacing pacing;
    // Every pause and every value gives the event loop a turn: the progress window keeps
    // painting (at least every quarter of a second) and its button works.
    auto breathe = [this] {
        const QDateTime now = platform_.now();
        if (prubeh_ && lastRefresh_.msecsTo(now) >= 250) {
            lastRefresh_ = now;
            prubeh_->update();
        }
        platform_.breathe(true);
    };
    pacing.pause = [this, breathe](int ms) {
        platform_.sleepMs(ms);
        breathe();
    };
    // The remaining time is spent × (total − done) / done. After 30,000 ms for 300 of 1,200 values
    // that is 90,000 ms, shown as 1 min 30 s. Nothing is shown before the first value or once done
    // reaches total.
    pacing.progress = [this, breathe](int done, int total) {
        if (prubeh_) {
            const qint64 spent = workStart_.msecsTo(platform_.now());
            const QString left =
                done > 0 && total > done ? LeftText(spent * (total - done) / done) : QString();
            prubeh_->SetStep(workWhere_, done, total, left);
        }
        breathe();
    };
    // Only records the place. The next progress call shows it.
    pacing.at = [this](const rk50::SetValue& v) { workWhere_ = WhereText(v); };
    pacing.stop = [this] {
        // Stops at the window's Stop button or at a stop request for the long work.
        return (prubeh_ && prubeh_->stopAsked()) || platform_.longWork().stopRequested();
    };
    // A shutdown does not wait for the end of a group: the program must close within seconds.
    pacing.stopNow = [this] { return platform_.longWork().shuttingDown(); };
    return pacing;
}

std::optional<QString> Tmenu_mod::chooseParameterFile(const QString& title) {
    SaveDialogRequest request;
    request.title = title;
    request.defaultSuffix = QStringLiteral("txt");
    request.filterName = QStringLiteral("Parametry regulátoru [*.txt]");
    request.filterPattern = QStringLiteral("*.txt");
    request.folderKey = kFolderKey;
    // Uses the open-file dialog with the same remembered folder and filter as saving. An empty
    // result means no file, and callers end there.
    return platform_.askOpenFile(this, request);
}

std::optional<rk50::ParameterSet> Tmenu_mod::readParameterFile(const QString& path) {
    // Never waits on a named pipe: only a regular file is read.
    const rk50::UserFileRead file = rk50::ReadUserFile(path.toStdString(), kLargestFile);
    if (!file.bytes) {
        platform_.messageBox(nullptr,
                             QStringLiteral("Soubor nelze načíst (%1):\n")
                                     .arg(QString::fromUtf8(rk50::UserFileFaultText(file.fault))) +
                                 path,
                             kFileCaption, MsgIcon::Error);
        return std::nullopt;
    }
    // A parse error shows one box and yields nothing. The caller then sends nothing to the
    // regulator.
    rk50::ParameterFileRead r = rk50::ReadParameterSetText(*file.bytes);
    if (r.error) {
        platform_.messageBox(nullptr, ErrorText(*r.error), kFileCaption, MsgIcon::Error);
        return std::nullopt;
    }
    // Keys of a newer program are left out; the rest of the file is whole.
    if (r.unknownKeyCount > 0) {
        // The keys a newer program wrote are shown once and then skipped. The remaining values are
        // still returned and used.
        TFormNezname dialog(this);
        dialog.SetKeys(r);
        platform_.execModal(dialog);
    }
    return std::move(r.set);
}

void Tmenu_mod::mn_ulozitClick() {
    SaveDialogRequest request;
    request.title = QStringLiteral("Uložit parametry regulátoru");
    request.defaultSuffix = QStringLiteral("txt");
    request.filterName = QStringLiteral("Parametry regulátoru [*.txt]");
    request.filterPattern = QStringLiteral("*.txt");
    // The default name carries the regulator's bus address: address 5 suggests "regulator-5.txt".
    request.fileName = QStringLiteral("regulator-%1.txt").arg(rk50::GetDestinationAddress(link_));
    request.folderKey = kFolderKey;
    const std::optional<QString> path = platform_.askSaveFile(this, request);
    if (!path)
        return;
    // A target that cannot be written is told before the regulator is read for a minute.
    if (const rk50::UserFileFault fault = rk50::CheckWritableTarget(path->toStdString());
        fault != rk50::UserFileFault::None) {
        platform_.messageBox(nullptr,
                             QStringLiteral("Soubor nelze uložit (%1):\n")
                                     .arg(QString::fromUtf8(rk50::UserFileFaultText(fault))) +
                                 *path,
                             kFileCaption, MsgIcon::Error);
        return;
    }
    // Passwords are read and saved only after an explicit Yes.
    const bool withPasswords =
        platform_.messageBox(this, QStringLiteral("Uložit do souboru také hesla HES1 a HES2?"),
                             QStringLiteral("Dotaz"), MsgIcon::Question,
                             MsgButtons::YesNo) == MsgAnswer::Yes;
    // The time of the read goes into the file in UTC, ISO format.
    const QString date = platform_.now().toUTC().toString(Qt::ISODate);
    // The scope marks the whole read as long work. The stop and shutdown checks in filePacing ask
    // that same long-work state.
    LongWork::Scope work(platform_.longWork());
    // reopenLine must come before the transfer, so a device that went away and came back on the
    // same path is found again.
    reopenLine();
    startFileWork(QStringLiteral("Ukládání parametrů regulátoru"));
    const rk50::ParameterSetPacing pacing = filePacing();
    rk50::RegulatorRead r = rk50::ReadRegulator(link_, withPasswords, date.toStdString(), pacing);
    // One reply lost to noise or a late answer must not throw away a minute of reading.
    rk50::ReadFailedAgain(link_, r, pacing);
    endFileWork();
    stopBar();
    // A stop saves nothing. During a shutdown the reason goes to standard error instead of a box
    // that would hold the closing up.
    if (r.stopped != rk50::TransferStop::None) {
        const QString text = QStringLiteral("Čtení %1, soubor nebyl uložen%2")
                                 .arg(StopReason(r.stopped), NotReadText(r));
        if (platform_.longWork().shuttingDown())
            reportForShutdown(text);
        else
            platform_.messageBox(nullptr, text, QStringLiteral("Komunikace"), MsgIcon::Error);
        return;
    }
    if (!r.answered || !r.identified || !r.failed.empty()) {
        // The count is the values still unread plus one when the regulator did not answer or was
        // not identified. Three failed values on an identified regulator give 3; no answer with no
        // failed values gives 1.
        platform_.messageBox(nullptr,
                             QStringLiteral("Chyba při čtení, soubor nebyl uložen (nepřečteno "
                                            "hodnot: %1)")
                                 .arg(r.failed.size() + (r.answered && r.identified ? 0 : 1)),
                             QStringLiteral("Komunikace"), MsgIcon::Error);
        return;
    }
    // Passwords only for the owner's eyes.
    if (const rk50::UserFileFault fault = rk50::ReplaceUserFile(
            path->toStdString(), rk50::ParameterFileBytes(r.set), r.set.hasPasswords());
        fault != rk50::UserFileFault::None) {
        platform_.messageBox(nullptr,
                             QStringLiteral("Soubor nelze uložit (%1):\n")
                                     .arg(QString::fromUtf8(rk50::UserFileFaultText(fault))) +
                                 *path,
                             kFileCaption, MsgIcon::Error);
        return;
    }
    // Reached only when every value was read. The count is the number of values written to the
    // file.
    platform_.messageBox(
        this,
        QStringLiteral("Uloženo %1 hodnot do souboru\n%2").arg(r.set.values().size()).arg(*path),
        kFileCaption, MsgIcon::Information);
}

void Tmenu_mod::mn_porovnatClick() {
    const std::optional<QString> path =
        chooseParameterFile(QStringLiteral("Porovnat regulátor se souborem"));
    if (!path)
        return;
    const std::optional<rk50::ParameterSet> file = readParameterFile(*path);
    if (!file)
        return;
    LongWork::Scope work(platform_.longWork());
    reopenLine();
    startFileWork(QStringLiteral("Porovnání regulátoru se souborem"));
    const rk50::ParameterSetPacing pacing = filePacing();
    // Passwords are read only when the file holds them, because there is nothing to compare them
    // with otherwise. No date is given, since this set is never saved.
    rk50::RegulatorRead r = rk50::ReadRegulator(link_, file->hasPasswords(), {}, pacing);
    // A reply lost once is no difference: asked again before anything is compared.
    rk50::ReadFailedAgain(link_, r, pacing);
    endFileWork();
    stopBar();
    if (r.stopped != rk50::TransferStop::None) {
        const QString text =
            QStringLiteral("Porovnání %1%2").arg(StopReason(r.stopped), NotReadText(r));
        if (platform_.longWork().shuttingDown())
            reportForShutdown(text);
        else
            platform_.messageBox(nullptr, text, QStringLiteral("Komunikace"), MsgIcon::Error);
        return;
    }
    // A regulator that never answered gets the general read message instead of a table of
    // differences.
    if (!r.answered) {
        messageRead();
        return;
    }
    QList<QStringList> rows;
    // A variant different from the file's comes first as its own row: the file's firmware text
    // against the regulator's.
    if (r.variant != file->header.variant)
        rows << QStringList{QStringLiteral("-"), QStringLiteral("-"),
                            QStringLiteral("Verze firmwaru"),
                            Utf8(rk50::EchoText(file->header.firmware)), Utf8(r.firmware)};
    const rk50::SetComparison comparison = rk50::CompareWithRegulator(*file, r);
    // A difference without a regulator value is one the regulator does not have (another
    // variant): what could not be read is listed apart below.
    const QString lacks = QStringLiteral("regulátor nemá");
    for (const rk50::SetDifference& d : comparison.differences) {
        // A password is never shown; that it differs is enough.
        if (rk50::set_catalogue::IsPassword(d.value)) {
            // Both sides show only that the password differs, or that the regulator lacks it. No
            // password text reaches the table or the clipboard.
            rows << Row(d.value, "(liší se)", d.regulatorText ? QStringLiteral("(liší se)") : lacks,
                        DecimalSeparator(platform_));
            continue;
        }
        rows << Row(d.value, d.fileText,
                    d.regulatorText ? Regional(*d.regulatorText, DecimalSeparator(platform_))
                                    : lacks,
                    DecimalSeparator(platform_));
    }
    // Values read twice in vain may or may not differ: listed after the differences.
    for (const rk50::SetValue& v : comparison.notCompared)
        rows << Row(v, rk50::set_catalogue::IsPassword(v) ? "(liší se)" : v.text(file->image),
                    QStringLiteral("neporovnáno: nepřečteno"), DecimalSeparator(platform_));
    // Unknown keys of the file cannot be compared. Their count gets one row.
    if (file->unknownValues > 0)
        rows << UnknownValuesRow(*file, QStringLiteral("neporovnáno"));
    // An empty table means the regulator matches the file. That includes the case where nothing
    // was left uncompared, since those values would have added rows.
    if (rows.isEmpty()) {
        platform_.messageBox(this, QStringLiteral("Regulátor se shoduje se souborem\n") + *path,
                             kFileCaption, MsgIcon::Information);
        return;
    }
    TFormRozdily dialog(this);
    QString title = QStringLiteral("Rozdíly proti souboru ") + *path;
    // The title also says how many values went uncompared, so an incomplete comparison is not
    // mistaken for a full one.
    if (!comparison.complete())
        title += QStringLiteral(" (porovnání neúplné, neporovnáno %1 nepřečtených hodnot)")
                     .arg(comparison.notCompared.size());
    dialog.SetRows(title, QStringLiteral("Regulátor"), rows);
    platform_.execModal(dialog);
}

void Tmenu_mod::mn_nahratClick() {
    const std::optional<QString> path =
        chooseParameterFile(QStringLiteral("Zapsat soubor do regulátoru"));
    if (!path)
        return;
    const std::optional<rk50::ParameterSet> file = readParameterFile(*path);
    if (!file)
        return;
    const int address = rk50::GetDestinationAddress(link_);
    // Nothing is read from or sent to the regulator before this Yes. The question names the file
    // and the destination address.
    if (platform_.messageBox(this,
                             QStringLiteral("Zapsat parametry ze souboru\n%1\ndo regulátoru na "
                                            "adrese %2?\nAdresa regulátoru (ADR_) se nemění.")
                                 .arg(*path)
                                 .arg(address),
                             QStringLiteral("Dotaz"), MsgIcon::Question,
                             MsgButtons::YesNo) != MsgAnswer::Yes)
        return;
    rk50::RestoreOptions options;
    // The password question comes only when the file holds passwords. Without a Yes,
    // options.withPasswords keeps its default.
    if (file->hasPasswords())
        options.withPasswords =
            platform_.messageBox(this,
                                 QStringLiteral("Soubor obsahuje hesla HES1 a HES2. "
                                                "Zapsat je také?"),
                                 QStringLiteral("Dotaz"), MsgIcon::Question,
                                 MsgButtons::YesNo) == MsgAnswer::Yes;
    // The journal can refuse before anything is sent. The write then ends without a message.
    if (!journalAllows())
        return;
    LongWork::Scope work(platform_.longWork());
    reopenLine();
    const QString title = QStringLiteral("Zápis souboru do regulátoru");
    // The journal is asked between groups too: a disk that fills during the write is said
    // before the next group goes.
    rk50::ParameterSetPacing pacing = filePacing();
    // The earlier stop check is copied into the capture. Reading pacing.stop inside the new
    // function would call the function itself instead of the earlier check.
    pacing.stop = [this, stop = pacing.stop] { return stop() || !journalAllows(); };
    // Values the stop left unsent go to the journal with the destination address and the file's
    // text. A write that ran to its end records none here.
    const auto journalStopped = [&](const rk50::RestoreReport& r) {
        if (journalNotSent && r.stopped != rk50::TransferStop::None)
            for (const rk50::SetValue& v : r.notSent)
                journalNotSent(address, v, v.text(file->image));
    };
    startFileWork(title);
    rk50::RestoreReport report = rk50::RestoreRegulator(link_, *file, options, pacing);
    endFileWork();
    journalStopped(report);
    // When the firmware variant differs, nothing is written until the user agrees to a forced
    // second run. That run writes only the parameters the regulator has. During a shutdown no
    // question is asked.
    if (report.outcome == rk50::RestoreReport::Outcome::VariantMismatch &&
        !platform_.longWork().shuttingDown()) {
        stopBar();
        const QString question =
            QStringLiteral("Regulátor má jiný firmware (varianta %1) než soubor (%2, varianta "
                           "%3).\nZapsat jen parametry, které regulátor má?")
                .arg(report.targetVariant)
                .arg(Utf8(rk50::EchoText(file->header.firmware)))
                .arg(file->header.variant);
        if (platform_.messageBox(this, question, QStringLiteral("Dotaz"), MsgIcon::Question,
                                 MsgButtons::YesNo) != MsgAnswer::Yes)
            return;
        options.force = true;
        startFileWork(title);
        report = rk50::RestoreRegulator(link_, *file, options, pacing);
        endFileWork();
        journalStopped(report);
    }
    stopBar();
    // The stop reason prefixes the summary in every message below, or nothing when the write ran
    // to its end.
    const QString stopped = report.stopped == rk50::TransferStop::None
                                ? QString()
                                : StopReason(report.stopped) + QStringLiteral(": ");
    const QString summary = Utf8(rk50::RestoreSummary(report));
    // During a shutdown every result goes to standard error: the summary, each value not taken,
    // and a shortened list of unsent keys. ShortenList keeps the full list in a file named from
    // "rk50-nezapsano".
    if (platform_.longWork().shuttingDown()) {
        reportForShutdown(QStringLiteral("zápis souboru %1%2, %3").arg(stopped, *path, summary));
        for (const rk50::NotTaken& n : report.notTaken)
            reportForShutdown(Utf8(n.value.key()) + QStringLiteral(": ") +
                              ReasonText(n, DecimalSeparator(platform_)));
        // Of what the stop left unsent, the first few and a file with all of them: 1,800 lines
        // help nobody.
        std::vector<std::string> keys;
        for (const rk50::SetValue& v : report.notSent)
            keys.push_back(v.key());
        const rk50::ShortenedList list = rk50::ShortenList(keys, "rk50-nezapsano");
        for (const std::string& key : list.shown)
            reportForShutdown(QStringLiteral("nezapsáno: ") + Utf8(key));
        if (list.notShown > 0)
            reportForShutdown(Utf8(rk50::NotShownText(list)));
        return;
    }
    // No answer means nothing was written, so the general write message says so.
    if (report.outcome == rk50::RestoreReport::Outcome::NoAnswer) {
        messageWrite();
        return;
    }
    // Gone before it was identified: one message, nothing was sent.
    if (report.outcome == rk50::RestoreReport::Outcome::DeviceGone) {
        platform_.messageBox(nullptr,
                             QStringLiteral("Chyba při zápisu: %1%2").arg(stopped, summary),
                             QStringLiteral("Komunikace"), MsgIcon::Error);
        return;
    }
    // The image must show what the regulator holds now; a device gone has nothing to show.
    if (report.stopped != rk50::TransferStop::DeviceGone)
        Timer1Timer();
    // complete() reports that every value was written and confirmed by reading it back. Only then
    // does a single box stand in for the table.
    if (report.complete()) {
        platform_.messageBox(
            this,
            QStringLiteral("Zapsáno a kontrolním čtením ověřeno %1 hodnot.").arg(report.written),
            kFileCaption, MsgIcon::Information);
        return;
    }
    // The rows come in three blocks: values not taken with their reasons, one row for the file's
    // unknown values, then values never sent because the write stopped.
    QList<QStringList> rows;
    for (const rk50::NotTaken& n : report.notTaken)
        rows << Row(n.value, n.fileText, ReasonText(n, DecimalSeparator(platform_)),
                    DecimalSeparator(platform_));
    if (report.unknown > 0)
        rows << UnknownValuesRow(*file, QStringLiteral("nezapsáno"));
    for (const rk50::SetValue& v : report.notSent)
        rows << Row(v, v.text(file->image),
                    QStringLiteral("neodesláno: ") + StopReason(report.stopped),
                    DecimalSeparator(platform_));
    TFormRozdily dialog(this);
    dialog.SetRows(QStringLiteral("%1Nezapsané hodnoty (%2)").arg(stopped, summary),
                   QStringLiteral("Výsledek"), rows);
    platform_.execModal(dialog);
}

} // namespace rk50gui
