/*
 * Asks the service-report questions in a small dialog, then runs the editor's report action. The
 * order is: the answers, a save path, a writability check, a full regulator read with a retry of
 * failed values, the report built from that read plus the optional journal and chart hooks, the
 * PDF written, and a closing message. Checking the target before the read means a bad path costs
 * no minute-long read. A stopped, unanswered or unidentified read ends the action without touching
 * the file.
 */
#include "params/report_dialog.h"

#include "buslink/frame.h"
#include "buslink/serial_line.h"
#include "params/parameter_editor.h"
#include "params/parameter_files.h"
#include "pdf/report_pdf.h"
#include "platform/platform.h"
#include "report/service_report.h"
#include "system/user_file.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPicture>
#include <QPushButton>

namespace rk50gui {

namespace {

// Caption shared by the save-fault box and the closing success or warning box.
const QString kFileCaption = QStringLiteral("SOUBOR");

// Passes the explicit length, so the whole byte string is converted as UTF-8 and not only up to a
// first zero byte.
QString Utf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

// Builds the form: the site field, a checkbox paired with a date-time edit, and a right-aligned
// button row where "Vytvořit" is the default, so Enter accepts.
TFormProtokol::TFormProtokol(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormProtokol"));
    setWindowTitle(QStringLiteral("Servisní protokol"));
    auto* form = new QFormLayout(this);
    ed_misto = new QLineEdit(this);
    ed_misto->setObjectName(QStringLiteral("ed_misto"));
    ed_misto->setMaxLength(200);
    ed_misto->setMinimumWidth(320);
    form->addRow(QStringLiteral("Zákazník, místo:"), ed_misto);
    cx_zmeny = new QCheckBox(QStringLiteral("Zápisy z deníku změn od"), this);
    cx_zmeny->setObjectName(QStringLiteral("cx_zmeny"));
    cx_zmeny->setChecked(true);
    ed_zmeny = new QDateTimeEdit(this);
    ed_zmeny->setObjectName(QStringLiteral("ed_zmeny"));
    ed_zmeny->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    form->addRow(cx_zmeny, ed_zmeny);
    // Unchecking only disables the date field; whether a journal start is used is decided by the
    // checkbox state alone.
    connect(cx_zmeny, &QCheckBox::toggled, ed_zmeny, &QWidget::setEnabled);
    auto* buttons = new QHBoxLayout;
    tl_ok = new QPushButton(QStringLiteral("Vytvořit"), this);
    tl_ok->setObjectName(QStringLiteral("tl_ok"));
    tl_ok->setDefault(true);
    tl_zrusit = new QPushButton(QStringLiteral("Zrušit"), this);
    tl_zrusit->setObjectName(QStringLiteral("tl_zrusit"));
    buttons->addStretch();
    buttons->addWidget(tl_ok);
    buttons->addWidget(tl_zrusit);
    form->addRow(buttons);
    connect(tl_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(tl_zrusit, &QPushButton::clicked, this, &QDialog::reject);
}

// Runs the whole report action on the UI thread. Each early return leaves the target file
// untouched, except the final write.
void Tmenu_mod::mn_protokolClick() {
    TFormProtokol ask(this);
    // The day's changes unless told otherwise: a service visit is a day's work.
    ask.ed_zmeny->setDateTime(QDateTime(platform_.now().date(), QTime(0, 0)));
    if (platform_.execModal(ask) != QDialog::Accepted)
        return;
    // QString::toStdString yields UTF-8, which the report builder receives as is.
    const std::string site = ask.ed_misto->text().toStdString();
    // Seconds since the epoch of the chosen local time, or empty when the box is unchecked. Empty
    // also skips reading the journal and hands the builder a null journal.
    const std::optional<long long> since =
        ask.cx_zmeny->isChecked()
            ? std::optional<long long>(ask.ed_zmeny->dateTime().toSecsSinceEpoch())
            : std::nullopt;

    SaveDialogRequest request;
    request.title = QStringLiteral("Uložit servisní protokol");
    request.defaultSuffix = QStringLiteral("pdf");
    request.filterName = QStringLiteral("Dokument PDF [*.pdf]");
    request.filterPattern = QStringLiteral("*.pdf");
    // The suggested name holds the station address and today's date in ISO form.
    request.fileName = QStringLiteral("protokol-%1-%2.pdf")
                           .arg(rk50::GetDestinationAddress(link_))
                           .arg(platform_.now().date().toString(Qt::ISODate));
    request.folderKey = QStringLiteral("PROTOKOLY");
    const std::optional<QString> path = platform_.askSaveFile(this, request);
    if (!path)
        return;
    // Shown without a parent; names the fault's text and the path.
    const auto fileFault = [this, &path](rk50::UserFileFault fault) {
        platform_.messageBox(nullptr,
                             QStringLiteral("Soubor nelze uložit (%1):\n")
                                     .arg(QString::fromUtf8(rk50::UserFileFaultText(fault))) +
                                 *path,
                             kFileCaption, MsgIcon::Error);
    };
    // A target that cannot be written is told before the regulator is read for a minute.
    if (const rk50::UserFileFault fault = rk50::CheckWritableTarget(path->toStdString());
        fault != rk50::UserFileFault::None) {
        fileFault(fault);
        return;
    }
    // Taken from the hook when one is set, otherwise the default path; resolved before the long
    // work starts.
    const std::string journalPath = reportJournal ? reportJournal() : rk50::DefaultJournalPath();

    // Taken before the read starts, and printed as the report's date.
    const QDateTime readAt = platform_.now();
    LongWork::Scope work(platform_.longWork());
    reopenLine();
    startFileWork(QStringLiteral("Čtení regulátoru pro servisní protokol"));
    const rk50::ParameterSetPacing pacing = filePacing();
    rk50::RegulatorRead r = rk50::ReadRegulator(link_, false, {}, pacing);
    // A reply lost to noise is no reason to print "nepřečteno".
    rk50::ReadFailedAgain(link_, r, pacing);
    // The file work and the bar are ended before any message box, so no progress stays on screen
    // behind it.
    endFileWork();
    stopBar();
    // A stopped read builds one text from StopReason and NotReadText. During shutdown it goes to
    // reportForShutdown instead of a modal box.
    if (r.stopped != rk50::TransferStop::None) {
        const QString text = QStringLiteral("Čtení %1, protokol nebyl vytvořen%2")
                                 .arg(StopReason(r.stopped), NotReadText(r));
        if (platform_.longWork().shuttingDown())
            reportForShutdown(text);
        else
            platform_.messageBox(nullptr, text, QStringLiteral("Komunikace"), MsgIcon::Error);
        return;
    }
    // Without an answer and an identification there is nothing to describe, so only messageRead
    // reports it.
    if (!r.answered || !r.identified) {
        messageRead();
        return;
    }

    // Stays default-constructed when no start was chosen; journal.opened later tells whether a
    // chosen journal was read.
    rk50::JournalRead journal;
    if (since)
        journal = rk50::ReadJournal(journalPath);
    rk50::ReportSources sources;
    sources.date = rk50::LocalTimeText(readAt.toSecsSinceEpoch());
    sources.who = rk50::SessionContext("RK-50 " + platform_.programFileVersion().toStdString(),
                                       link_.line.portMap.deviceFor(link_.line.portNumber));
    sources.site = site;
    sources.read = &r;
    sources.ident = link_.ident;
    sources.station = rk50::GetDestinationAddress(link_);
    sources.journal = since ? &journal : nullptr;
    sources.since = since;
    // The hook fills the picture when it exists. Otherwise ReportPdf gets a null picture and draws
    // no chart section.
    QPicture chart;
    if (reportChart)
        reportChart(chart);
    const QByteArray pdf = rk50::ReportPdf(
        rk50::BuildServiceReport(sources),
        {reportChart ? &chart : nullptr, QStringLiteral("Průběh měřených hodnot (hlavní okno)")});
    // ReplaceUserFile runs in the init-statement; afterwards an empty PDF, which is ReportPdf's
    // failure result, is reported as CannotWrite.
    if (const rk50::UserFileFault fault = rk50::ReplaceUserFile(
            path->toStdString(),
            std::string(pdf.constData(), static_cast<std::size_t>(pdf.size())));
        pdf.isEmpty() || fault != rk50::UserFileFault::None) {
        fileFault(pdf.isEmpty() ? rk50::UserFileFault::CannotWrite : fault);
        return;
    }
    QString text = QStringLiteral("Servisní protokol uložen do souboru\n%1").arg(*path);
    // Unread values are counted in the message and turn the box into a warning.
    if (!r.failed.empty())
        text += QStringLiteral("\nNepřečteno hodnot: %1 (v protokolu označeny „nepřečteno“)")
                    .arg(r.failed.size());
    // No journal yet is no change yet; one that is there and cannot be read is said.
    if (since && !journal.opened &&
        rk50::CheckUserFile(journalPath) != rk50::UserFileFault::Missing)
        text += QStringLiteral("\nDeník změn nelze přečíst: %1").arg(Utf8(journalPath));
    // Information only when every value was read.
    platform_.messageBox(this, text, kFileCaption,
                         r.failed.empty() ? MsgIcon::Information : MsgIcon::Warning);
}

} // namespace rk50gui
