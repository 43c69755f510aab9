#include "app/settings_store.h"

#include "core/numfmt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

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
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Only an absolute path counts; anything else means the default.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return QDir(base).filePath(QStringLiteral("OrbelLX_T40.ini"));
}

SettingsStore::SettingsStore() {
#ifdef _WIN32
    settings_ = std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\OrbelLX_T40"),
                                            QSettings::NativeFormat);
#else
    const QString path = defaultIniPath();
    TouchIniFile(path);
    settings_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
#endif
}

SettingsStore::SettingsStore(const QString& iniPath) {
    TouchIniFile(iniPath);
    settings_ = std::make_unique<QSettings>(iniPath, QSettings::IniFormat);
}

SettingsStore::~SettingsStore() {
    settings_->sync();
}

QString SettingsStore::ReadString(const QString& section, const QString& key,
                                  const QString& def) const {
    const QVariant value = settings_->value(KeyPath(section, key));
    if (!value.isValid())
        return def;
    // A hand-edited INI value with unquoted commas comes back as a list.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    if (!value.canConvert<QString>())
        return def;
    return value.toString();
}

int SettingsStore::ReadInteger(const QString& section, const QString& key, int def) const {
    const QVariant value = settings_->value(KeyPath(section, key));
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return def;
    const std::optional<long long> n = rk50::ParseDecimalInteger(value.toString().toStdString());
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
        return def;
    return static_cast<int>(*n);
}

void SettingsStore::WriteInteger(const QString& section, const QString& key, int value) {
    settings_->setValue(KeyPath(section, key), QString::number(value));
}

void SettingsStore::WriteString(const QString& section, const QString& key, const QString& value) {
    settings_->setValue(KeyPath(section, key), value);
}

void SettingsStore::flush() {
    settings_->sync();
}

QString SettingsStore::location() const {
    return settings_->fileName();
}

} // namespace rk50gui
