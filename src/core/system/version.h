#pragma once
// The program's version, stamped by the build from the project version so it stands in one place.
#include <string>

namespace rk50 {

#ifndef RK50_VERSION
#error "RK50_VERSION comes from the build"
#endif
inline constexpr const char* kProgramVersion = RK50_VERSION;

// The version the running executable carries: on Windows the FileVersion of its version resource
// (string table 040504E2), empty when it has none; elsewhere kProgramVersion.
std::string ProgramFileVersion();

} // namespace rk50
