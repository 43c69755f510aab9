/*
 * Keeps the program's settings in a QSettings store: the registry on Windows, an INI file
 * elsewhere. When the INI file is unusable, settings_ stays empty and reads and writes go to an
 * in-memory map, so the run works but nothing is saved. Each key is stored as "section/key".
 * Values are written as strings, and integers are parsed back from text. lookUp separates found
 * from absent, so every reader can return its caller's default.
 */
#include "settings/settings_store.h"

#include "system/portmap_ini.h"
#include "text/numfmt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <cstdio>
#include <limits>

namespace rk50gui {

namespace {

QString KeyPath(const QString& section, const QString& key) {
    return section + QLatin1Char('/') + key;
}

// Makes sure the file exists, as the registry key is created when the store is opened. A
// folder or file that cannot be made is not an error: the program runs on its defaults.
void TouchIniFile(const QString& path) {
    const QFileInfo info(path);
    if (info.exists())
        return;
    QDir().mkpath(info.absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.close();
}

} // namespace

QString SettingsStore::defaultIniPath() {
    // Example: with XDG_CONFIG_HOME unset, the file is .config under the home folder.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Only an absolute path counts; anything else means the default.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return QDir(base).filePath(QStringLiteral("OrbelLX_T40.ini"));
}

SettingsStore::SettingsStore() {
    openOwn();
}

SettingsStore::SettingsStore(const QString& iniPath) {
    if (iniPath.isEmpty())
        openOwn();
    else
        openIni(iniPath);
}

void SettingsStore::openOwn() {
#ifdef _WIN32
    settings_ = std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\OrbelLX_T40"),
                                            QSettings::NativeFormat);
#else
    openIni(defaultIniPath());
#endif
}

void SettingsStore::openIni(const QString& path) {
    location_ = path;
    // Missing files are created and opened, and usable ones are opened. Any other state leaves
    // settings_ null, which sends every later call to memory_, and prints the reason to stderr.
    const rk50::SettingsFileState state = rk50::CheckSettingsFile(path.toStdString());
    if (state == rk50::SettingsFileState::Missing)
        TouchIniFile(path);
    if (state == rk50::SettingsFileState::Missing || state == rk50::SettingsFileState::Usable) {
        settings_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
        return;
    }
    const char* why =
        state == rk50::SettingsFileState::TooLarge ? "je větší než 1 MB" : "není obyčejný soubor";
    std::fprintf(stderr,
                 "rk50: soubor nastavení %s %s; program běží s výchozím nastavením a nic do něj "
                 "neukládá.\n",
                 qUtf8Printable(path), why);
}

// Writes any pending changes to the store when the object is destroyed.
SettingsStore::~SettingsStore() {
    if (settings_)
        settings_->sync();
}

QString SettingsStore::lookUp(const QString& section, const QString& key, bool& found) const {
    found = false;
    if (!settings_) {
        const auto it = memory_.constFind(KeyPath(section, key));
        found = it != memory_.constEnd();
        return found ? *it : QString();
    }
    const QVariant value = settings_->value(KeyPath(section, key));
    // An absent key stays not found, so the caller's default applies.
    if (!value.isValid())
        return {};
    // A hand-edited INI value with unquoted commas comes back as a list.
    if (value.typeId() == QMetaType::QStringList) {
        found = true;
        return value.toStringList().join(QStringLiteral(", "));
    }
    // Any other type counts as absent, so the caller's default applies.
    if (value.typeId() != QMetaType::QString)
        return {};
    found = true;
    return value.toString();
}

QString SettingsStore::ReadString(const QString& section, const QString& key,
                                  const QString& def) const {
    bool found = false;
    const QString text = lookUp(section, key, found);
    return found ? text : def;
}

int SettingsStore::ReadInteger(const QString& section, const QString& key, int def) const {
    bool found = false;
    const QString text = lookUp(section, key, found);
    if (!found)
        return def;
    const std::optional<long long> n = rk50::ParseDecimalInteger(text.toStdString());
    // Unparsable text or text outside int's range gives the default; for example "3000000000" is
    // above int's maximum and returns def.
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
        return def;
    return static_cast<int>(*n);
}

void SettingsStore::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void SettingsStore::WriteString(const QString& section, const QString& key, const QString& value) {
    if (settings_)
        settings_->setValue(KeyPath(section, key), value);
    else
        memory_.insert(KeyPath(section, key), value);
}

bool SettingsStore::flush() {
    // With no file behind the store there is nothing to write, so the call reports success.
    if (!settings_)
        return true;
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

QString SettingsStore::location() const {
    // Without a store, this returns the path that was rejected, so messages can still name the
    // file.
    return settings_ ? settings_->fileName() : location_;
}

} // namespace rk50gui
