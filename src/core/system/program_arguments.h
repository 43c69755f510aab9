#pragma once
// The command line's arguments as UTF-8, the encoding every text of the program is kept in.
#include <string>
#include <vector>

namespace rk50 {

// The arguments after the program's name. On Windows they are read again from the wide command
// line: `argv` there is in the ANSI code page, which cannot carry every file name and would
// be taken for UTF-8. Elsewhere `argv` as it is.
std::vector<std::string> ProgramArguments(int argc, char** argv);

} // namespace rk50
