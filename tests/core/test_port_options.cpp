// The port options as rk50-cli and rk50-exporter read them: both spellings, and the rule each
// mistake breaks.
#include "system/port_options.h"

#include <gtest/gtest.h>

namespace rk50 {
namespace {

TEST(PortOptions, BothSpellingsGiveTheSameSettingsAndOtherOptionsAreLeftAlone) {
    const std::vector<std::string> args = {"--device=/dev/ttyUSB0", "--baud", "19200", "--da", "1"};
    PortOptions o;
    std::size_t pos = 0;
    EXPECT_TRUE(TakePortOption(args, pos, o).taken);
    EXPECT_EQ(pos, 1u);
    EXPECT_TRUE(TakePortOption(args, pos, o).taken);
    EXPECT_EQ(pos, 3u);
    const PortOptionStep other = TakePortOption(args, pos, o);
    EXPECT_FALSE(other.taken);
    EXPECT_EQ(pos, 3u);
    EXPECT_EQ(o.device, "/dev/ttyUSB0");
    EXPECT_EQ(o.baud, 19200);
    EXPECT_FALSE(o.comGiven);
    EXPECT_EQ(CheckPortOptions(o).fault, PortOptionFault::None);

    PortOptions c;
    const std::vector<std::string> com = {"--com=8"};
    pos = 0;
    EXPECT_EQ(TakePortOption(com, pos, c).fault, PortOptionFault::None);
    EXPECT_EQ(c.com, 8);
    EXPECT_TRUE(c.comGiven);
}

TEST(PortOptions, EachMistakeNamesTheRuleItBreaks) {
    struct Case {
        std::vector<std::string> args;
        PortOptionFault fault;
        const char* text;
    };
    const Case cases[] = {
        {{"--com=9"}, PortOptionFault::ComOutOfRange, "--com musí být 1..8, ne '9'"},
        {{"--com", "0"}, PortOptionFault::ComOutOfRange, "--com musí být 1..8, ne '0'"},
        {{"--com", "1x"}, PortOptionFault::ComOutOfRange, "--com musí být 1..8, ne '1x'"},
        {{"--com"}, PortOptionFault::NoValue, "volba --com potřebuje hodnotu"},
        {{"--baud=9601"}, PortOptionFault::BaudNotListed, nullptr},
        {{"--baud", "1"}, PortOptionFault::BaudNotListed, nullptr},
        {{"--baud", "99999999999999999999"}, PortOptionFault::BaudNotListed, nullptr},
        {{"--device="}, PortOptionFault::EmptyDevice, "volba --device potřebuje cestu"},
        {{"--device", "/dev/ttyS0", "--com", "2"},
         PortOptionFault::DeviceAndCom,
         "zadejte buď --device, nebo --com, ne obojí"},
        {{"--com=\x1b[2J"}, PortOptionFault::ComOutOfRange, "--com musí být 1..8, ne '\\x1B[2J'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        PortOptions o;
        PortOptionStep step;
        for (std::size_t pos = 0; pos < c.args.size() && step.fault == PortOptionFault::None;) {
            step = TakePortOption(c.args, pos, o);
            ASSERT_TRUE(step.taken);
        }
        if (step.fault == PortOptionFault::None)
            step = CheckPortOptions(o);
        EXPECT_EQ(step.fault, c.fault);
        if (c.text) {
            EXPECT_EQ(PortOptionFaultText(step), c.text);
        }
    }
}

TEST(PortOptions, TheRateListComesFromTheTableAndWrapsForUsageTexts) {
    const std::string list = BaudRateListText();
    EXPECT_EQ(list.rfind("110, 300, ", 0), 0u) << list;
    EXPECT_EQ(list.substr(list.size() - 8), ", 256000");
    EXPECT_EQ(BaudRateListText(7, "  "), "110, 300, 600, 1200, 2400, 4800, 9600,\n"
                                         "  19200, 38400, 56000, 57600, 115200, 128000, 256000");
    PortOptions o;
    std::size_t pos = 0;
    const std::vector<std::string> args = {"--baud", "7"};
    EXPECT_NE(PortOptionFaultText(TakePortOption(args, pos, o)).find(list), std::string::npos);
}

} // namespace
} // namespace rk50
