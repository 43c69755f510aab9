#pragma once
// The parameter file: a set written as text, and a text read back into a set with the reason and
// the line of the first fault of a damaged file.
#include "regulator/parameter_set.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rk50 {

// The file's text. The values the set holds, with the Czech caption (and a list's item) as a
// comment.
std::string WriteParameterSetText(const ParameterSet& set);
// The text as a file of this system holds it: CR LF line ends on Windows, LF elsewhere.
std::string ParameterFileBytes(const ParameterSet& set);

struct ParameterFileError {
    enum class Kind {
        Foreign,   // not a parameter set at all
        Version,   // a parameter set of a newer format
        Encoding,  // not UTF-8
        Syntax,    // a line that is neither a comment, a header nor a value
        Value,     // a value that does not fit its parameter, or float text and bits that differ
        Duplicate, // the same value twice
        Header,    // a header value missing or wrong
        Truncated, // no closing line, or fewer values than it counts
        NoValues,  // not one value this program knows
    };
    Kind kind = Kind::Syntax;
    int line = 0;       // 1-based; 0 when the fault is the file as a whole
    std::string detail; // the key or the value concerned (UTF-8)
};

struct ParameterFileRead {
    std::optional<ParameterSet> set;         // only when the whole file was read
    std::optional<ParameterFileError> error; // why not
    // Keys of a newer program, not fatal: the first kListedUnknownKeys of them ("line 12: c1
    // XXXX new.field") and how many there are. The unknown values are also in the set's count.
    std::vector<std::string> unknownKeys;
    int unknownKeyCount = 0;
};

// Enough to tell a user which keys; a hostile file may hold a million.
constexpr std::size_t kListedUnknownKeys = 20;

ParameterFileRead ReadParameterSetText(std::string_view text);

} // namespace rk50
