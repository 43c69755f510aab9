#pragma once
// Room writejournal: the window program's side of the change journal.
//
// One JournalTap on the link for the whole run, so every write a window sends is recorded;
// the file is the one the settings name (section DENIK, key SOUBOR) or the user's default.
// A journal that cannot take a record is said once a run, before the write or at the group
// that finds it, and the technician chooses whether that write goes on without the journal.
#include "journal/journal.h"

#include <QString>

#include <string>

class QWidget;

namespace rk50gui {

class Platform;
class SettingsStore;

class WindowJournal {
public:
    WindowJournal(Platform& platform, rk50::Link& link, SettingsStore& settings);
    ~WindowJournal();
    WindowJournal(const WindowJournal&) = delete;
    WindowJournal& operator=(const WindowJournal&) = delete;

    // The file the records go to.
    QString path() const;
    // Another file from now on, kept in the settings; empty or the default: the default.
    void setPath(const QString& path);
    // "Nástroje › Soubor deníku změn...": the file chosen in a dialog.
    void choosePath(QWidget* owner);

    // Asked before a write or a transfer and between its groups: false when the journal cannot
    // be written and the technician chose to stop this write. Asked once a run; after the
    // answer every write goes on, the journal taking what it can.
    bool goOn(QWidget* owner);

    rk50::JournalTap& tap() { return tap_; }

private:
    Platform& platform_;
    rk50::Link& link_;
    SettingsStore& settings_;
    rk50::JournalFile file_;
    rk50::JournalTap tap_;
    std::string problem_; // the first record the file did not take, and why
    bool asked_ = false;
};

} // namespace rk50gui
