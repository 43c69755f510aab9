#pragma once
// Room settings: the program's settings store on QSettings.
//
// The per-user settings store: named sections of text values. On Windows the registry key
// HKEY_CURRENT_USER\OrbelLX_T40; elsewhere the file OrbelLX_T40.ini directly in the user's
// configuration folder ($XDG_CONFIG_HOME, by default ~/.config), a section per INI group.
// Every value is stored as text (UTF-8 in the file). A file that is no regular file or is
// larger than 1 MB is neither read nor written: the program runs on its defaults, keeps what
// it writes in memory, and says once on standard error why.
#include <QMap>
#include <QString>

#include <memory>

class QSettings;

namespace rk50gui {

class SettingsStore {
public:
    // The user's own store.
    SettingsStore();
    // A store in the given INI file (tools and tests); the user's own store when it is empty.
    explicit SettingsStore(const QString& iniPath);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The stored decimal text as a number; `def` when the value is missing, is not a decimal
    // integer or does not fit 32 bits.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // The stored text; `def` when the value is missing.
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteString(const QString& section, const QString& key, const QString& value);

    // Writes pending values out now (they are written at the latest when the store goes).
    // False when the store would not take them (a read-only file or folder); a store kept in
    // memory because its file was left alone, as said at the start, counts as written.
    bool flush();
    // Where the values live: the INI file's path, or the registry key on Windows.
    QString location() const;

    // The INI file of the user's own store on systems without the registry.
    static QString defaultIniPath();

private:
    void openOwn();
    void openIni(const QString& path);
    QString lookUp(const QString& section, const QString& key, bool& found) const;

    std::unique_ptr<QSettings> settings_;
    // The values written while the file is left alone (settings_ is null then).
    QMap<QString, QString> memory_;
    QString location_;
};

} // namespace rk50gui
