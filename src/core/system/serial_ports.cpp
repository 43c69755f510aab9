/*
 * Builds the Windows port list from a WindowsPortSource. Each SERIALCOMM entry whose port is COMn
 * is described by the friendly name that ends in that port, or else by the port and its driver
 * device. The list is ordered by n.
 */
#include "system/serial_ports.h"

#include <algorithm>
#include <cctype>

namespace rk50 {

std::string PrintableText(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return out;
}

namespace {

// The number of "COM12"; 0 for anything else.
int ComNumber(const std::string& name) {
    // Four to six characters means COM1 to COM999. COM0 gives 0 and is skipped like any non-COM
    // name.
    if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "COM") != 0)
        return 0;
    int n = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

} // namespace

std::vector<SerialPortInfo> ListWindowsSerialPorts(WindowsPortSource& source) {
    // The port name a friendly name ends with, in parentheses.
    std::map<std::string, std::string> friendly;
    for (const std::string& name : source.friendlyNames()) {
        // For "USB Serial Port (COM12)" the text between the last "(COM" and the last ')' gives
        // the key "COM12".
        const std::size_t open = name.rfind("(COM");
        const std::size_t close = name.rfind(')');
        if (open != std::string::npos && close != std::string::npos && close > open)
            friendly[name.substr(open + 1, close - open - 1)] = name;
    }
    std::vector<std::pair<int, SerialPortInfo>> ports;
    for (const auto& [driverDevice, port] : source.serialComm()) {
        const int n = ComNumber(port);
        if (n == 0)
            continue; // not a port CreateFile can open by that name
        const auto f = friendly.find(port);
        const std::string description =
            f != friendly.end() ? f->second : port + " (" + driverDevice + ")";
        ports.push_back({n, {port, PrintableText(description)}});
    }
    // Sorting by number puts equal numbers side by side, so that unique, which drops only
    // neighbours, keeps one entry per COM number.
    std::sort(ports.begin(), ports.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    ports.erase(std::unique(ports.begin(), ports.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                ports.end());
    std::vector<SerialPortInfo> out;
    for (auto& p : ports)
        out.push_back(std::move(p.second));
    return out;
}

} // namespace rk50
