/*
 * Builds measurement log lines in UTF-8 and writes them to disk as code page 1250 with CR LF ends.
 * FormatLogLine joins the fields, and LogFileBytes makes the bytes. The writers hand those bytes
 * to the user-file layer and turn any exception into a CannotWrite fault.
 */
#include "system/logfile.h"

#include "system/user_file.h"
#include "text/cp1250.h"

namespace rk50 {

namespace {

// Copies the field with each CR and LF turned into a blank, so a field can never start a new log
// line.
void AppendField(std::string& line, std::string_view field) {
    for (const char c : field)
        line += (c == '\n' || c == '\r') ? ' ' : c;
}

} // namespace

std::string FormatLogLine(const std::array<std::string, 4>& values, std::string_view time,
                          std::string_view date) {
    std::string line;
    for (const std::string& v : values) {
        AppendField(line, v);
        line += "; ";
    }
    AppendField(line, time);
    // The time and date are parted by a semicolon and three blanks: values 1..4, time "12:00" and
    // date "d" give "1; 2; 3; 4; 12:00;   d\n".
    line += ";   ";
    AppendField(line, date);
    line += '\n';
    return line;
}

std::string LogFileBytes(std::string_view utf8Text) {
    const std::string cp = Utf8ToCp1250(utf8Text);
    std::string bytes;
    bytes.reserve(cp.size() + cp.size() / 16 + 2);
    for (const char c : cp) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    return bytes;
}

bool AppendToLogFile(const std::string& utf8Path, std::string_view utf8Text, UserFileFault* fault) {
    // Starts as CannotWrite, so an exception from the conversion or the write still reports a
    // fault.
    UserFileFault got = UserFileFault::CannotWrite;
    try {
        got = AppendUserFile(utf8Path, LogFileBytes(utf8Text));
    } catch (...) {
    }
    if (fault)
        *fault = got;
    return got == UserFileFault::None;
}

bool ReplaceFileBytes(const std::string& utf8Path, const std::string& bytes, UserFileFault* fault) {
    UserFileFault got = UserFileFault::CannotWrite;
    try {
        got = ReplaceUserFile(utf8Path, bytes);
    } catch (...) {
    }
    if (fault)
        *fault = got;
    return got == UserFileFault::None;
}

bool CreateLogFile(const std::string& utf8Path, UserFileFault* fault) {
    std::string header(kLogHeader);
    header += '\n';
    return ReplaceFileBytes(utf8Path, LogFileBytes(header), fault);
}

} // namespace rk50
