#pragma once
#include <string>
#include <string_view>

namespace rk50 {

// Code page 1250 <-> UTF-8. A character the code page cannot hold becomes '?'; malformed
// UTF-8 input becomes '?' per bad byte. Bytes 0x81, 0x83, 0x88, 0x90 and 0x98 (unassigned)
// decode to U+FFFD.
std::string Utf8ToCp1250(std::string_view utf8);
std::string Cp1250ToUtf8(std::string_view cp1250);

} // namespace rk50
