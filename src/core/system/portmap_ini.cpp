/*
 * Reads COM-number-to-device pairs from the [PORTMAP] section line by line, and checks a settings
 * file's type and size before it is read. DefaultSettingsFilePath gives the per-user path of that
 * file.
 */
#include "portmap_ini.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace rk50 {

namespace {

std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// A value as the settings store writes it: plain, or in double quotes with backslash escapes.
std::string Unquote(std::string_view v) {
    if (v.size() < 2 || v.front() != '"' || v.back() != '"')
        return std::string(v);
    std::string out;
    v = v.substr(1, v.size() - 2);
    // A backslash is dropped and the next character is taken as it is: "a\"b" in quotes reads a"b.
    // A backslash at the very end is kept.
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size())
            ++i;
        out += v[i];
    }
    return out;
}

} // namespace

std::map<int, std::string> ReadPortMapSection(std::istream& ini) {
    std::map<int, std::string> map;
    bool inSection = false;
    std::string raw;
    while (std::getline(ini, raw)) {
        const std::string_view line = Trim(raw);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // The header match is exact and case-sensitive after trimming. Any other header ends
            // the section, and a later [PORTMAP] opens it again.
            inSection = line == "[PORTMAP]";
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inSection || eq == std::string_view::npos)
            continue;
        const std::string_view key = Trim(line.substr(0, eq));
        if (key.size() != 4 || key.substr(0, 3) != "COM" || key[3] < '1' || key[3] > '8')
            continue;
        std::string value = Unquote(Trim(line.substr(eq + 1)));
        // An empty value is passed over and leaves an earlier mapping in place; a repeated key
        // replaces it, so the last line wins.
        if (!value.empty())
            map[key[3] - '0'] = std::move(value);
    }
    return map;
}

SettingsFileState CheckSettingsFile(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Links are followed: a link to a regular file is as good as the file.
    const fs::file_status status = fs::status(path, ec);
    // Tested before ec, so a file that does not exist counts as Missing whatever ec holds.
    if (status.type() == fs::file_type::not_found)
        return SettingsFileState::Missing;
    if (ec || status.type() != fs::file_type::regular)
        return SettingsFileState::NotRegular;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec)
        return SettingsFileState::NotRegular;
    // A file of exactly kMaxSettingsFileBytes is still usable.
    return size > kMaxSettingsFileBytes ? SettingsFileState::TooLarge : SettingsFileState::Usable;
}

std::string DefaultSettingsFilePath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is passed over, falling back to HOME.
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/OrbelLX_T40.ini";
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0')
        return std::string(home) + "/.config/OrbelLX_T40.ini";
    return {};
}

} // namespace rk50
