/*
 * Tests the number formatting and parsing helpers that the rest of the program builds on.
 * FormatMeasured rounds to five significant digits and then shows two decimals, switching to
 * exponent form once the rounded value reaches 100000. FormatSignificant takes the digit and
 * decimal counts as arguments. ParseLocaleNumber accepts only the decimal separator it is given,
 * and must read every formatted text back to the same text. ParseDecimalInteger and
 * ParseBoundedInteger accept nothing but an optional sign and digits, and the bounds are
 * inclusive.
 */
#include "text/numfmt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace rk50 {
namespace {

// The formatter writes these as "NaN", "INF" and "-INF", and the parser accepts the words in
// either case.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Worked example: 1234.567 rounds to the five significant digits 1234.6 and is then padded to
// "1234.60". 99999.5 rounds up to 100000, which needs six integer digits, so it is written as
// "1.0000E+05". A negative value that rounds to zero loses its sign.
TEST(FormatMeasured, RoundsToFiveSignificantDigitsAndTwoDecimals) {
    struct Case {
        double value;
        char sep;
        const char* text;
    };
    // 0.125 and 1234.25 are exact in binary, so those cases test a true tie rather than a binary
    // representation error.
    const Case cases[] = {
        {5, '.', "5.00"},
        {5, ',', "5,00"},
        {23.456, '.', "23.46"},
        {23.456, ',', "23,46"},
        {1234.567, '.', "1234.60"},
        {12345.678, '.', "12346.00"},
        {0.004, '.', "0.00"},
        {0.005, '.', "0.01"},
        {-0.004, '.', "0.00"},
        {-0.0, ',', "0,00"},
        {0, '.', "0.00"},
        {-5.5, ',', "-5,50"},
        {99.995, '.', "100.00"},
        {0.125, '.', "0.13"}, // an exact tie rounds away from zero
        {-20.125, '.', "-20.13"},
        {1234.25, '.', "1234.30"}, // the tie at the fifth significant digit as well
        {9999.96, '.', "10000.00"},
        {99999.4, '.', "99999.00"},
        {99999.5, '.', "1.0000E+05"},
        {123456.7, '.', "1.2346E+05"},
        {-123456.7, ',', "-1,2346E+05"},
        {1e30, '.', "1.0000E+30"},
        {1e-30, '.', "0.00"},
        {static_cast<double>(21.3f), '.', "21.30"},
        {kNaN, ',', "NaN"},
        {kInf, ',', "INF"},
        {-kInf, '.', "-INF"},
    };
    // The value is streamed into the failure message so that a failing row names itself.
    for (const Case& c : cases)
        EXPECT_EQ(FormatMeasured(c.value, c.sep), c.text) << c.value;
}

TEST(FormatSignificant, GridFormatHasSixDigitsAndThreeDecimals) {
    EXPECT_EQ(FormatSignificant(21.5, 6, 3, ','), "21,500");
    EXPECT_EQ(FormatSignificant(1234.5678, 6, 3, '.'), "1234.570");
    EXPECT_EQ(FormatSignificant(123456.78, 6, 3, '.'), "123457.000");
    EXPECT_EQ(FormatSignificant(1234567.8, 6, 3, '.'), "1.23457E+06");
    EXPECT_EQ(FormatSignificant(-0.0004, 6, 3, '.'), "0.000");
}

// The texts are compared rather than the doubles, because formatting drops digits. A parsed
// "1.0000E+05" is not 99999.5, but it formats to the same text.
TEST(FormatMeasured, ReadsBackToTheSameTextWithEitherSeparator) {
    const double values[] = {0,       5,          -5.5, 23.456, 1234.567,   12345.678,
                             -0.004,  99999.5,    1e-7, -1e12,  3.40282e38, 0.1f,
                             -273.15, 123456.789, kNaN, kInf,   -kInf};
    for (char sep : {'.', ','}) {
        for (double v : values) {
            const std::string text = FormatMeasured(v, sep);
            const auto parsed = ParseLocaleNumber(text, sep);
            ASSERT_TRUE(parsed.has_value()) << text;
            EXPECT_EQ(FormatMeasured(*parsed, sep), text);
        }
    }
}

// Blanks around the number are ignored, and either side of the separator may be empty. The input
// is refused if it has the other separator, a second separator, an inner blank, a doubled sign, a
// hex prefix or an exponent that overflows a double.
TEST(ParseLocaleNumber, AcceptsPlainDecimalsWithTheGivenSeparatorOnly) {
    struct Case {
        const char* text;
        char sep;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"1,5", ',', 1.5},
        {"1.5", '.', 1.5},
        {"-20,25", ',', -20.25},
        {"+7", '.', 7},
        {"0", ',', 0},
        {",5", ',', 0.5},
        {"5,", ',', 5},
        {"  12,5  ", ',', 12.5},
        {"1,2346E+05", ',', 123460},
        {"1.5e-3", '.', 0.0015},
        {"1.5", ',', std::nullopt},
        {"1,5", '.', std::nullopt},
        {"1,5,0", ',', std::nullopt},
        {"", ',', std::nullopt},
        {"   ", ',', std::nullopt},
        {",", ',', std::nullopt},
        {"-", ',', std::nullopt},
        {"abc", '.', std::nullopt},
        {"1e", '.', std::nullopt},
        {"1 000", '.', std::nullopt},
        {"--1", '.', std::nullopt},
        {"0x10", '.', std::nullopt},
        {"1e999", '.', std::nullopt},
        {"inf", '.', kInf},
        {"-INF", '.', -kInf},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseLocaleNumber(c.text, c.sep), c.value) << '"' << c.text << '"';
    // NaN never compares equal to itself, so it cannot be a row of the table above and is checked
    // with isnan instead.
    const auto nan = ParseLocaleNumber("NaN", ',');
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
}

// Unlike ParseLocaleNumber, this refuses any blank, separator or exponent. The whole long long
// range, including its minimum, is accepted, and one past the maximum is refused.
TEST(ParseDecimalInteger, AcceptsAnOptionalSignAndDigitsOnly) {
    struct Case {
        const char* text;
        std::optional<long long> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"600", 600},
        {"-32768", -32768},
        {"+12", 12},
        {"007", 7},
        {"9223372036854775807", 9223372036854775807LL},
        {"-9223372036854775808", std::numeric_limits<long long>::min()},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"1,5", std::nullopt},
        {"1e3", std::nullopt},
        {"+-1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseDecimalInteger(c.text), c.value) << '"' << c.text << '"';
}

// Both bounds, 1 and 8, are taken. A number too large for long long is refused rather than
// wrapped.
TEST(ParseBoundedInteger, TakesBothBoundsAndNothingBeyondThem) {
    struct Case {
        const char* text;
        std::optional<long long> value;
    };
    const Case cases[] = {
        {"1", 1},
        {"8", 8},
        {"0", std::nullopt},
        {"9", std::nullopt},
        {"+8", 8},
        {"-1", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"8 ", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseBoundedInteger(c.text, 1, 8), c.value) << '"' << c.text << '"';
}

} // namespace
} // namespace rk50
