#pragma once
// The program's version, stamped by the build from the project version so it stands in one place.

namespace rk50 {

#ifndef RK50_VERSION
#error "RK50_VERSION comes from the build"
#endif
inline constexpr const char* kProgramVersion = RK50_VERSION;

} // namespace rk50
