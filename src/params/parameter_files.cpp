// The editor's parameter files: save the regulator to a file, compare it with one, write one
// into it. The work is the core's parameter sets; here the file, the questions, the bar and
// the table of what differs or did not take.
#include "params/parameter_files.h"

#include "buslink/frame.h"
#include "params/field_checks.h"
#include "params/unitmenu.h"
#include "platform/platform.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

namespace rk50gui {

namespace {

const QString kFileCaption = QStringLiteral("SOUBOR");
// Beyond any parameter set; a larger file is not one.
constexpr qint64 kLargestFile = 4 << 20;

QString Utf8(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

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
    }
    QString text = QStringLiteral("Soubor nelze načíst");
    if (e.line > 0)
        text += QStringLiteral(", řádek %1").arg(e.line);
    text += QStringLiteral(": ") + what;
    if (!e.detail.empty())
        text += QStringLiteral("\n") + Utf8(e.detail);
    return text;
}

// A file keeps its numbers with a point; on screen and in the copy they take the user's decimal
// separator like every other number of the program.
QString Regional(const std::string& text, char separator) {
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+\\.[0-9]+([eE][-+]?[0-9]+)?$"));
    QString t = Utf8(text);
    if (number.match(t).hasMatch())
        t.replace(QLatin1Char('.'), QLatin1Char(separator));
    return t;
}

QString ReasonText(const rk50::NotTaken& n, char separator) {
    switch (n.reason) {
    case rk50::NotTaken::Reason::Invalid:
        return QStringLiteral("neodesláno: nepřípustná hodnota");
    case rk50::NotTaken::Reason::Refused:
        return QStringLiteral("zápis nepřijat");
    case rk50::NotTaken::Reason::NotReadBack:
        return QStringLiteral("zapsáno, kontrolní čtení selhalo");
    case rk50::NotTaken::Reason::Differs:
        return QStringLiteral("přečteno zpět: ") + Regional(n.regulatorText, separator);
    }
    return {};
}

QStringList Row(const rk50::SetValue& v, const std::string& fileText, const QString& last,
                char separator) {
    return {v.shownCircuit() == 0 ? QStringLiteral("-") : QString::number(v.shownCircuit()),
            Utf8(v.mnemonic()), Utf8(v.caption()), Regional(fileText, separator), last};
}

} // namespace

TFormRozdily::TFormRozdily(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormRozdily"));
    resize(720, 420);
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
    layout->addWidget(Grid);
    layout->addLayout(buttons);
    connect(tl_copy, &QPushButton::clicked, this, &TFormRozdily::tl_copyClick);
    connect(tl_close, &QPushButton::clicked, this, &QDialog::accept);
}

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
}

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

// ---- the editor's handlers -------------------------------------------------------------------

rk50::ParameterSetPacing Tmenu_mod::filePacing() {
    rk50::ParameterSetPacing pacing;
    pacing.pause = [this](int ms) { platform_.sleepMs(ms); };
    pacing.progress = [this](int done, int total) {
        bar->show();
        bar->setValue(total > 0 ? done * 100 / total : 100);
    };
    return pacing;
}

std::optional<QString> Tmenu_mod::chooseParameterFile(const QString& title) {
    SaveDialogRequest request;
    request.title = title;
    request.defaultSuffix = QStringLiteral("txt");
    request.filterName = QStringLiteral("Parametry regulátoru [*.txt]");
    request.filterPattern = QStringLiteral("*.txt");
    return platform_.openFileName(this, request);
}

