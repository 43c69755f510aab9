// UTF-8 → code page 1250 and back: any bytes, never a crash, never more bytes out than in, and
// every character the code page holds survives the round trip.
#include "text/cp1250.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string cp = rk50::Utf8ToCp1250(input);
    // One byte per character at most, one '?' per bad byte at most.
    if (cp.size() > input.size())
        __builtin_trap();
    const std::string back = rk50::Cp1250ToUtf8(cp);
    // What came out of the code page goes in again unchanged.
    if (rk50::Utf8ToCp1250(back) != cp)
        __builtin_trap();
    // The raw bytes read as code page 1250 too (texts from the regulator).
    (void)rk50::Cp1250ToUtf8(input);
    return 0;
}
