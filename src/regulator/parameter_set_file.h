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
    };
    Kind kind = Kind::Syntax;
    int line = 0;       // 1-based; 0 when the fault is the file as a whole
    std::string detail; // the key or the value concerned (UTF-8)
};

struct ParameterFileRead {
    std::optional<ParameterSet> set;         // only when the whole file was read
    std::optional<ParameterFileError> error; // why not
    std::vector<std::string> unknownKeys;    // "line 12: c1 XXXX new.field", not fatal
};

ParameterFileRead ReadParameterSetText(std::string_view text);

} // namespace rk50
