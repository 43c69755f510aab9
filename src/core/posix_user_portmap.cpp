/*
 * Reads the port map section of the default settings file, or returns an empty map when the file
 * cannot be opened.
 */
#include "core/user_portmap.h"

#include "core/portmap_ini.h"

#include <fstream>

namespace rk50 {

std::map<int, std::string> ReadUserPortMap() {
    std::ifstream ini(DefaultSettingsFilePath());
    if (!ini)
        return {};
    return ReadPortMapSection(ini);
}

} // namespace rk50
