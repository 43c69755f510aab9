#pragma once
// The change journal of the window program: where it is kept.
#include <QString>

namespace rk50gui {

class SettingsStore;

// The file the settings name (section DENIK, key SOUBOR), else the journal in the user's data
// folder; empty when neither names one.
QString JournalPathFromSettings(const SettingsStore& settings);
// Names the journal in the settings; the default file (or nothing) is stored as no name, so the
// default follows the user's data folder.
void StoreJournalPath(SettingsStore& settings, const QString& path);

} // namespace rk50gui
