#pragma once
// Text that came from outside (a file the user named) echoed in a message: a terminal or a
// message box must show what the text was, not act on it.
#include <cstddef>
#include <string>
#include <string_view>

namespace rk50 {

// How many characters of an echoed text are shown; a longer one is cut.
inline constexpr std::size_t kEchoedCharacters = 80;

// `text` fit to show: control characters (C0, DEL, C1) and bytes that are not UTF-8 written as
// \xNN (a C1 character as \u00NN), anything past `maxCharacters` characters cut and marked by
// "…" and the full length in bytes.
std::string EchoText(std::string_view text, std::size_t maxCharacters = kEchoedCharacters);

} // namespace rk50
