#include "core/portmap_ini.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

std::map<int, std::string> Read(const std::string& text) {
    std::istringstream in(text);
    return rk50::ReadPortMapSection(in);
}

TEST(PortMapSection, TakesTheComKeysOfItsOwnSectionOnly) {
    const auto map = Read("[PORT]\nCOM=3\n\n[PORTMAP]\r\nCOM1=/dev/ttyUSB4\r\n"
                          "COM3 = /dev/serial/by-id/usb-FTDI_A-if00-port0\n"
                          "COM9=/dev/ttyS9\nCOM0=/dev/x\nCOMX=/dev/y\nCOM2=\ngarbage\n"
                          "[ADRESA]\nCOM4=/dev/not-this\n");
    const std::map<int, std::string> expected{{1, "/dev/ttyUSB4"},
                                              {3, "/dev/serial/by-id/usb-FTDI_A-if00-port0"}};
    EXPECT_EQ(map, expected);
}

TEST(PortMapSection, UnquotesQuotedValues) {
    const auto map = Read("[PORTMAP]\nCOM2=\"/dev/my port, \\\"two\\\"\"\n");
    ASSERT_EQ(map.count(2), 1u);
    EXPECT_EQ(map.at(2), "/dev/my port, \"two\"");
}

TEST(PortMapSection, AnEmptyOrForeignFileGivesNoEntries) {
    EXPECT_TRUE(Read("").empty());
    EXPECT_TRUE(Read("\x89PNG\r\n\x1a\n[PORTMAP\nCOM1=/dev/a\n").empty());
}

} // namespace
