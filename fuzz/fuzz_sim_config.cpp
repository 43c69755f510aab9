// The simulator's station descriptions (command line and --config lines): any text either
// gives a station on the bus's address range or a message saying why not.
#include "model/config.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream lines(text);
    std::string line;
    std::vector<vexa04::StationConfig> stations;
    while (std::getline(lines, line)) {
        vexa04::StationConfig c;
        std::string error;
        if (vexa04::ParseStationDescription(line, c, error)) {
            if (c.address > 127)
                __builtin_trap();
            (void)vexa04::FaultNames(c.faults);
            stations.push_back(c);
        } else if (error.empty()) {
            __builtin_trap();
        }
    }
    std::string error;
    if (!vexa04::CheckDistinctAddresses(stations, error) && error.empty())
        __builtin_trap();
    return 0;
}
