/*
 * Supplies ListSerialPorts on Windows. SystemPortSource reads the SERIALCOMM registry values and
 * the friendly names of present devices in the ports setup class, and ListWindowsSerialPorts
 * merges the two. A source that cannot be opened yields an empty collection, not an error.
 */
#include "system/serial_ports.h"

#include <windows.h>

#include <setupapi.h>

#include <array>

namespace rk50 {

namespace {

// The device setup class of serial and parallel ports.
const GUID kPortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

class SystemPortSource final : public WindowsPortSource {
public:
    std::map<std::string, std::string> serialComm() override {
        std::map<std::string, std::string> ports;
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                          &key) != ERROR_SUCCESS)
            return ports;
        // At most 256 values are read. An index that fails for another reason, such as a name or
        // value too long for its buffer, is skipped and the enumeration goes on.
        for (DWORD i = 0; i < 256; ++i) {
            std::array<char, 256> name{};
            std::array<char, 64> value{};
            // The sizes are set again on every pass because RegEnumValueA replaces them with the
            // lengths it returned.
            DWORD nameSize = static_cast<DWORD>(name.size() - 1);
            DWORD valueSize = static_cast<DWORD>(value.size() - 1);
            DWORD type = 0;
            const LONG r = RegEnumValueA(key, i, name.data(), &nameSize, nullptr, &type,
                                         reinterpret_cast<BYTE*>(value.data()), &valueSize);
            if (r == ERROR_NO_MORE_ITEMS)
                break;
            if (r == ERROR_SUCCESS && type == REG_SZ)
                ports[name.data()] = value.data(); // the buffers keep their last zero
        }
        RegCloseKey(key);
        return ports;
    }

    std::vector<std::string> friendlyNames() override {
        std::vector<std::string> names;
        const HDEVINFO set = SetupDiGetClassDevsA(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
        if (set == INVALID_HANDLE_VALUE)
            return names;
        SP_DEVINFO_DATA info{};
        info.cbSize = sizeof info;
        // SetupDiEnumDeviceInfo fails past the last device, which ends the loop. A device without
        // a friendly name, or with one longer than the buffer, is left out.
        for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
            std::array<char, 256> text{};
            if (SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_FRIENDLYNAME, nullptr,
                                                  reinterpret_cast<BYTE*>(text.data()),
                                                  static_cast<DWORD>(text.size() - 1), nullptr))
                names.emplace_back(text.data());
        }
        SetupDiDestroyDeviceInfoList(set);
        return names;
    }
};

} // namespace

std::vector<SerialPortInfo> ListSerialPorts() {
    SystemPortSource source;
    return ListWindowsSerialPorts(source);
}

} // namespace rk50
