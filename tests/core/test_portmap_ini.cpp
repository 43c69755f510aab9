#include "system/portmap_ini.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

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

#ifndef _WIN32
TEST(SettingsFile, OnlyARegularFileOfSaneSizeIsRead) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("rk50_settings_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "small.ini") << "[PORTMAP]\nCOM1=/dev/ttyS0\n";
    std::ofstream(dir / "big.ini") << std::string(rk50::kMaxSettingsFileBytes + 1, ';');
    std::ofstream(dir / "limit.ini") << std::string(rk50::kMaxSettingsFileBytes, ';');
    ASSERT_EQ(mkfifo((dir / "pipe.ini").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero.ini");
    fs::create_symlink(dir / "small.ini", dir / "link.ini");
    fs::create_directories(dir / "folder.ini");
    using rk50::SettingsFileState;
    const std::pair<const char*, SettingsFileState> cases[] = {
        {"small.ini", SettingsFileState::Usable},    {"limit.ini", SettingsFileState::Usable},
        {"link.ini", SettingsFileState::Usable},     {"missing.ini", SettingsFileState::Missing},
        {"big.ini", SettingsFileState::TooLarge},    {"pipe.ini", SettingsFileState::NotRegular},
        {"zero.ini", SettingsFileState::NotRegular}, {"folder.ini", SettingsFileState::NotRegular},
    };
    for (const auto& [name, state] : cases)
        EXPECT_EQ(rk50::CheckSettingsFile((dir / name).string()), state) << name;
    fs::remove_all(dir);
}
#endif

} // namespace
