#include "system/serial_ports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace rk50 {
namespace {

namespace fs = std::filesystem;

// A /dev and /sys as a PC with two FTDI adapters (one with a stable name), a CDC modem, a
// Prolific adapter without texts, one real and three phantom on-board UARTs shows them.
class FakeSystemTree : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/rk50-ports-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        for (const char* tty : {"ttyUSB0", "ttyUSB1", "ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0",
                                "ttyS1", "ttyS2", "ttyS10", "ttyUSBx", "tty0", "console"})
            file("dev/" + std::string(tty), "");
        const std::string usb = "sys/devices/pci0000:00/0000:00:14.0/usb1/";
        usbDevice(usb + "1-1", "FTDI", "FT232R USB UART", "A601EXYZ");
        usbDevice(usb + "1-2", "FTDI", "USB-RS485 Cable", "FT9\x1b[31mX");
        usbDevice(usb + "1-3", "Microchip", "MCP2221", "");
        usbDevice(usb + "1-4", "", "", "");
        terminal("ttyUSB0", usb + "1-1/1-1:1.0/ttyUSB0");
        terminal("ttyUSB2", usb + "1-2/1-2:1.0/ttyUSB2");
        terminal("ttyACM0", usb + "1-3/1-3:1.0");
        terminal("ttyUSB1", usb + "1-4/1-4:1.0/ttyUSB1");
        for (const auto& [tty, type] : {std::pair{"ttyS0", "4"}, {"ttyS1", "0"}, {"ttyS2", "0"}}) {
            terminal(tty, "sys/devices/platform/serial8250/" + std::string(tty));
            file("sys/class/tty/" + std::string(tty) + "/type", std::string(type) + "\n");
        }
        fs::create_directories(root / "dev/serial/by-id");
        fs::create_symlink("../../ttyUSB0",
                           root / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A601EXYZ-if00-port0");
        fs::create_symlink(
            "../../ttyUSB1",
            root /
                "dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0");
        fs::create_symlink("../../ttyUSB7",
                           root / "dev/serial/by-id/usb-Gone_Adapter_123-if00-port0");
    }
    void TearDown() override { fs::remove_all(root); }

    void file(const std::string& rel, const std::string& text) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << text;
    }
    void usbDevice(const std::string& dir, const char* maker, const char* product,
                   const char* serial) {
        file(dir + "/idVendor", "0403\n");
        for (const auto& [name, text] :
             {std::pair{"manufacturer", maker}, {"product", product}, {"serial", serial}})
            if (*text)
                file(dir + "/" + name, std::string(text) + "\n");
    }
    // /sys/class/tty/NAME/device leads to the device, as the kernel's relative links do.
    void terminal(const std::string& tty, const std::string& deviceDir) {
        fs::create_directories(root / deviceDir);
        fs::create_directories(root / "sys/class/tty" / tty);
        fs::create_symlink(fs::relative(root / deviceDir, root / "sys/class/tty" / tty),
                           root / "sys/class/tty" / tty / "device");
    }

    fs::path root;
};

TEST_F(FakeSystemTree, ListsStableNamesThenAdaptersThenTheOnBoardPortsThatExist) {
    const std::vector<SerialPortInfo> want = {
        {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A601EXYZ-if00-port0",
         "FTDI FT232R USB UART, sériové číslo A601EXYZ (ttyUSB0)"},
        {"/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0",
         "Prolific Technology Inc. USB-Serial Controller (ttyUSB1)"},
        {"/dev/ttyUSB2", "FTDI USB-RS485 Cable, sériové číslo FT9?[31mX (ttyUSB2)"},
        {"/dev/ttyUSB10", "USB sériový adaptér (ttyUSB10)"},
        {"/dev/ttyACM0", "Microchip MCP2221 (ttyACM0)"},
        {"/dev/ttyS0", "sériový port počítače (ttyS0)"},
    };
    const std::vector<SerialPortInfo> got = ListLinuxSerialPorts(root.string());
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].device, want[i].device) << i;
        EXPECT_EQ(got[i].description, want[i].description) << i;
    }
}

TEST(LinuxPortList, IsEmptyWithoutADevTree) {
    EXPECT_TRUE(ListLinuxSerialPorts("/nonexistent-rk50-root").empty());
}

} // namespace
} // namespace rk50
