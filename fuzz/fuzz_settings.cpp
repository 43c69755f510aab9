// The settings file as rk50-cli reads it, with the range checks every stored number passes:
// any text gives COM entries 1..8 with a device path, and any stored number reads as a rate,
// port and address the program offers.
#include "system/port_settings.h"
#include "system/portmap_ini.h"
#include "text/numfmt.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream ini(text);
    for (const auto& [n, path] : rk50::ReadPortMapSection(ini))
        if (n < 1 || n > 8 || path.empty())
            __builtin_trap();

    // Every "key=value" line's value as a stored integer, as the windows read them.
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const auto n = rk50::ParseDecimalInteger(line.substr(eq + 1));
        if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
            continue;
        const int stored = static_cast<int>(*n);
        if (!rk50::IsListedBaudRate(rk50::StoredBaudRate(stored)))
            __builtin_trap();
        const int com = rk50::StoredComPort(stored);
        if (com < 1 || com > 8)
            __builtin_trap();
        const int address = rk50::StoredBusAddress(stored);
        if (address < 0 || address > 127)
            __builtin_trap();
    }
    return 0;
}
