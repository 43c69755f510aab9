// rk50-cli's command line: arguments separated by zero bytes. Whatever is accepted must lie
// within what the bus and the port can carry.
#include "cli.h"

#include "system/port_settings.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }
    const rk50::cli::ParseResult parsed = rk50::cli::ParseArguments(args);
    if (!parsed.options) {
        if (parsed.error.empty())
            __builtin_trap();
        return 0;
    }
    const rk50::cli::Options& o = *parsed.options;
    if (o.da > 127 || o.sa > 127 || o.com < 1 || o.com > 8 || !rk50::IsListedBaudRate(o.baud) ||
        o.scanFirst > o.scanLast || o.scanLast > 127)
        __builtin_trap();
    if (o.command == rk50::cli::Command::RecordValue && o.index[0] > 3)
        __builtin_trap();
    return 0;
}
