/*
 * Formats doubles from their exact decimal expansion, so that rounding half away from zero sees
 * true ties. Significant digits and decimal places are applied by one rounding step. It also
 * parses locale numbers and plain decimal integers. Parsing first rebuilds the text in the form
 * std::from_chars reads, with the sign held aside.
 */
#include "numfmt.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace rk50 {

namespace {

// A non-negative decimal number 0.d1d2d3... x 10^exp; no digits means zero.
struct Decimal {
    // Digits without leading or trailing zeros: 12.5 is "125" with exp 2, and 0.05 is "5" with exp
    // -1.
    std::string digits;
    int exp = 0;
};

// The exact decimal expansion of |value|, so that ties are seen as ties.
Decimal ExactDecimal(double value) {
    value = std::fabs(value);
    Decimal d;
    if (value == 0)
        return d;
    int e2 = 0;
    // frexp gives value = m·2^e2 with m in [0.5, 1).
    std::frexp(value, &e2);
    // A double's lowest bit is 2^(e2-53): that many decimals make the expansion exact. Only
    // subnormal values need more, and they round to zero anyway.
    const int precision = std::clamp(53 - e2, 0, 1100);
    char buf[1500];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    const std::size_t point = text.find('.');
    const std::size_t intLen = point == std::string_view::npos ? text.size() : point;
    for (char c : text)
        if (c != '.')
            d.digits += c;
    // For 0.05 the digits begin "005", the integer length is 1, and two leading zeros make exp 1 -
    // 2 = -1.
    d.exp = static_cast<int>(intLen);
    const std::size_t first = d.digits.find_first_not_of('0');
    if (first == std::string::npos)
        return Decimal{};
    d.digits.erase(0, first);
    d.exp -= static_cast<int>(first);
    const std::size_t last = d.digits.find_last_not_of('0');
    d.digits.erase(last + 1);
    return d;
}

// Keeps `keep` leading digits, rounding half away from zero.
Decimal RoundDigits(Decimal d, int keep) {
    if (keep < 0)
        return Decimal{};
    if (static_cast<std::size_t>(keep) >= d.digits.size())
        return d;
    const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
    d.digits.resize(static_cast<std::size_t>(keep));
    if (up) {
        std::size_t i = d.digits.size();
        // The carry runs left through nines: "995" kept to 2 becomes "00", then "100" with exp +
        // 1, then "1" once trailing zeros are trimmed.
        while (i > 0 && d.digits[i - 1] == '9')
            d.digits[--i] = '0';
        if (i == 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exp;
        } else {
            ++d.digits[i - 1];
        }
    }
    const std::size_t last = d.digits.find_last_not_of('0');
    if (last == std::string::npos)
        return Decimal{};
    d.digits.erase(last + 1);
    return d;
}

char DigitAt(const Decimal& d, int position) {
    // Positions outside the digits read as '0', which pads integer places and decimals.
    return position >= 0 && static_cast<std::size_t>(position) < d.digits.size()
               ? d.digits[static_cast<std::size_t>(position)]
               : '0';
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // OR-ing 0x20 folds ASCII letter case; it is only used against the words NaN and
               // INF.
               return (x | 0x20) == (y | 0x20);
           });
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::string FormatSignificant(double value, int significant, int decimals, char decimalSeparator) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    significant = std::clamp(significant, 1, 17);
    decimals = std::clamp(decimals, 0, 20);

    const Decimal exact = ExactDecimal(value);
    const Decimal sig = RoundDigits(exact, significant);
    // A zero result is never shown with a minus sign.
    const std::string sign = std::signbit(value) && !sig.digits.empty() ? "-" : "";

    // 123456 to 5 digits rounds to "12346" with exp 6 > 5, giving "1.2346E+05".
    if (!sig.digits.empty() && sig.exp > significant) {
        // More integer digits than significant ones: exponent notation.
        std::string out = sign + DigitAt(sig, 0);
        if (significant > 1) {
            out += decimalSeparator;
            for (int i = 1; i < significant; ++i)
                out += DigitAt(sig, i);
        }
        const int e10 = sig.exp - 1;
        const std::string digits = std::to_string(e10 < 0 ? -e10 : e10);
        out += e10 < 0 ? "E-" : "E+";
        // The exponent always has at least two digits.
        if (digits.size() < 2)
            out += '0';
        return out + digits;
    }

    // Round where the significant digits or the decimals end, whichever keeps fewer digits;
    // the places beyond are written as zeros.
    const int places = std::min(significant - exact.exp, decimals);
    const Decimal rounded = RoundDigits(exact, exact.exp + places);
    // The sign goes when rounding leaves zero: -0.001 with 2 decimals gives "0.00".
    std::string out = rounded.digits.empty() ? "" : sign;
    if (rounded.digits.empty() || rounded.exp <= 0) {
        out += '0';
    } else {
        for (int i = 0; i < rounded.exp; ++i)
            out += DigitAt(rounded, i);
    }
    if (decimals > 0) {
        out += decimalSeparator;
        for (int i = 0; i < decimals; ++i)
            out += rounded.digits.empty() ? '0' : DigitAt(rounded, rounded.exp + i);
    }
    return out;
}

std::optional<double> ParseLocaleNumber(std::string_view text, char decimalSeparator) {
    text = Trim(text);
    if (EqualsNoCase(text, "NaN"))
        return std::numeric_limits<double>::quiet_NaN();
    if (EqualsNoCase(text, "INF") || EqualsNoCase(text, "+INF"))
        return std::numeric_limits<double>::infinity();
    if (EqualsNoCase(text, "-INF"))
        return -std::numeric_limits<double>::infinity();

    // [sign] digits [separator digits] [E [sign] digits], at least one mantissa digit.
    std::string plain;
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::size_t mantissaDigits = 0;
    while (i < text.size() && IsDigit(text[i])) {
        plain += text[i++];
        ++mantissaDigits;
    }
    if (i < text.size() && text[i] == decimalSeparator) {
        plain += '.';
        ++i;
        while (i < text.size() && IsDigit(text[i])) {
            plain += text[i++];
            ++mantissaDigits;
        }
    }
    // "5," and ",5" are accepted, while a lone separator is not.
    if (mantissaDigits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        plain += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            if (text[i] == '-')
                plain += '-';
            ++i;
        }
        std::size_t expDigits = 0;
        while (i < text.size() && IsDigit(text[i])) {
            plain += text[i++];
            ++expDigits;
        }
        if (expDigits == 0)
            return std::nullopt;
    }
    // Anything left over, such as a second separator or a unit, rejects the whole text.
    if (i != text.size())
        return std::nullopt;

    double value = 0;
    const auto r = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    // A value out of range such as "1E400" makes from_chars report an error, so nullopt.
    if (r.ec != std::errc{} || r.ptr != plain.data() + plain.size())
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<long long> ParseDecimalInteger(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    // An empty text or a lone sign is rejected.
    if (i == text.size())
        return std::nullopt;
    for (std::size_t k = i; k < text.size(); ++k)
        if (!IsDigit(text[k]))
            return std::nullopt;
    // Parse with the sign so that the most negative value fits.
    std::string digits = (negative ? "-" : "") + std::string(text.substr(i));
    long long value = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // An overflow such as 9223372036854775808 fails here.
    if (r.ec != std::errc{} || r.ptr != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::optional<long long> ParseBoundedInteger(std::string_view text, long long lo, long long hi) {
    const std::optional<long long> v = ParseDecimalInteger(text);
    // Both bounds are inclusive.
    if (!v || *v < lo || *v > hi)
        return std::nullopt;
    return v;
}

} // namespace rk50
