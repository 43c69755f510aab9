#include "system/user_portmap.h"

#include <windows.h>

#include <array>

namespace rk50 {

namespace {

std::string Trim(std::string s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.back()))
        s.pop_back();
    std::size_t first = 0;
    while (first < s.size() && blank(s[first]))
        ++first;
    return s.substr(first);
}

} // namespace

std::map<int, std::string> ReadUserPortMap(std::string* /*problem*/) {
    std::map<int, std::string> map;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "OrbelLX_T40\\PORTMAP", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return map;
    for (int n = 1; n <= 8; ++n) {
        const std::string name = "COM" + std::to_string(n);
        // A port name is short; a longer value is no port and is passed over.
        std::array<char, 256> value{};
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(value.size() - 1);
        if (RegQueryValueExA(key, name.c_str(), nullptr, &type,
                             reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            continue;
        // The buffer keeps its last zero, so a stored text without one still ends.
        std::string text = Trim(value.data());
        if (!text.empty())
            map[n] = std::move(text);
    }
    RegCloseKey(key);
    return map;
}

} // namespace rk50
