/*
 * Writes a ParameterSet as the line-based text file and reads such a file back into a new set.
 * Writing walks set.values() and emits the magic line, five header lines, one line per value under
 * circuit headings, and a closing count. Reading first checks the UTF-8, then requires the magic
 * line first and sorts the other lines into header keys and three-word value keys. Value keys are
 * looked up in an index of every catalogue key, decoded by the value's width, stored into the
 * image and marked present. Any malformed, duplicate or out-of-range line stops the read with an
 * error kind and line number. Unknown keys are counted, and the first few are listed.
 */
#include "regulator/parameter_set_file.h"

#include "buslink/services.h"
#include "regulator/field_text.h"
#include "text/numfmt.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace rk50 {

using namespace set_catalogue;

namespace {

// The reader refuses any first line that does not name this magic and this exact version.
constexpr std::string_view kMagic = "rk50-parameter-set";
constexpr int kFormatVersion = 1;

std::string Hex32(std::uint32_t bits) {
    char buf[16];
    // Always eight upper-case hex digits, so ParseHex32 can demand exactly ten characters: 1.0f
    // gives "0x3F800000".
    std::snprintf(buf, sizeof buf, "0x%08X", bits);
    return buf;
}

} // namespace

std::string WriteParameterSetText(const ParameterSet& set) {
    const ParameterSetHeader& h = set.header;
    std::string s;
    s += std::string(kMagic) + " = " + std::to_string(kFormatVersion) + "\n";
    s += "# RK-50: parametry regulátoru. Řádek: okruh (c1..c4, all = celý regulátor), "
         "mnemonika, pole = hodnota; u čísel s plovoucí čárkou i jejich bity.\n";
    s += "program = " + h.program + "\n";
    s += "date = " + h.date + "\n";
    s += "firmware = " + h.firmware + "\n";
    s += "variant = " + std::to_string(h.variant) + "\n";
    s += "station = " + std::to_string(h.station) + "\n";
    // Counts the value lines so that the closing "end" line matches the reader's own count.
    int count = 0;
    int lastCircuit = -1;
    for (const SetValue& v : set.values()) {
        // A heading is written whenever shownCircuit changes from the previous line: "Celý
        // regulátor" for regulator-wide values, "Okruh N" otherwise.
        if (v.shownCircuit() != lastCircuit) {
            lastCircuit = v.shownCircuit();
            s += lastCircuit == 0 ? "\n# Celý regulátor\n"
                                  : "\n# Okruh " + std::to_string(lastCircuit) + "\n";
        }
        s += v.key() + " = " + NumberText(v, set.image);
        // A float line carries both its text and its bits, and the reader refuses them if they
        // disagree.
        if (v.width() == ParamWidth::Float)
            s += " " + Hex32(v.bits(set.image));
        // The caption and item follow a '#', which the reader cuts off before parsing.
        s += "  # " + v.caption();
        if (const auto item = ItemText(v, set.image))
            s += ": " + std::string(*item);
        s += "\n";
        ++count;
    }
    s += "\nend = " + std::to_string(count) + "\n";
    return s;
}

std::string ParameterFileBytes(const ParameterSet& set) {
    const std::string text = WriteParameterSetText(set);
#ifdef _WIN32
    // Turns each '\n' into CRLF; the reader's Trim strips the '\r' again. The reserve allows one
    // extra byte per 16.
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    return bytes;
#else
    return text;
#endif
}

namespace {

// The line of the first byte that is not UTF-8, or 0.
int FirstNonUtf8Line(std::string_view text) {
    // Lines count from 1 and step at each '\n'; 0 is returned only when every byte checks out.
    int line = 1;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n')
            ++line;
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80)
            n = 0;
        else if ((c & 0xE0) == 0xC0)
            n = 1, cp = c & 0x1Fu;
        else if ((c & 0xF0) == 0xE0)
            n = 2, cp = c & 0x0Fu;
        else if ((c & 0xF8) == 0xF0)
            n = 3, cp = c & 0x07u;
        else
            return line;
        // A lead byte whose continuation bytes would run past the end is refused.
        if (i + n >= text.size())
            return line;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80)
                return line;
            cp = (cp << 6) | (d & 0x3Fu);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return line;
        i += n + 1;
    }
    return 0;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // Also strips a trailing '\r', so CRLF files read like LF files.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> Words(std::string_view s) {
    std::vector<std::string_view> w;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t')
            ++j;
        if (j > i)
            w.push_back(s.substr(i, j - i));
        i = j;
    }
    return w;
}

