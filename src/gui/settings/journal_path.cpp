#include "settings/journal_path.h"

#include "journal/journal.h"
#include "settings/settings_store.h"

namespace rk50gui {

QString JournalPathFromSettings(const SettingsStore& settings) {
    const QString named =
        settings.ReadString(QStringLiteral("DENIK"), QStringLiteral("SOUBOR"), QString()).trimmed();
    return named.isEmpty() ? QString::fromStdString(rk50::DefaultJournalPath()) : named;
}

} // namespace rk50gui