std::optional<rk50::ParameterSet> Tmenu_mod::readParameterFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestFile) {
        platform_.messageBox(nullptr, QStringLiteral("Soubor nelze načíst:\n") + path, kFileCaption,
                             MsgIcon::Error);
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    rk50::ParameterFileRead r =
        rk50::ReadParameterSetText(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (r.error) {
        platform_.messageBox(nullptr, ErrorText(*r.error), kFileCaption, MsgIcon::Error);
        return std::nullopt;
    }
    // Keys of a newer program are left out; the rest of the file is whole.
    if (!r.unknownKeys.empty()) {
        QString text = QStringLiteral("Neznámé údaje souboru se vynechají:");
        for (const std::string& k : r.unknownKeys)
            text += QStringLiteral("\n") + Utf8(k);
        platform_.messageBox(nullptr, text, kFileCaption, MsgIcon::Warning);
    }
    return std::move(r.set);
}

void Tmenu_mod::mn_ulozitClick() {
    SaveDialogRequest request;
    request.title = QStringLiteral("Uložit parametry regulátoru");
    request.defaultSuffix = QStringLiteral("txt");
    request.filterName = QStringLiteral("Parametry regulátoru [*.txt]");
    request.filterPattern = QStringLiteral("*.txt");
    request.fileName = QStringLiteral("regulator-%1.txt").arg(rk50::GetDestinationAddress(link_));
    const std::optional<QString> path = platform_.saveFileName(this, request);
    if (!path)
        return;
    const bool withPasswords =
        platform_.messageBox(this, QStringLiteral("Uložit do souboru také hesla HES1 a HES2?"),
                             QStringLiteral("Dotaz"), MsgIcon::Question,
                             MsgButtons::YesNo) == MsgAnswer::Yes;
    const QString date = platform_.now().toUTC().toString(Qt::ISODate);
    const rk50::RegulatorRead r =
        rk50::ReadRegulator(link_, withPasswords, date.toStdString(), filePacing());
    stopBar();
    if (!r.answered || !r.identified || !r.failed.empty()) {
        platform_.messageBox(nullptr,
                             QStringLiteral("Chyba při čtení, soubor nebyl uložen (nepřečteno "
                                            "hodnot: %1)")
                                 .arg(r.failed.size() + (r.answered && r.identified ? 0 : 1)),
                             QStringLiteral("Komunikace"), MsgIcon::Error);
        return;
    }
    QSaveFile file(*path);
    const std::string text = rk50::WriteParameterSetText(r.set);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit()) {
        platform_.messageBox(nullptr, QStringLiteral("Soubor nelze uložit:\n") + *path,
                             kFileCaption, MsgIcon::Error);
        return;
    }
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
    const rk50::RegulatorRead r =
        rk50::ReadRegulator(link_, file->hasPasswords(), {}, filePacing());
    stopBar();
    if (!r.answered) {
        messageRead();
        return;
    }
    QList<QStringList> rows;
    if (r.variant != file->header.variant)
        rows << QStringList{QStringLiteral("-"), QStringLiteral("-"),
                            QStringLiteral("Verze firmwaru"), Utf8(file->header.firmware),
                            Utf8(r.firmware)};
    for (const rk50::SetDifference& d : rk50::CompareSets(*file, r.set))
        rows << Row(d.value, d.fileText,
                    d.regulatorText ? Regional(*d.regulatorText, DecimalSeparator(platform_))
                                    : QStringLiteral("nepřečteno"),
                    DecimalSeparator(platform_));
    if (rows.isEmpty()) {
        platform_.messageBox(this, QStringLiteral("Regulátor se shoduje se souborem\n") + *path,
                             kFileCaption, MsgIcon::Information);
        return;
    }
    TFormRozdily dialog(this);
    dialog.SetRows(QStringLiteral("Rozdíly proti souboru ") + *path, QStringLiteral("Regulátor"),
                   rows);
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
    if (platform_.messageBox(this,
                             QStringLiteral("Zapsat parametry ze souboru\n%1\ndo regulátoru na "
                                            "adrese %2?\nAdresa regulátoru (ADR_) se nemění.")
                                 .arg(*path)
                                 .arg(address),
                             QStringLiteral("Dotaz"), MsgIcon::Question,
                             MsgButtons::YesNo) != MsgAnswer::Yes)
        return;
    rk50::RestoreOptions options;
    if (file->hasPasswords())
        options.withPasswords =
            platform_.messageBox(this,
                                 QStringLiteral("Soubor obsahuje hesla HES1 a HES2. "
                                                "Zapsat je také?"),
                                 QStringLiteral("Dotaz"), MsgIcon::Question,
                                 MsgButtons::YesNo) == MsgAnswer::Yes;
    rk50::RestoreReport report = rk50::RestoreRegulator(link_, *file, options, filePacing());
    if (report.outcome == rk50::RestoreReport::Outcome::VariantMismatch) {
        stopBar();
        const QString question =
            QStringLiteral("Regulátor má jiný firmware (varianta %1) než soubor (%2, varianta "
                           "%3).\nZapsat jen parametry, které regulátor má?")
                .arg(report.targetVariant)
                .arg(Utf8(file->header.firmware))
                .arg(file->header.variant);
        if (platform_.messageBox(this, question, QStringLiteral("Dotaz"), MsgIcon::Question,
                                 MsgButtons::YesNo) != MsgAnswer::Yes)
            return;
        options.force = true;
        report = rk50::RestoreRegulator(link_, *file, options, filePacing());
    }
    stopBar();
    if (report.outcome == rk50::RestoreReport::Outcome::NoAnswer) {
        messageWrite();
        return;
    }
    // The image must show what the regulator holds now.
    Timer1Timer();
    if (report.complete()) {
        platform_.messageBox(
            this,
            QStringLiteral("Zapsáno a kontrolním čtením ověřeno %1 hodnot.").arg(report.written),
            kFileCaption, MsgIcon::Information);
        return;
    }
    QList<QStringList> rows;
    for (const rk50::NotTaken& n : report.notTaken)
        rows << Row(n.value, n.fileText, ReasonText(n, DecimalSeparator(platform_)),
                    DecimalSeparator(platform_));
    TFormRozdily dialog(this);
    dialog.SetRows(QStringLiteral("Nezapsané hodnoty (zapsáno %1, nezapsáno %2)")
                       .arg(report.written)
                       .arg(report.notTaken.size()),
                   QStringLiteral("Výsledek"), rows);
    platform_.execModal(dialog);
}

} // namespace rk50gui
