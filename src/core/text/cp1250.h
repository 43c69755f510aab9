#pragma once
// Room text: code page 1250, number formats and the command line's regional formats.
#include <cstddef>
#include <string>
#include <string_view>

namespace rk50 {

// Code page 1250 <-> UTF-8. A character the code page cannot hold becomes '?'; malformed
// UTF-8 input becomes '?' per bad byte. Bytes 0x81, 0x83, 0x88, 0x90 and 0x98 (unassigned)
// decode to U+FFFD.
std::string Utf8ToCp1250(std::string_view utf8);
std::string Cp1250ToUtf8(std::string_view cp1250);

// A text of the regulator (code page 1250, up to its zero within `capacity` bytes) made fit to
// show: UTF-8, control characters as '?', so that a device cannot break a line or drive a
// terminal.
std::string DeviceTextToUtf8(const char* cp1250, std::size_t capacity);

} // namespace rk50
