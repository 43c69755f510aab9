#include "text/echo_text.h"

#include <gtest/gtest.h>

#include <string>

namespace rk50 {
namespace {

TEST(EchoText, ControlCharactersAndBrokenBytesAreWrittenOutAndPlainTextStays) {
    struct Case {
        std::string in;
        std::string shown;
    };
    const Case cases[] = {
        {"c1 SENS sensorType = 4", "c1 SENS sensorType = 4"},
        {"Žluťoučký kůň °C", "Žluťoučký kůň °C"},
        // A terminal title sequence, a value hidden behind a carriage return and a NUL.
        {"\x1b]0;pwned\x07x", "\\x1B]0;pwned\\x07x"},
        {"12\r99", "12\\x0D99"},
        {std::string("a\0b\v\x7f", 5), "a\\x00b\\x0B\\x7F"},
        // CSI as one C1 character, and bytes that are not UTF-8.
        {"\xC2\x9B"
         "2J",
         "\\u009B2J"},
        {"\xFF\xC3", "\\xFF\\xC3"},
        {"\xE0\x80\x80", "\\xE0\\x80\\x80"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EchoText(c.in), c.shown) << c.in;
}

TEST(EchoText, ALongTextIsCutAtTheLimitAndSaysHowLongItWas) {
    const std::string line(3'900'000, 'A');
    const std::string shown = EchoText(line);
    EXPECT_EQ(shown, std::string(kEchoedCharacters, 'A') + "… (3900000 bajtů)");
    // Characters are counted, not bytes: a cut never splits one.
    EXPECT_EQ(EchoText("ččččč", 3), "ččč… (10 bajtů)");
    EXPECT_EQ(EchoText("ččč", 3), "ččč");
}

} // namespace
} // namespace rk50
