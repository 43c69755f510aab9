// Any text to the parameter-file reader: it never throws, and a file it takes writes out as a
// text that reads back to the same set, value for value and byte for byte.
#include "regulator/parameter_set_file.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const rk50::ParameterFileRead first = rk50::ReadParameterSetText(text);
    if (first.set.has_value() == first.error.has_value())
        __builtin_trap();
    if (first.unknownKeys.size() > rk50::kListedUnknownKeys ||
        first.unknownKeyCount < static_cast<int>(first.unknownKeys.size()))
        __builtin_trap();
    if (!first.set)
        return 0;
    const std::string written = rk50::WriteParameterSetText(*first.set);
    const rk50::ParameterFileRead second = rk50::ReadParameterSetText(written);
    if (!second.set || second.unknownKeyCount != 0)
        __builtin_trap();
    if (rk50::WriteParameterSetText(*second.set) != written)
        __builtin_trap();
    const auto values = first.set->values();
    for (const rk50::SetValue& v : values)
        if (!second.set->has(v) || v.bits(second.set->image) != v.bits(first.set->image))
            __builtin_trap();
    if (second.set->values().size() != values.size())
        __builtin_trap();
    return 0;
}
