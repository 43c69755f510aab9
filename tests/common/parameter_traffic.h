#pragma once
// Telegrams the PC sent, told in words, so a test compares a whole exchange line by line:
// "status", "ident", "read 24/1", "write 13/2 FBFF" (index after the slash, the value bytes in
// wire order), "read 27/0/3/1" for the indexed services.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace rk50test {

inline std::string DescribeTelegram(const std::vector<std::uint8_t>& t) {
    if (t.size() == 6 && t[0] == 0x10 && t[3] == 0x69)
        return "status";
    if (t.size() < 9 || t[0] != 0x68)
        return "other";
    const std::uint8_t fc = t[6];
    const std::size_t end = t.size() - 2; // before FCS and the end delimiter
    if (fc == 0x6C && t[7] == 0x00)
        return "ident";
    if (fc == 0x6C && t[7] == 0x04)
        return "version";
    if ((fc != 0x6C && fc != 0x63) || t.size() < 13)
        return "other";
    const std::uint8_t type = t[8];
    const bool indexed = type == 0x11 || type == 0x13;
    std::string s =
        (fc == 0x63 ? "write " : "read ") + std::to_string(t[9]) + "/" + std::to_string(t[10]);
    std::size_t next = 11;
    if (indexed) {
        s += "/" + std::to_string(t[11]) + "/" + std::to_string(t[12]);
        next = 13;
    }
    if (fc == 0x63) {
        s += ' ';
        for (std::size_t i = next; i < end; ++i) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", t[i]);
            s += hex;
        }
    }
    return s;
}

inline std::vector<std::string>
DescribeTelegrams(const std::vector<std::vector<std::uint8_t>>& telegrams) {
    std::vector<std::string> out;
    for (const auto& t : telegrams)
        out.push_back(DescribeTelegram(t));
    return out;
}

// Only the variable and index of each access ("read 24/1", "write 13/2"), without values.
inline std::vector<std::string>
DescribeAccesses(const std::vector<std::vector<std::uint8_t>>& telegrams) {
    std::vector<std::string> out;
    for (const auto& t : telegrams) {
        std::string s = DescribeTelegram(t);
        if (s.rfind("write ", 0) == 0)
            s = s.substr(0, s.find(' ', 6));
        out.push_back(s);
    }
    return out;
}

} // namespace rk50test
