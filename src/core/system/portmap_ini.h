#pragma once
// Room system: platform facts without Qt (port map and port settings, user paths, version,
// program arguments, the measurement log file).
//
// Reads the PORTMAP section of the program's settings file without Qt, so that the command-line
// front end maps COM numbers to devices exactly as the program does.
#include <cstdint>
#include <istream>
#include <map>
#include <string>

namespace rk50 {

// COM number (1..8) → device path, from the [PORTMAP] group of an INI text as the settings
// store writes it (keys COM1 … COM8; a value may be quoted). Other sections, unknown keys,
// empty values and lines that are not key=value are passed over.
std::map<int, std::string> ReadPortMapSection(std::istream& ini);

// Whether a settings file may be read. A named pipe, a device or a huge file in its place
// would hang the reader or eat memory; such a file is left alone and the defaults apply.
enum class SettingsFileState { Missing, Usable, NotRegular, TooLarge };
inline constexpr std::uintmax_t kMaxSettingsFileBytes = 1024 * 1024;
SettingsFileState CheckSettingsFile(const std::string& path);

// The settings file of the user on systems without the registry:
// $XDG_CONFIG_HOME/OrbelLX_T40.ini, or ~/.config/OrbelLX_T40.ini; empty when neither is known.
std::string DefaultSettingsFilePath();

} // namespace rk50
