#pragma once
// The serial ports this PC has now, by the names people know them by: what the port dialog
// offers for a COM number and what `rk50-cli ports` prints.
#include <map>
#include <string>
#include <vector>

namespace rk50 {

struct SerialPortInfo {
    std::string device;      // what a PORTMAP entry or --device takes
    std::string description; // maker, product and serial number where known; never empty
    bool operator==(const SerialPortInfo&) const = default;
};

// The ports of this machine, in the order a user looks for them: on Linux the stable
// /dev/serial/by-id names, then USB adapters without one, then the on-board ports that exist;
// on Windows by COM number.
std::vector<SerialPortInfo> ListSerialPorts();

// Linux, below `root` (the file system's root, or a fake tree): /dev/serial/by-id, then
// /dev/ttyUSB* and /dev/ttyACM* that no by-id name leads to, then the /dev/ttyS* whose UART
// /sys reports as present. Device names are given without `root`.
std::vector<SerialPortInfo> ListLinuxSerialPorts(const std::string& root);

// What Windows tells about its ports, behind calls a test can fake.
class WindowsPortSource {
public:
    virtual ~WindowsPortSource() = default;
    // HARDWARE\DEVICEMAP\SERIALCOMM: driver device name → port name ("\Device\VCP0" → "COM12").
    virtual std::map<std::string, std::string> serialComm() = 0;
    // Friendly names of the present devices of the ports class ("USB Serial Port (COM12)").
    virtual std::vector<std::string> friendlyNames() = 0;
};
std::vector<SerialPortInfo> ListWindowsSerialPorts(WindowsPortSource& source);

// A text from the system or a device made safe to show: control characters become '?'.
std::string PrintableText(const std::string& text);

} // namespace rk50
