#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace rk50 {

// A value rounded to `significant` digits (and to `decimals` places, whichever gives fewer
// digits), written with exactly `decimals` places and `decimalSeparator`; a value with more
// integer digits than `significant` is written in exponent notation. Non-finite values are
// written as "NaN", "INF" and "-INF" and parse back as such.
std::string FormatSignificant(double value, int significant, int decimals, char decimalSeparator);

// Measured values and setpoints of the main window: 5 significant digits, 2 decimals.
inline std::string FormatMeasured(double value, char decimalSeparator) {
    return FormatSignificant(value, 5, 2, decimalSeparator);
}

// Parses what FormatSignificant writes (and plain decimal numbers) with the given separator.
std::optional<double> ParseLocaleNumber(std::string_view text, char decimalSeparator);

// A decimal integer as the dialogs accept it: optional sign, digits only, no blanks.
std::optional<long long> ParseDecimalInteger(std::string_view text);

// The same within lo..hi: the programs' options and files read their bounded numbers this way.
std::optional<long long> ParseBoundedInteger(std::string_view text, long long lo, long long hi);

} // namespace rk50
