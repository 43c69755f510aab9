#pragma once
// The PORTMAP entries of the user's own settings store, read without Qt so that rk50-cli maps
// COM numbers exactly as the program does.
#include <map>
#include <string>

namespace rk50 {

// COM number (1..8) → the device it stands for: on Windows the values COM1 … COM8 of the
// registry key HKEY_CURRENT_USER\OrbelLX_T40\PORTMAP (another port's name, such as COM12),
// elsewhere the [PORTMAP] section of the settings file (a device path). Missing or empty
// entries are left out; a store that cannot be read gives an empty map. A settings file that is
// no regular file or is larger than 1 MB is not read: `problem` (when given) then says why.
std::map<int, std::string> ReadUserPortMap(std::string* problem = nullptr);

} // namespace rk50
