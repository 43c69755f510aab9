/*
 * Reads the port options one argument at a time. TakePortOption splits an argument with
 * SplitLongOption and takes its value with TakeOptionValue. It checks the value against the port
 * settings and stores it in PortOptions only when it passes. CheckPortOptions runs after the last
 * argument for the rule the options break together, and PortOptionFaultText words any fault in
 * Czech.
 */
#include "system/port_options.h"

#include "text/numfmt.h"

namespace rk50 {

namespace {

// A value echoed in a message, with its control characters as \xNN.
std::string Echoed(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Bytes below 0x20 and DEL become \xNN in upper-case hex (a tab as \x09), so a value
        // cannot break the message; bytes from 0x80 pass, keeping UTF-8 whole.
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace

std::optional<LongOption> SplitLongOption(std::string_view arg) {
    // At least three characters starting with "--", so "--" alone and "-x" are no long option. The
    // name keeps its dashes; "--baud=" gives an empty value, "--baud" none.
    if (arg.size() < 3 || arg.substr(0, 2) != "--")
        return std::nullopt;
    LongOption o;
    const std::size_t eq = arg.find('=');
    o.name = arg.substr(0, eq);
    if (eq != std::string_view::npos)
        o.value = arg.substr(eq + 1);
    return o;
}

OptionWithValue TakeOptionValue(const std::vector<std::string>& args, std::size_t& pos) {
    OptionWithValue out;
    const std::optional<LongOption> split = SplitLongOption(args[pos]);
    // pos moves past the option before anything is checked, so even a non-option argument is used
    // up and reported as missing its value. Otherwise the next argument is taken as the value even
    // when it starts with "--".
    ++pos;
    if (!split) {
        out.name = args[pos - 1];
        out.missing = true;
        return out;
    }
    out.name = std::string(split->name);
    if (split->value) {
        out.value = std::string(*split->value);
    } else if (pos < args.size()) {
        out.value = args[pos++];
    } else {
        out.missing = true;
    }
    return out;
}

PortOptionStep TakePortOption(const std::vector<std::string>& args, std::size_t& pos,
                              PortOptions& options) {
    PortOptionStep step;
    const std::optional<LongOption> split = SplitLongOption(args[pos]);
    // Any other argument leaves pos and options untouched and the step not taken, for the caller
    // to handle.
    if (!split || (split->name != "--device" && split->name != "--com" && split->name != "--baud"))
        return step;
    step.taken = true;
    const OptionWithValue o = TakeOptionValue(args, pos);
    step.option = o.name;
    step.value = o.value;
    if (o.missing) {
        step.fault = PortOptionFault::NoValue;
    } else if (o.name == "--device") {
        if (o.value.empty())
            step.fault = PortOptionFault::EmptyDevice;
        else
            options.device = o.value;
    } else if (o.name == "--com") {
        const std::optional<long long> n =
            ParseBoundedInteger(o.value, kFirstComPort, kLastComPort);
        if (!n) {
            step.fault = PortOptionFault::ComOutOfRange;
        } else {
            options.com = static_cast<int>(*n);
            options.comGiven = true;
        }
    } else {
        // The bound only screens out numbers no rate could be; the list check then refuses values
        // such as 9601. On any fault, options keep their earlier value.
        const std::optional<long long> n = ParseBoundedInteger(o.value, 1, kBaudRates.back());
        if (!n || !IsListedBaudRate(*n))
            step.fault = PortOptionFault::BaudNotListed;
        else
            options.baud = static_cast<std::int32_t>(*n);
    }
    return step;
}

PortOptionStep CheckPortOptions(const PortOptions& options) {
    PortOptionStep step;
    // Only a non-empty device counts, and a refused --device never sets it.
    if (!options.device.empty() && options.comGiven) {
        step.fault = PortOptionFault::DeviceAndCom;
        step.option = "--device";
    }
    return step;
}

std::string BaudRateListText(std::size_t perLine, std::string_view indent) {
    std::string out;
    for (std::size_t i = 0; i < kBaudRates.size(); ++i) {
        // With perLine 4, the fifth rate starts a new line: "110, 300, 600, 1200," then a line
        // break, the indent and "2400, ...". The comma stays at the end of the broken line.
        if (i > 0 && perLine > 0 && i % perLine == 0) {
            out += ",\n";
            out += indent;
        } else if (i > 0) {
            out += ", ";
        }
        out += std::to_string(kBaudRates[i]);
    }
    return out;
}

std::string PortOptionFaultText(const PortOptionStep& step) {
    switch (step.fault) {
    case PortOptionFault::None:
        return {};
    case PortOptionFault::NoValue:
        return "volba " + Echoed(step.option) + " potřebuje hodnotu";
    case PortOptionFault::EmptyDevice:
        return "volba --device potřebuje cestu";
    case PortOptionFault::ComOutOfRange:
        return "--com musí být " + std::to_string(kFirstComPort) + ".." +
               std::to_string(kLastComPort) + ", ne '" + Echoed(step.value) + "'";
    case PortOptionFault::BaudNotListed:
        return "--baud musí být jedna z rychlostí " + BaudRateListText() + ", ne '" +
               Echoed(step.value) + "'";
    case PortOptionFault::DeviceAndCom:
        return "zadejte buď --device, nebo --com, ne obojí";
    }
    return {};
}

} // namespace rk50
