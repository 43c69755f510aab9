/*
 * Maps COM numbers from the [PORTMAP] section of the settings file at its default path, after
 * checking that file's state first.
 */
#include "system/user_portmap.h"

#include "system/portmap_ini.h"

#include <fstream>

namespace rk50 {

std::map<int, std::string> ReadUserPortMap(std::string* problem) {
    const std::string path = DefaultSettingsFilePath();
    const char* why = nullptr;
    switch (CheckSettingsFile(path)) {
    case SettingsFileState::Missing:
        return {};
    case SettingsFileState::NotRegular:
        why = " is not a regular file";
        break;
    case SettingsFileState::TooLarge:
        why = " is larger than 1 MB";
        break;
    case SettingsFileState::Usable:
        break;
    }
    if (why) {
        if (problem)
            *problem = "settings file " + path + why + "; COM numbers map to their default devices";
        return {};
    }
    // A file that passed the check but still cannot be opened gives an empty map and leaves
    // `problem` untouched.
    std::ifstream ini(path);
    if (!ini)
        return {};
    return ReadPortMapSection(ini);
}

} // namespace rk50
