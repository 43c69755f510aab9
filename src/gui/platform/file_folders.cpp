/*
 * Chooses the folder a file dialog opens in, and remembers the folder the user picked for each
 * kind of file in the settings section SLOZKY. askSaveFile and askOpenFile both run prepareFolder
 * before the platform's dialog and chosen after it. The store behind folderStore is opened at the
 * first call and kept in folders_. prepareFolder leaves only the bare name in fileName, so the
 * dialog gets the folder and the name separately.
 */
#include "platform/platform.h"

#include "settings/settings_store.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace rk50gui {

namespace {

// Settings section holding one remembered folder per folderKey.
const QString kFolders = QStringLiteral("SLOZKY");

// Only an absolute path to an existing directory counts, so a relative remembered value is never
// resolved against the working folder.
bool IsFolder(const QString& path) {
    const QFileInfo info(path);
    return info.isAbsolute() && info.isDir();
}

// Falls back to the home folder when Qt gives no Documents location or that folder does not exist.
QString DocumentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir::toNativeSeparators(IsFolder(documents) ? documents : QDir::homePath());
}

} // namespace

Platform::Platform() = default;
Platform::~Platform() = default;

SettingsStore& Platform::folderStore() {
    if (!folders_)
        folders_ = std::make_unique<SettingsStore>(settingsFile());
    return *folders_;
}

// Example: fileName "C:/x/a.txt" with C:/x present gives folder "C:\x" on Windows and fileName
// "a.txt". A bare "a.txt" takes the remembered folder for folderKey, or else Documents.
void Platform::prepareFolder(SaveDialogRequest& request) {
    const QFileInfo file(request.fileName);
    if (file.isAbsolute() && IsFolder(file.absolutePath())) {
        request.folder = QDir::toNativeSeparators(file.absolutePath());
    } else {
        const QString remembered =
            request.folderKey.isEmpty()
                ? QString()
                : folderStore().ReadString(kFolders, request.folderKey, QString());
        request.folder =
            IsFolder(remembered) ? QDir::toNativeSeparators(remembered) : DocumentsFolder();
    }
    request.fileName = file.fileName();
}

std::optional<QString> Platform::chosen(const SaveDialogRequest& request,
                                        const std::optional<QString>& path) {
    if (!path)
        return std::nullopt;
    const QString native = QDir::toNativeSeparators(*path);
    const QFileInfo file(native);
    // Only absolute paths with a folderKey are remembered, and flush writes them out right away.
    if (!request.folderKey.isEmpty() && file.isAbsolute()) {
        SettingsStore& store = folderStore();
        store.WriteString(kFolders, request.folderKey,
                          QDir::toNativeSeparators(file.absolutePath()));
        store.flush();
    }
    return native;
}

std::optional<QString> Platform::askSaveFile(QWidget* owner, SaveDialogRequest request) {
    prepareFolder(request);
    return chosen(request, saveFileName(owner, request));
}

std::optional<QString> Platform::askOpenFile(QWidget* owner, SaveDialogRequest request) {
    prepareFolder(request);
    return chosen(request, openFileName(owner, request));
}

} // namespace rk50gui
