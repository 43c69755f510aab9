#pragma once
// The command line's port options, --device PATH, --com N and --baud RATE, each as "--opt value"
// or "--opt=value": rk50-cli and rk50-exporter read them here, so that they take the same
// values and refuse the same mistakes with the same words.
#include "system/port_settings.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rk50 {

// "--name=value" split at the first '='; a plain "--name" has no value. Empty for an argument
// that is no long option.
struct LongOption {
    std::string_view name;
    std::optional<std::string_view> value;
};
std::optional<LongOption> SplitLongOption(std::string_view arg);

// The long option at args[pos] with its value, from behind '=' or from the next argument; pos
// moves past both. Empty value with `missing` set when the option is the last argument.
struct OptionWithValue {
    std::string name;
    std::string value;
    bool missing = false;
};
OptionWithValue TakeOptionValue(const std::vector<std::string>& args, std::size_t& pos);

struct PortOptions {
    std::string device; // empty when not given
    int com = kFirstComPort;
    std::int32_t baud = kDefaultBaudRate;
    bool comGiven = false;
};

// Which rule a port option broke.
enum class PortOptionFault : std::uint8_t {
    None,
    NoValue,       // the option is the last argument
    EmptyDevice,   // --device with an empty path
    ComOutOfRange, // --com not a number 1..8
    BaudNotListed, // --baud not one of kBaudRates
    DeviceAndCom,  // both --device and --com
};

struct PortOptionStep {
    bool taken = false; // args[pos] was a port option
    PortOptionFault fault = PortOptionFault::None;
    std::string option; // the option's name, "--com"
    std::string value;  // the value given
};

// Takes the port option at args[pos], if it is one, into `options` and moves pos past it.
PortOptionStep TakePortOption(const std::vector<std::string>& args, std::size_t& pos,
                              PortOptions& options);

// The rules the options break together, checked once all are read.
PortOptionStep CheckPortOptions(const PortOptions& options);

// The listed rates, "110, 300, ..., 256000"; with `perLine`, that many a line, each following
// line started with `indent` (for usage texts).
std::string BaudRateListText(std::size_t perLine = 0, std::string_view indent = {});

// The fault in Czech, for the programs' messages: "--com musí být 1..8, ne '9'".
std::string PortOptionFaultText(const PortOptionStep& step);

} // namespace rk50
