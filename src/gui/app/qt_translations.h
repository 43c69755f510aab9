#pragma once
// Qt's own texts (file dialogs, the overwrite question, standard buttons) in Czech, as the
// rest of the program, whatever the system's locale.

class QCoreApplication;

namespace rk50gui {

// Loads Qt's Czech translations from Qt's translations folder (or a "translations" folder
// beside the program); false when they are not installed, and Qt's texts stay English.
bool InstallCzechQtTranslations(QCoreApplication& app);

} // namespace rk50gui