std::optional<std::uint32_t> ParseHex32(std::string_view s) {
    // Accepts only "0x" or "0X" followed by exactly eight hex digits.
    if (s.size() != 10 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X'))
        return std::nullopt;
    std::uint32_t v = 0;
    const auto [ptr, ec] = std::from_chars(s.data() + 2, s.data() + s.size(), v, 16);
    if (ec != std::errc() || ptr != s.data() + s.size())
        return std::nullopt;
    return v;
}

std::optional<float> ParseFloatText(std::string_view s) {
    float f = 0;
    // from_chars is locale-independent, and the whole word must be consumed, so "0.1x" is refused.
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), f);
    if (ec != std::errc() || ptr != s.data() + s.size() || s.empty())
        return std::nullopt;
    return f;
}

// A value of the file for `v`: a number, and for a float optionally its bits, which must
// agree with it. The bits are what travels.
std::optional<std::uint32_t> ParseValueText(const SetValue& v, std::string_view text) {
    const std::vector<std::string_view> w = Words(text);
    if (v.width() == ParamWidth::Float) {
        // A float has one or two words. Without bits, its text decides. With bits, the bits are
        // kept after checking they encode that number; any NaN text accepts any NaN bits.
        if (w.empty() || w.size() > 2)
            return std::nullopt;
        const auto f = ParseFloatText(w[0]);
        if (!f)
            return std::nullopt;
        if (w.size() == 1)
            return BitsFromFloat(*f);
        const auto bits = ParseHex32(w[1]);
        if (!bits)
            return std::nullopt;
        const float g = FloatFromBits(*bits);
        const bool agree = std::isnan(*f) ? std::isnan(g) : BitsFromFloat(*f) == *bits;
        return agree ? bits : std::nullopt;
    }
    if (w.size() != 1)
        return std::nullopt;
    // Program selectors are plain bytes, 0..255.
    if (v.kind != SetValue::Kind::Parameter && v.width() == ParamWidth::Byte) {
        const auto n = ParseDecimalInteger(w[0]);
        if (!n || *n < 0 || *n > 255)
            return std::nullopt;
        return static_cast<std::uint32_t>(*n);
    }
    const auto n = ParseFieldInteger(w[0], v.width());
    // The table's bytes are signed, and the file writes them so: 200 would go in as -56 and
    // come back so.
    if (!n || (v.width() == ParamWidth::Byte && *n > 127))
        return std::nullopt;
    return static_cast<std::uint32_t>(*n) & (v.width() == ParamWidth::Byte ? 0xFFu : 0xFFFFu);
}

const std::map<std::string, SetValue, std::less<>>& KeyIndex() {
    // Built once from every catalogue key. The transparent comparator lets a string_view be found
    // without a copy. emplace keeps the first value if two values share a key.
    static const auto index = [] {
        std::map<std::string, SetValue, std::less<>> m;
        for (const SetValue& v : AllValues())
            m.emplace(v.key(), v);
        return m;
    }();
    return index;
}

} // namespace

