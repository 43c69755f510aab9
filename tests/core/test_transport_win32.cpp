// The Win32 serial backend (built and run on Windows only; here under Wine).
#include "buslink/serial_line.h"
#include "buslink/win32_backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace rk50 {
namespace {

TEST(Win32PortPath, PortNamesAreOpenedInTheDeviceNamespaceAndNothingElseIs) {
    const struct {
        const char* name;
        const char* path; // "" = refused
    } cases[] = {
        {"COM1", "\\\\.\\COM1"},
        {"COM12", "\\\\.\\COM12"},
        {"\\\\.\\COM12", "\\\\.\\COM12"},
        {"CNCA0", "\\\\.\\CNCA0"},
        {"", ""},
        {"\\\\.\\", ""},
        {"C:\\Windows\\win.ini", ""},
        {"..\\COM1", ""},
        {"\\\\server\\share\\COM1", ""},
        {"/dev/ttyUSB0", ""},
        {"COM1 ", ""},
        {"\\\\.\\C:", ""},
        {"\\\\?\\COM1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Win32PortPath(c.name), c.path);
    }
    EXPECT_EQ(Win32PortPath(std::string(65, 'A')), "");
}

TEST(Win32Backend, APortThatIsNotThereCannotBeCreated) {
    Win32SerialBackend backend;
    EXPECT_FALSE(backend.create("COM249"));
    EXPECT_FALSE(backend.isOpen());
    // Everything after a failed open refuses quietly.
    LineSettings s;
    EXPECT_FALSE(backend.getLineSettings(s));
    std::uint8_t buf[6] = {};
    std::size_t n = 99;
    EXPECT_FALSE(backend.read(buf, sizeof buf, n));
    EXPECT_EQ(n, 0u);
}

TEST(Win32Backend, AMissingPortIsNamedWithTheSystemsReasonInTheOpenError) {
    SerialLine line(std::make_unique<Win32SerialBackend>());
    line.portMap.setDevice(3, "COM249");
    ASSERT_EQ(line.OpenPort(3), 1);
    EXPECT_EQ(line.lastOpenFailure.kind, OpenFailure::NotFound);
    try {
        line.RaisePortOpenError();
        FAIL() << "no error raised";
    } catch (const PortError& e) {
        EXPECT_STREQ(e.what(), "Sériový port COM3 nelze otevřít (COM249: zařízení neexistuje)");
    }
}

TEST(Win32Backend, AStoredPortMapEntryThatIsNoPortGivesTheOpenError) {
    SerialLine line(std::make_unique<Win32SerialBackend>());
    line.portMap.setDevice(3, "C:\\Windows\\win.ini");
    EXPECT_EQ(line.OpenPort(3), 1);
    EXPECT_EQ(line.lastPortName, "COM3");
    EXPECT_EQ(line.lastOpenFailure.kind, OpenFailure::NotASerialPort);
    // The choice is kept: an adapter that comes back is found again without re-picking it.
    EXPECT_EQ(line.portNumber, 3);
}

} // namespace
} // namespace rk50
