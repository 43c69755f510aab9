/*
 * Turns the editor's float fields into text and checks typed floats and integers against what a
 * field can hold. Both integer parsers run the same bounds check, taking their limits from the
 * field's width or from its table row.
 */
#include "regulator/field_text.h"

#include "text/numfmt.h"

#include <cmath>
#include <cstdio>

namespace rk50 {

std::string FormatFieldFloat(float value, char decimalSeparator) {
    const double v = value; // widened without rounding
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v > 0 ? "INF" : "-INF";
    char buf[64];
    // %.15G gives at most 15 significant digits and an uppercase E, and picks exponent form for
    // very large or very small magnitudes; a stored 0.1 comes out as 0.100000001490116.
    std::snprintf(buf, sizeof buf, "%.15G", v);
    std::string text(buf);
    // Trailing zeros of the mantissa go, as in the general number format.
    const std::size_t e = text.find('E');
    std::string mantissa = text.substr(0, e);
    std::string exponent = e == std::string::npos ? std::string() : text.substr(e);
    // Zeros are stripped only after a point, so a whole number such as 20 keeps its zero.
    if (mantissa.find('.') != std::string::npos) {
        while (!mantissa.empty() && mantissa.back() == '0')
            mantissa.pop_back();
        if (!mantissa.empty() && mantissa.back() == '.')
            mantissa.pop_back();
    }
    if (!exponent.empty()) {
        // "E+07" -> "E7", "E-05" -> "E-5".
        std::string digits = exponent.substr(2);
        // At least one digit is kept, so E+00 becomes E0 rather than a bare E.
        while (digits.size() > 1 && digits.front() == '0')
            digits.erase(digits.begin());
        exponent = std::string("E") + (exponent[1] == '-' ? "-" : "") + digits;
    }
    text = mantissa + exponent;
    // The separator is swapped only after the searches above, which look for a point.
    for (char& c : text)
        if (c == '.')
            c = decimalSeparator;
    return text;
}

std::optional<float> ParseFieldFloat(std::string_view text, char decimalSeparator) {
    const auto value = ParseLocaleNumber(text, decimalSeparator);
    // From half a step above the largest single-precision value on, rounding gives an
    // infinity.
    constexpr double kRoundsToInfinity = 0x1.ffffffp127;
    // A value at or beyond that bound would turn into an infinity in the cast, so it is refused,
    // as are failed parses and non-finite text.
    if (!value || !std::isfinite(*value) || std::fabs(*value) >= kRoundsToInfinity)
        return std::nullopt;
    return static_cast<float>(*value);
}

IntegerRange FieldIntegerRange(ParamWidth width) {
    // Each width accepts both its signed and its unsigned reading, so a byte takes -128..255 and a
    // word takes -32768..65535.
    return width == ParamWidth::Word ? IntegerRange{-32768, 65535} : IntegerRange{-128, 255};
}

IntegerRange FieldIntegerRange(const ParameterInfo& info) {
    // This row takes only 0..kHighestStationAddress; every other field gets its width's range.
    if (info.variable == 24 && info.index == 3)
        return {0, kHighestStationAddress};
    return FieldIntegerRange(info.width);
}

namespace {
std::optional<long long> InRange(std::optional<long long> value, IntegerRange range) {
    // The bounds are inclusive, and a failed parse stays empty.
    if (!value || *value < range.low || *value > range.high)
        return std::nullopt;
    return value;
}
} // namespace

std::optional<long long> ParseFieldInteger(std::string_view text, ParamWidth width) {
    return InRange(ParseDecimalInteger(text), FieldIntegerRange(width));
}

std::optional<long long> ParseFieldInteger(std::string_view text, const ParameterInfo& info) {
    return InRange(ParseDecimalInteger(text), FieldIntegerRange(info));
}

} // namespace rk50
