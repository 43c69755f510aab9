#include "system/serial_ports.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>

namespace rk50 {

namespace {

namespace fs = std::filesystem;

// The first line of a small attribute file of /sys; empty when there is none.
std::string Attribute(const fs::path& p) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec))
        return {};
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    if (line.size() > 128)
        line.resize(128);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return PrintableText(line);
}

// Maker, product and serial number of the USB device a terminal belongs to: the first
// directory above the terminal's device in /sys that carries a vendor id.
std::string UsbDescription(const std::string& root, const std::string& tty) {
    std::error_code ec;
    fs::path p = fs::canonical(fs::path(root + "/sys/class/tty/" + tty + "/device"), ec);
    if (ec)
        return {};
    for (int up = 0; up < 6 && p.has_relative_path(); ++up, p = p.parent_path()) {
        if (!fs::is_regular_file(p / "idVendor", ec))
            continue;
        std::string text = Attribute(p / "manufacturer");
        const std::string product = Attribute(p / "product");
        if (!product.empty())
            text += (text.empty() ? "" : " ") + product;
        const std::string serial = Attribute(p / "serial");
        if (!serial.empty())
            text += (text.empty() ? "" : ", ") + std::string("sériové číslo ") + serial;
        return text;
    }
    return {};
}

// The maker's words in a by-id name: usb-FTDI_FT232R_USB_UART_A601EXYZ-if00-port0.
std::string ByIdWords(std::string name) {
    if (name.rfind("usb-", 0) == 0)
        name.erase(0, 4);
    if (const std::size_t tail = name.rfind("-if"); tail != std::string::npos)
        name.erase(tail);
    std::replace(name.begin(), name.end(), '_', ' ');
    return PrintableText(name);
}

// "ttyUSB" followed by a number: the number, else -1.
long Numbered(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 6 ||
        name.compare(0, prefix.size(), prefix) != 0)
        return -1;
    long n = 0;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

// Terminals in /dev named prefix + number, by number.
std::vector<std::string> Terminals(const std::string& root, const std::string& prefix) {
    std::vector<std::pair<long, std::string>> found;
    std::error_code ec;
    for (fs::directory_iterator it(root + "/dev", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (const long n = Numbered(name, prefix); n >= 0)
            found.push_back({n, name});
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& f : found)
        names.push_back(std::move(f.second));
    return names;
}

} // namespace

std::vector<SerialPortInfo> ListLinuxSerialPorts(const std::string& root) {
    std::vector<SerialPortInfo> ports;
    std::set<std::string> covered; // terminals a stable name already leads to
    std::error_code ec;
    std::vector<std::string> byId;
    const std::string byIdDir = root + "/dev/serial/by-id";
    for (fs::directory_iterator it(byIdDir, ec), end; !ec && it != end; it.increment(ec))
        byId.push_back(it->path().filename().string());
    std::sort(byId.begin(), byId.end());
    for (const std::string& name : byId) {
        std::error_code lec;
        const fs::path target = fs::canonical(fs::path(byIdDir) / name, lec);
        if (lec)
            continue; // a link left behind by an adapter just pulled out
        const std::string tty = target.filename().string();
        covered.insert(tty);
        std::string words = UsbDescription(root, tty);
        if (words.empty())
            words = ByIdWords(name);
        ports.push_back({"/dev/serial/by-id/" + PrintableText(name), words + " (" + tty + ")"});
    }
    for (const char* prefix : {"ttyUSB", "ttyACM"}) {
        for (const std::string& tty : Terminals(root, prefix)) {
            if (covered.count(tty))
                continue;
            std::string words = UsbDescription(root, tty);
            if (words.empty())
                words = "USB sériový adaptér";
            ports.push_back({"/dev/" + tty, words + " (" + tty + ")"});
        }
    }
    // The kernel makes ttyS0 … ttyS31 whether or not a UART answers; /sys tells which do: an
    // unknown UART type (0) is no port.
    for (const std::string& tty : Terminals(root, "ttyS")) {
        const std::string sys = root + "/sys/class/tty/" + tty;
        std::error_code dec;
        if (!fs::exists(sys + "/device", dec))
            continue;
        const std::string type = Attribute(sys + "/type");
        if (type == "0")
            continue;
        ports.push_back({"/dev/" + tty, "sériový port počítače (" + tty + ")"});
    }
    return ports;
}

std::vector<SerialPortInfo> ListSerialPorts() {
    return ListLinuxSerialPorts("");
}

} // namespace rk50
