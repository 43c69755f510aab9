#include "system/version.h"

namespace rk50 {

// Executables carry no version resource here.
std::string ProgramFileVersion() {
    return kProgramVersion;
}

} // namespace rk50
