/*
 * Reads and stores the journal's file name under section DENIK, key SOUBOR. A blank or
 * whitespace-only name means the default journal, and storing the default writes an empty name.
 */
#include "settings/journal_path.h"

#include "journal/journal.h"
#include "settings/settings_store.h"

#include <QDir>

namespace rk50gui {

namespace {

const QString kSection = QStringLiteral("DENIK");
const QString kKey = QStringLiteral("SOUBOR");

} // namespace

QString JournalPathFromSettings(const SettingsStore& settings) {
    const QString named = settings.ReadString(kSection, kKey, QString()).trimmed();
    return named.isEmpty() ? QString::fromStdString(rk50::DefaultJournalPath()) : named;
}

void StoreJournalPath(SettingsStore& settings, const QString& path) {
    const std::string chosen = QDir::fromNativeSeparators(path).toStdString();
    // Compared in forward-slash form, so the default spelled with native separators also counts as
    // the default.
    const bool isDefault = chosen.empty() || chosen == rk50::DefaultJournalPath();
    settings.WriteString(kSection, kKey, isDefault ? QString() : QDir::toNativeSeparators(path));
}

} // namespace rk50gui
