#pragma once
// A list too long for a terminal or a message (the values a stopped transfer did not write,
// some 1,800 of them): the first few lines to show, and all of them in a file named in the
// message.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rk50 {

// How many lines of a long list are shown.
inline constexpr std::size_t kShownListLines = 10;

struct ShortenedList {
    std::vector<std::string> shown; // the first lines, to show as they are
    std::size_t notShown = 0;       // how many more there are
    std::string file;               // every line, one a line; empty when none was needed or made
};

// `lines` as they fit a message. A longer list goes whole into a new file (UTF-8) in the
// temporary folder, named `stem`, the date and time and ".txt", numbered when taken.
ShortenedList ShortenList(const std::vector<std::string>& lines, std::string_view stem,
                          std::size_t shown = kShownListLines);

// The closing line for what was not shown, in Czech: how many more, and the file that holds
// them all (or that it could not be written). Empty when nothing was left out.
std::string NotShownText(const ShortenedList& list);

} // namespace rk50
