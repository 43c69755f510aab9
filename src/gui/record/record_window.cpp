/*
 * Runs the record window's three buttons through RunHandler, downloads one circuit's record into a
 * slot kept for the whole run and lists it newest first. A download that ends early leaves a note
 * of why in listedIncomplete_, and that note blocks saving until a whole download replaces it.
 * Saving writes the listed lines as they stand to the chosen text file. The interval button parses
 * the edit field before the journal is asked and before anything is written to the regulator.
 */
#include "record/record_window.h"

#include "platform/handler_guard.h"
#include "ui_record_window.h"

#include <QDir>
#include <QLabel>

namespace rk50gui {

namespace {

const QString kCommunication = QStringLiteral("Komunikace");

// The explicit length means the view need not end in a null character.
QString FromUtf8(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

} // namespace

TFormZaznam::TFormZaznam(Platform& platform, rk50::Link& link, QWidget* parent)
    : QDialog(parent), platform_(platform), link_(link), ui_(std::make_unique<Ui::FormZaznam>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    cb_okruh = ui_->cb_okruh;
    tl_cteni = ui_->tl_cteni;
    tl_ulozit = ui_->tl_ulozit;
    Label1 = ui_->Label1;
    ed_rychlost = ui_->ed_rychlost;
    Label2 = ui_->Label2;
    tl_rychlost = ui_->tl_rychlost;
    ListBox = ui_->ListBox;
    bargraf = ui_->bargraf;
    tl_cancel = ui_->tl_cancel;

    // Labels take the size of their text, whatever the font.
    for (QLabel* label : {Label1, Label2})
        label->adjustSize();
    // Starts on the first circuit; the bar is shown only while a download runs.
    cb_okruh->setCurrentIndex(0);
    bargraf->hide();

    // fileName is kept between saves: each chosen path is stored back into it, so the next save
    // dialog proposes that path.
    SaveDialog1.title = QStringLiteral("Uložit soubor jako");
    SaveDialog1.fileName = QStringLiteral("Záznam z regulátoru");
    SaveDialog1.defaultSuffix = QStringLiteral("TXT");
    SaveDialog1.filterName = QStringLiteral("Textový soubor [*.txt]");
    SaveDialog1.filterPattern = QStringLiteral("*.txt");
    SaveDialog1.confirmOverwrite = true;
    SaveDialog1.hideReadOnly = true;
    SaveDialog1.folderKey = QStringLiteral("ZAZNAM");

    // The three working buttons go through guarded; cancel needs no guard and goes straight to
    // reject.
    connect(tl_cteni, &QPushButton::clicked, this,
            [this] { guarded([this] { tl_cteniClick(); }); });
    connect(tl_ulozit, &QPushButton::clicked, this,
            [this] { guarded([this] { tl_ulozitClick(); }); });
    connect(tl_rychlost, &QPushButton::clicked, this,
            [this] { guarded([this] { tl_rychlostClick(); }); });
    connect(tl_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFormZaznam::~TFormZaznam() = default;

template <class F> void TFormZaznam::guarded(F&& body) {
    RunHandler(platform_, this, std::forward<F>(body));
}

// Reads the list widget's items top to bottom; this is exactly what a save writes.
QStringList TFormZaznam::lines() const {
    QStringList out;
    for (int i = 0; i < ListBox->count(); ++i)
        out << ListBox->item(i)->text();
    return out;
}

void TFormZaznam::tl_cteniClick() {
    // The selector is a pick list of four; anything else reads circuit 1.
    const int circuit = cb_okruh->currentIndex() >= 0 ? cb_okruh->currentIndex() & 3 : 0;
    bargraf->setValue(0);
    bargraf->show();
    // The bar goes away however the download ends, a port error included.
    struct HideBar {
        QProgressBar* bar;
        ~HideBar() {
            bar->hide();
            bar->setValue(0);
        }
    } hideBar{bargraf};

    // The download fills this slot in place, so record(circuit) returns what arrived even when the
    // download was partial.
    rk50::RegulatorRecord& record = records_[static_cast<std::size_t>(circuit)];
    // The scope covers the whole download; pacing.stop polls the same long-work object for a
    // shutdown request.
    LongWork::Scope work(platform_.longWork());
    rk50::RecordPacing pacing;
    // The bar reaches the screen between slots; no input meanwhile but a shutdown's stop.
    pacing.pause = [this](int ms) {
        platform_.sleepMs(ms);
        platform_.breathe(false);
    };
    pacing.progress = [this](int done) { bargraf->setValue(done); };
    pacing.stop = [this] { return platform_.longWork().stopRequested(); };
    const rk50::RecordDownload download = rk50::DownloadRecord(link_, circuit, record, pacing);
    if (download.stopped == rk50::TransferStop::Requested)
        return; // a shutdown: the program closes
    // The field shows the interval the download reported, so the interval button starts from the
    // regulator's value.
    ed_rychlost->setText(QString::number(download.interval));
    // Cleared first, so a complete download removes an older note and saving is allowed again.
    listedIncomplete_.reset();
    if (!download.complete())
        listedIncomplete_ = FromUtf8(rk50::IncompleteDownloadText(download));
    // The error box is separate from the incomplete note: a failed download can still be listed
    // and still blocks saving.
    if (!download.ok)
        platform_.messageBox(nullptr, FromUtf8(rk50::kRecordReadError), kCommunication,
                             MsgIcon::Error);

    // Date, time and decimal separator follow the platform's locale; the separator is passed as a
    // single Latin-1 character.
    const QDateTime now = platform_.now();
    const rk50::ListingFormats formats{platform_.shortDate(now.date()).toStdString(),
                                       platform_.longTime(now.time()).toStdString(),
                                       platform_.decimalSeparator().toLatin1()};
    // The list is replaced wholesale, even after a failed download, with whatever the circuit's
    // slot now holds.
    ListBox->clear();
    for (const std::string& line : rk50::RecordListing(record, download, circuit, formats))
        ListBox->addItem(FromUtf8(line));
}

void TFormZaznam::tl_ulozitClick() {
    // A part of a record with zeros in place of the rest must not be filed as the record.
    if (listedIncomplete_) {
        platform_.messageBox(this,
                             QStringLiteral("Záznam je neúplný (%1), neukládá se. Stáhněte jej "
                                            "znovu.")
                                 .arg(*listedIncomplete_),
                             QStringLiteral("SOUBOR"), MsgIcon::Warning);
        return;
    }
    // A cancelled dialog returns nothing and nothing is written.
    const std::optional<QString> chosen = platform_.askSaveFile(this, SaveDialog1);
    if (!chosen)
        return;
    // Stored before writing, so the path is proposed again even if the write fails.
    SaveDialog1.fileName = *chosen;
    std::vector<std::string> text;
    for (const QString& line : lines())
        text.push_back(line.toStdString());
    rk50::UserFileFault fault = rk50::UserFileFault::None;
    // Only a full disk adds its reason text to the message; every other fault shows just the file
    // name.
    if (!rk50::WriteRecordFile(chosen->toStdString(), text, &fault))
        ShowError(
            platform_, this,
            QStringLiteral("Soubor %1 nelze vytvořit%2.")
                .arg(QDir::toNativeSeparators(*chosen),
                     fault == rk50::UserFileFault::DiskFull
                         ? QStringLiteral(": ") + QString::fromUtf8(rk50::UserFileFaultText(fault))
                         : QString()));
}

void TFormZaznam::tl_rychlostClick() {
    const std::optional<std::uint16_t> seconds =
        rk50::ParseRecordInterval(ed_rychlost->text().toStdString());
    // A text that does not parse resets the field to 0 and focuses it; nothing is asked or
    // written.
    if (!seconds) {
        platform_.messageBox(this, FromUtf8(rk50::kIntervalNotANumber), QStringLiteral("CHYBA"),
                             MsgIcon::Warning);
        ed_rychlost->setText(QStringLiteral("0"));
        ed_rychlost->setFocus();
        return;
    }
    // The journal is asked only after a valid parse; an unset hook lets the write go ahead.
    if (journalGoOn && !journalGoOn())
        return;
    // A write the regulator did not take must not pass for a change.
    if (!rk50::WriteRecordInterval(link_, *seconds))
        platform_.messageBox(nullptr, QStringLiteral("Chyba při zápisu"), kCommunication,
                             MsgIcon::Error);
}

} // namespace rk50gui
