#pragma once
// What the bus benchmarks share: finding vexa04-sim and opening the real serial backend on the
// pseudo-terminal it serves.
#include "buslink/posix_backend.h"
#include "buslink/serial_line.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace bench {

// The simulator given as the first argument, else next to this program's build folder
// (../tools/sim/vexa04-sim), else $VEXA04_SIM; empty when none is found.
inline std::string FindSimulator(int argc, char** argv) {
    if (argc > 1 && argv[1][0] != '\0')
        return argv[1];
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string dir(self, static_cast<std::size_t>(n));
        dir = dir.substr(0, dir.rfind('/'));
        const std::string candidate = dir + "/../tools/sim/vexa04-sim";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    if (const char* env = std::getenv("VEXA04_SIM"))
        return env;
    return {};
}

// Opens `line` as COM 1 on the terminal at `path`; false (with the message on standard error)
// when it cannot be opened.
inline bool OpenOnSimulator(rk50::SerialLine& line, const std::string& path, int baud) {
    line.baudRate = baud;
    line.portMap.setDevice(1, path);
    try {
        if (line.OpenPort(1) != 0)
            line.RaisePortOpenError();
    } catch (const rk50::PortError& e) {
        std::fprintf(stderr, "%s (%s)\n", e.what(), path.c_str());
        return false;
    }
    return true;
}

} // namespace bench
