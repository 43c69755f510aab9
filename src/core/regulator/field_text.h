#pragma once
// The texts of the parameter editor's fields: how a value is shown and which typed texts a
// field takes. Shared by the editor's checks and anything else that reads such texts.
#include "regulator/parameter_table.h"

#include <optional>
#include <string>
#include <string_view>

namespace rk50 {

// The highest station address a regulator can be given (no station answers above it).
constexpr int kHighestStationAddress = 127;

// A float widened exactly and written with up to 15 significant digits: 20 as "20", 1.5 as
// "1,5" with a comma, a stored 0.1 as "0,100000001490116"; exponent form for very large or
// small values; "NaN", "INF", "-INF" for the non-finite.
std::string FormatFieldFloat(float value, char decimalSeparator);

// A number the float fields take: the locale's decimal form, finite in single precision
// (1e39, "nan" and "inf" are refused). The result is rounded to single precision.
std::optional<float> ParseFieldFloat(std::string_view text, char decimalSeparator);

// An optionally signed whole number that the field can hold: -128 .. 255 for a byte,
// -32768 .. 65535 for a word, and 0 .. kHighestStationAddress for the station address.
std::optional<long long> ParseFieldInteger(std::string_view text, const ParameterInfo& info);
std::optional<long long> ParseFieldInteger(std::string_view text, ParamWidth width);

// The whole numbers a field takes, for the message that refuses another.
struct IntegerRange {
    long long low;
    long long high;
};
IntegerRange FieldIntegerRange(ParamWidth width);
IntegerRange FieldIntegerRange(const ParameterInfo& info);

} // namespace rk50
