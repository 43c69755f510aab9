#include "writejournal/window_journal.h"

#include "platform/platform.h"
#include "settings/journal_path.h"
#include "settings/settings_store.h"
#include "text/echo_text.h"

#include <QDir>

namespace rk50gui {

namespace {

std::string StoredPath(const SettingsStore& settings) {
    return QDir::fromNativeSeparators(JournalPathFromSettings(settings)).toStdString();
}

} // namespace

WindowJournal::WindowJournal(Platform& platform, rk50::Link& link, SettingsStore& settings)
    : platform_(platform), link_(link), settings_(settings), file_(StoredPath(settings)),
      // No device named: each record names the port the line last opened.
      tap_(file_, link,
           rk50::SessionContext("rk50 " + platform.programFileVersion().toStdString(), {})) {
    tap_.onFailure = [this](const std::string& problem) {
        // Only noted here, inside the exchange: the question comes between two telegrams.
        problem_ = problem;
    };
    link_.observers.add(tap_);
}

WindowJournal::~WindowJournal() {
    link_.observers.remove(tap_);
}

QString WindowJournal::path() const {
    return QDir::toNativeSeparators(QString::fromStdString(file_.path()));
}

void WindowJournal::setPath(const QString& path) {
    StoreJournalPath(settings_, path);
    file_ = rk50::JournalFile(StoredPath(settings_));
}

void WindowJournal::choosePath(QWidget* owner) {
    SaveDialogRequest request;
    request.title = QStringLiteral("Soubor deníku změn");
    request.defaultSuffix = QStringLiteral("jsonl");
    request.filterName = QStringLiteral("Deník změn [*.jsonl]");
    request.filterPattern = QStringLiteral("*.jsonl");
    request.fileName = path();
    // An existing journal is continued, never overwritten.
    request.confirmOverwrite = false;
    if (const std::optional<QString> chosen = platform_.askSaveFile(owner, request))
        setPath(*chosen);
}

bool WindowJournal::goOn(QWidget* owner) {
    if (asked_)
        return true;
    std::string problem = problem_;
    if (problem.empty() && file_.Writable(problem))
        return true;
    asked_ = true;
    const QString text =
        QStringLiteral("Deník změn %1 nelze zapsat (%2).\nZápisy do regulátoru se do deníku "
                       "nezaznamenají.\n\nPokračovat v zápisu bez deníku?\n(Ne: tento zápis se "
                       "zastaví. Dotaz se do konce běhu programu neopakuje.)")
            .arg(QString::fromStdString(rk50::EchoText(path().toStdString(), 400)),
                 QString::fromStdString(rk50::EchoText(problem)));
    return platform_.messageBox(owner, text, QStringLiteral("Deník změn"), MsgIcon::Warning,
                                MsgButtons::YesNo) == MsgAnswer::Yes;
}

} // namespace rk50gui