ParameterFileRead ReadParameterSetText(std::string_view text) {
    ParameterFileRead result;
    auto fail = [&](ParameterFileError::Kind kind, int line, std::string detail) {
        result.error = ParameterFileError{kind, line, std::move(detail)};
        return result;
    };
    using K = ParameterFileError::Kind;

    // A leading UTF-8 byte-order mark is skipped before the encoding check.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    if (const int bad = FirstNonUtf8Line(text))
        return fail(K::Encoding, bad, {});

    ParameterSet set;
    std::set<std::string, std::less<>> seenHeaders;
    std::set<std::string, std::less<>> seenKeys;
    int values = 0;
    std::optional<int> endLine;
    int lineNo = 0;
    auto unknown = [&](const std::string& name) {
        if (result.unknownKeys.size() < kListedUnknownKeys)
            result.unknownKeys.push_back("line " + std::to_string(lineNo) + ": " + name);
        ++result.unknownKeyCount;
    };
    bool magicSeen = false;
    std::size_t pos = 0;
    // Using <= reads a last line that has no newline. A final newline yields one empty line, which
    // is skipped as empty.
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos)
            nl = text.size();
        const std::string_view raw = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++lineNo;
        const std::size_t hash = raw.find('#');
        // Everything from the first '#' on is comment.
        const std::string_view content = Trim(raw.substr(0, hash));
        // The first line says what the file is; everything before it would be foreign.
        if (!magicSeen) {
            const std::vector<std::string_view> w = Words(content);
            if (w.size() != 3 || w[0] != kMagic || w[1] != "=")
                return fail(K::Foreign, lineNo, std::string(Trim(raw).substr(0, 40)));
            if (w[2] != std::to_string(kFormatVersion))
                return fail(K::Version, lineNo, std::string(w[2]));
            magicSeen = true;
            continue;
        }
        if (content.empty())
            continue;
        // Anything but blanks and comments after the "end" line is a syntax error.
        if (endLine)
            return fail(K::Syntax, lineNo, std::string(content));
        const std::size_t eq = content.find('=');
        if (eq == std::string_view::npos)
            return fail(K::Syntax, lineNo, std::string(content));
        const std::vector<std::string_view> key = Words(content.substr(0, eq));
        const std::string_view value = Trim(content.substr(eq + 1));
        if (key.size() == 1) {
            const std::string name(key[0]);
            if (!seenHeaders.insert(name).second)
                return fail(K::Duplicate, lineNo, name);
            // Single-word keys are header lines, and each may appear once.
            ParameterSetHeader& h = set.header;
            // Free texts keep what follows the '=' whole, a '#' included. The '=' is the one
            // the key ended at: the line's first, as no key holds one.
            const std::string_view whole = Trim(raw.substr(raw.find('=') + 1));
            if (name == "program") {
                h.program = std::string(whole);
            } else if (name == "date") {
                h.date = std::string(whole);
            } else if (name == "firmware") {
                h.firmware = std::string(whole);
            } else if (name == "variant" || name == "station" || name == "end") {
                const auto n = ParseDecimalInteger(value);
                // Ranges: variant 0..3, station 0..127, end 0..1000000. End must equal the value
                // lines counted so far, unknown ones included.
                const long long hi = name == "variant" ? 3 : name == "station" ? 127 : 1'000'000;
                if (!n || *n < 0 || *n > hi)
                    return fail(K::Header, lineNo, name + " = " + std::string(value));
                if (name == "variant")
                    h.variant = static_cast<int>(*n);
                else if (name == "station")
                    h.station = static_cast<int>(*n);
                else if (*n != values)
                    return fail(K::Truncated, lineNo, std::to_string(values));
                else
                    endLine = lineNo;
            } else {
                // An unknown header is listed but does not fail the read.
                unknown(name);
            }
            continue;
        }
        if (key.size() != 3)
            return fail(K::Syntax, lineNo, std::string(content));
        // Counted before the lookup, so unknown value lines also count toward "end".
        ++values;
        const std::string name =
            std::string(key[0]) + " " + std::string(key[1]) + " " + std::string(key[2]);
        if (!seenKeys.insert(name).second)
            return fail(K::Duplicate, lineNo, name);
        const auto found = KeyIndex().find(name);
        if (found == KeyIndex().end()) {
            // An unknown value line is skipped but counted in the set, which records it in
            // unknownValues.
            unknown(name);
            ++set.unknownValues;
            continue;
        }
        const SetValue& v = found->second;
        const auto bits = ParseValueText(v, value);
        if (!bits)
            return fail(K::Value, lineNo, name + " = " + std::string(value));
        // The bits are stored first and the value is then marked present, so values() includes it.
        v.setBits(set.image, *bits);
        set.mark(v);
    }
    if (!magicSeen)
        return fail(K::Foreign, 1, {});
    for (const char* name : {"program", "date", "firmware", "variant", "station"})
        if (!seenHeaders.contains(name))
            return fail(K::Header, 0, name);
    if (!endLine)
        return fail(K::Truncated, 0, std::to_string(values));
    // A file of a newer program only would compare equal and load as done, having done nothing.
    if (values == set.unknownValues)
        return fail(K::NoValues, 0, std::to_string(values));
    result.set = std::move(set);
    return result;
}

} // namespace rk50
