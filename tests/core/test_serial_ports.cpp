/*
 * Tests ListWindowsSerialPorts against a fake source that supplies the device-to-COM map and the
 * list of friendly names. Only COM entries from the map become ports, each listed once and sorted
 * by number. Each port takes the friendly name that ends in its own "(COMn)". A port with no
 * friendly name falls back to "COMn (device)". PrintableText turns control characters into '?'.
 */
#include "system/serial_ports.h"

#include <gtest/gtest.h>

namespace rk50 {
namespace {

struct FakeWindows final : WindowsPortSource {
    std::map<std::string, std::string> comm;
    std::vector<std::string> friendly;
    std::map<std::string, std::string> serialComm() override { return comm; }
    std::vector<std::string> friendlyNames() override { return friendly; }
};

TEST(WindowsPortList, NamesEachPortByItsFriendlyNameInTheOrderOfTheNumbers) {
    FakeWindows w;
    // Two devices map to COM3, and the expected list holds COM3 once. LPT1 is not a COM port and
    // is dropped.
    w.comm = {{"\\Device\\Serial0", "COM1"},         {"\\Device\\VCP0", "COM12"},
              {"\\Device\\ProlificSerial0", "COM3"}, {"\\Device\\BthModem0", "COM4"},
              {"\\Device\\Weird", "LPT1"},           {"\\Device\\Twice", "COM3"}};
    w.friendly = {"USB Serial Port (COM12)",
                  "Communications Port (COM1)",
                  "Standardní sériové propojení přes Bluetooth (COM4)",
                  "Printer Port (LPT1)",
                  "Broken\x01 name (COM9)",
                  "No port at all"};
    // COM12 comes after COM4, so the sort is by number, not by text. COM9 has a friendly name but
    // no map entry, so it does not appear.
    const std::vector<SerialPortInfo> want = {
        {"COM1", "Communications Port (COM1)"},
        {"COM3", "COM3 (\\Device\\ProlificSerial0)"},
        {"COM4", "Standardní sériové propojení přes Bluetooth (COM4)"},
        {"COM12", "USB Serial Port (COM12)"},
    };
    EXPECT_EQ(ListWindowsSerialPorts(w), want);
}

// Friendly names alone produce no ports. The map is the only source of ports.
TEST(WindowsPortList, IsEmptyWhenTheSystemListsNoPort) {
    FakeWindows w;
    w.friendly = {"USB Serial Port (COM12)"};
    EXPECT_TRUE(ListWindowsSerialPorts(w).empty());
}

TEST(PrintableText, TurnsControlCharactersIntoQuestionMarks) {
    // ESC, DEL and tab each become '?', and the two-byte "č" passes through unchanged.
    EXPECT_EQ(PrintableText("A\x1b[2Jb\x7f\tč"), "A?[2Jb??č");
}

} // namespace
} // namespace rk50
