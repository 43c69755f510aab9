/*
 * Makes outside text printable: it walks the text one UTF-8 character at a time, writes control
 * characters and invalid bytes as escapes, and cuts the text after a set number of characters.
 * Each escape counts as one character, as does each valid sequence. When the text runs past the
 * limit, its full length in bytes is appended.
 */
#include "text/echo_text.h"

#include <cstdio>

namespace rk50 {

namespace {

// The length of the UTF-8 sequence at `i`, or 0 when the bytes there are not one.
std::size_t SequenceLength(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4;
    else
        return 0;
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 0;
    // These four lead bytes are the only ones whose second byte has a narrower range: ED A0 would
    // start the surrogate U+D800 and is refused.
    const auto d = static_cast<unsigned char>(s[i + 1]);
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) || (c == 0xF0 && d < 0x90) ||
        (c == 0xF4 && d > 0x8F))
        return 0;
    return n;
}

void AppendHex(std::string& out, const char* format, unsigned value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, format, value);
    out += buf;
}

} // namespace

std::string EchoText(std::string_view text, std::size_t maxCharacters) {
    std::string out;
    std::size_t shown = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        // The marker is added only when text remains once the limit is reached, so text of exactly
        // the limit is not marked.
        if (shown == maxCharacters) {
            out += "… (" + std::to_string(text.size()) + " bajtů)";
            break;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = SequenceLength(text, i);
        // An invalid or control byte is escaped alone, and the walk resumes at the next byte.
        if (n == 0 || c < 0x20 || c == 0x7F) {
            AppendHex(out, "\\x%02X", c);
            i += 1;
        } else if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            AppendHex(out, "\\u%04X", static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
        ++shown;
    }
    return out;
}

} // namespace rk50
