#include "system/logfile.h"

#include "text/cp1250.h"

#include <filesystem>
#include <fstream>

namespace rk50 {

namespace {

void AppendField(std::string& line, std::string_view field) {
    for (const char c : field)
        line += (c == '\n' || c == '\r') ? ' ' : c;
}

std::filesystem::path PathFromUtf8(const std::string& utf8Path) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8Path.data()), utf8Path.size()));
}

bool WriteBytes(const std::string& utf8Path, const std::string& bytes, std::ios::openmode mode) {
    try {
        if (utf8Path.empty())
            return false;
        std::ofstream out(PathFromUtf8(utf8Path), mode | std::ios::binary);
        if (!out.is_open())
            return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        return !out.fail();
    } catch (...) {
        return false;
    }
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

bool AppendToLogFile(const std::string& utf8Path, std::string_view utf8Text) {
    try {
        if (utf8Path.empty())
            return false;
        const std::filesystem::path path = PathFromUtf8(utf8Path);
        std::error_code ec;
        const bool existed = std::filesystem::exists(path, ec);
        const std::uintmax_t before = existed ? std::filesystem::file_size(path, ec) : 0;
        const bool known = !ec;
        if (WriteBytes(utf8Path, LogFileBytes(utf8Text), std::ios::out | std::ios::app))
            return true;
        // A batch that did not fit (a full disk) must not leave a cut line behind, nor stand
        // twice once the kept batch goes into a file again: put the file back as it was.
        if (known) {
            if (existed)
                std::filesystem::resize_file(path, before, ec);
            else
                std::filesystem::remove(path, ec);
        }
        return false;
    } catch (...) {
        return false;
    }
}

bool ReplaceFileBytes(const std::string& utf8Path, const std::string& bytes) {
    return WriteBytes(utf8Path, bytes, std::ios::out | std::ios::trunc);
}

bool CreateLogFile(const std::string& utf8Path) {
    try {
        std::string header(kLogHeader);
        header += '\n';
        return WriteBytes(utf8Path, LogFileBytes(header), std::ios::out | std::ios::trunc);
    } catch (...) {
        return false;
    }
}

} // namespace rk50
