/*
 * Converts between UTF-8 and code page 1250 through the table of the 128 high bytes. Decoding maps
 * each byte straight through the table. Encoding first decodes UTF-8 strictly, one sequence at a
 * time. Each malformed byte and each character the table lacks becomes '?'. Device text has its
 * control bytes masked before it is converted.
 */
#include "cp1250.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace rk50 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Bytes 0x80..0xFF of code page 1250; U+FFFD marks the five unassigned bytes.
constexpr std::array<char16_t, 128> kHigh = {
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0xFFFD, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179, // 0x88
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0xFFFD, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, // 0x98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, // 0xA0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, // 0xA8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, // 0xB0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, // 0xB8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, // 0xC0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, // 0xC8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, // 0xD0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, // 0xD8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, // 0xE0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, // 0xE8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, // 0xF0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9, // 0xF8
};

char EncodeChar(char32_t c) {
    if (c < 0x80)
        return static_cast<char>(c);
    // U+FFFD is kept out of the search, so it cannot map back to an unassigned byte such as 0x81.
    if (c != kReplacement) {
        // A linear search over the table: U+0160 is found at index 10 and gives byte 0x8A.
        for (std::size_t i = 0; i < kHigh.size(); ++i)
            if (kHigh[i] == c)
                return static_cast<char>(0x80 + i);
    }
    return '?';
}

// Three bytes are enough, because callers pass ASCII or table entries, all below U+10000. U+0160
// gives C5 A0.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one well-formed UTF-8 sequence at `i`; returns its length, or 0 when the byte at
// `i` does not start one (bad lead byte, missing continuation, overlong form, surrogate,
// beyond U+10FFFF).
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& c) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t b0 = byte(i);
    std::size_t len = 0;
    char32_t min = 0;
    // 0xC0 and 0xC1 are left out because they only start overlong two-byte forms, and 0xF5 and
    // above only code points past U+10FFFF.
    if (b0 < 0x80) {
        c = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        c = b0 & 0x1Fu;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        c = b0 & 0x0Fu;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        c = b0 & 0x07u;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed.
    if (i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const std::uint8_t b = byte(i + k);
        if ((b & 0xC0u) != 0x80u)
            return 0;
        c = (c << 6) | (b & 0x3Fu);
    }
    // `min` rejects overlong forms: E0 80 80 decodes to 0, below 0x800, and is refused.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

std::string Utf8ToCp1250(std::string_view utf8) {
    std::string out;
    // One output byte per input sequence, each of at least one byte, so the output is never longer
    // than the input.
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t c = 0;
        const std::size_t len = DecodeUtf8(utf8, i, c);
        // A bad byte becomes one '?', and decoding resumes at the very next byte.
        if (len == 0) {
            out += '?';
            ++i;
            continue;
        }
        out += EncodeChar(c);
        i += len;
    }
    return out;
}

std::string Cp1250ToUtf8(std::string_view cp1250) {
    std::string out;
    out.reserve(cp1250.size() * 2);
    for (char ch : cp1250) {
        const auto b = static_cast<std::uint8_t>(ch);
        // Unassigned bytes map to U+FFFD, written as EF BF BD.
        AppendUtf8(out, b < 0x80 ? char32_t{b} : char32_t{kHigh[b - 0x80u]});
    }
    return out;
}

std::string DeviceTextToUtf8(const char* cp1250, std::size_t capacity) {
    // strnlen stops at the first zero or at `capacity`, so a field without a zero is read only
    // that far.
    std::string raw(cp1250, strnlen(cp1250, capacity));
    for (char& c : raw) {
        const auto u = static_cast<unsigned char>(c);
        // C0 controls and DEL are masked before conversion, while high bytes go through the table.
        if (u < 0x20 || u == 0x7F)
            c = '?';
    }
    return Cp1250ToUtf8(raw);
}

} // namespace rk50
