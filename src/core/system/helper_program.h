#pragma once
// A program of this system started beside the running one (rk50-cli hands the service report
// to rk50-report): found in the running executable's folder, given bytes on its standard input,
// its output and errors going where ours go.
#include <string>
#include <vector>

namespace rk50 {

// The path of a program installed in the same folder as the running executable ("rk50-report",
// on Windows "rk50-report.exe"); empty when the running executable's folder is not known.
std::string SiblingProgram(const std::string& name);

// Runs the program with the arguments (UTF-8), writes `input` to its standard input, closes it,
// and waits for the program to end. Its exit status (128 + the signal that ended it), or -1
// when it could not be started.
int RunHelperProgram(const std::string& path, const std::vector<std::string>& args,
                     const std::string& input);

} // namespace rk50
