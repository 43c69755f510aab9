#pragma once
// The measurement log file: a header line and semicolon-separated data lines, stored in code
// page 1250 with CR LF line ends and no byte-order mark. Lines are built in memory as UTF-8
// with "\n" ends; the conversion happens when they are written.
#include "system/user_file.h"

#include <array>
#include <string>
#include <string_view>

namespace rk50 {

// The first line of a new log file (without its line end).
inline constexpr std::string_view kLogHeader = "Okruh 1; Okruh 2; Okruh 3; Okruh 4; Čas; Datum";

// One data line ending with "\n": v1 "; " v2 "; " v3 "; " v4 "; " time ";   " date.
// A CR or LF inside a field becomes a blank, so a field can never split the line.
std::string FormatLogLine(const std::array<std::string, 4>& values, std::string_view time,
                          std::string_view date);

// Appends UTF-8 text to the file (created when missing): code page 1250, every "\n" written as
// CR LF. False when the file cannot be opened or written, or is no regular file (a named pipe
// never holds the program up); the text then goes in whole or not at all: a file that took
// only part of it is cut back to its length before. Never throws. `fault`, when given, says why
// not (a full disk is told apart from a file that cannot be opened).
bool AppendToLogFile(const std::string& utf8Path, std::string_view utf8Text,
                     UserFileFault* fault = nullptr);

// Creates the file (replacing an existing one through a temporary file, as ReplaceUserFile)
// holding only the header line and its CR LF. False when it cannot be created or written;
// `fault`, when given, says why.
bool CreateLogFile(const std::string& utf8Path, UserFileFault* fault = nullptr);

// The bytes that AppendToLogFile writes for a text.
std::string LogFileBytes(std::string_view utf8Text);

// Creates the file holding exactly `bytes`, through a temporary file renamed over the old one
// (ReplaceUserFile), so a full disk leaves the old file whole. False when it cannot be created
// or written; `fault`, when given, says why. Never throws.
bool ReplaceFileBytes(const std::string& utf8Path, const std::string& bytes,
                      UserFileFault* fault = nullptr);

} // namespace rk50
