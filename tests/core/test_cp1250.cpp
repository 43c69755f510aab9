#include "text/cp1250.h"

#include <gtest/gtest.h>

#include <string>

namespace rk50 {
namespace {

TEST(Cp1250, EveryCzechLetterConvertsBothWays) {
    const std::string utf8 = "ÁČĎÉĚÍŇÓŘŠŤÚŮÝŽáčďéěíňóřšťúůýž";
    const std::string cp = "\xC1\xC8\xCF\xC9\xCC\xCD\xD2\xD3\xD8\x8A\x8D\xDA\xD9\xDD\x8E"
                           "\xE1\xE8\xEF\xE9\xEC\xED\xF2\xF3\xF8\x9A\x9D\xFA\xF9\xFD\x9E";
    EXPECT_EQ(Utf8ToCp1250(utf8), cp);
    EXPECT_EQ(Cp1250ToUtf8(cp), utf8);
}

TEST(Cp1250, TheSystemsOwnTextsSurviveTheRoundTrip) {
    for (const char* text : {"Sériový port COM3 nelze otevřít", "Chyba při čtení záznamu",
                             "Nepodařila se reinicializace portu COM1", "žádný port", "°C ±5 € „“"})
        EXPECT_EQ(Cp1250ToUtf8(Utf8ToCp1250(text)), text);
}

TEST(Cp1250, EveryAssignedByteRoundTripsAndTheFiveGapsDecodeAsReplacement) {
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string utf8 = Cp1250ToUtf8(byte);
        if (b == 0x81 || b == 0x83 || b == 0x88 || b == 0x90 || b == 0x98) {
            EXPECT_EQ(utf8, "\xEF\xBF\xBD") << std::hex << b;
            EXPECT_EQ(Utf8ToCp1250(utf8), "?");
        } else {
            EXPECT_EQ(Utf8ToCp1250(utf8), byte) << std::hex << b;
        }
    }
}

TEST(Cp1250, SpotChecksOfTheUpperHalf) {
    struct Case {
        const char* utf8;
        unsigned char byte;
    };
    const Case cases[] = {{"€", 0x80}, {"„", 0x84}, {"Ś", 0x8C},      {"Ź", 0x8F}, {"–", 0x96},
                          {"™", 0x99}, {"ź", 0x9F}, {"\u00A0", 0xA0}, {"Ł", 0xA3}, {"Ą", 0xA5},
                          {"°", 0xB0}, {"ą", 0xB9}, {"Ľ", 0xBC},      {"ľ", 0xBE}, {"Ŕ", 0xC0},
                          {"Ő", 0xD5}, {"ß", 0xDF}, {"ű", 0xFB},      {"ţ", 0xFE}, {"˙", 0xFF}};
    for (const Case& c : cases)
        EXPECT_EQ(Utf8ToCp1250(c.utf8), std::string(1, static_cast<char>(c.byte))) << c.utf8;
}

TEST(Cp1250, CharactersTheCodePageLacksBecomeOneQuestionMarkEach) {
    EXPECT_EQ(Utf8ToCp1250("ñ日😀x"), "???x");
    EXPECT_EQ(Utf8ToCp1250("a\xEF\xBF\xBD"
                           "b"),
              "a?b");
}

TEST(Cp1250, MalformedUtf8BecomesAQuestionMarkPerBadByte) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"a\xC3", "a?"},              // truncated at the end
        {"\xC3x", "?x"},              // missing continuation
        {"\xFF\xFE", "??"},           // never valid
        {"\xC0\x80", "??"},           // overlong NUL
        {"\xE0\x80\x80", "???"},      // overlong
        {"\xED\xA0\x80", "???"},      // surrogate
        {"\xF4\x90\x80\x80", "????"}, // beyond U+10FFFF
        {"\x80z", "?z"},              // stray continuation
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8ToCp1250(c.in), c.out);
}

TEST(Cp1250, AsciiAndZeroBytesPassUnchanged) {
    const std::string ascii("VEXA 04\0LX", 10);
    EXPECT_EQ(Utf8ToCp1250(ascii), ascii);
    EXPECT_EQ(Cp1250ToUtf8(ascii), ascii);
}

} // namespace
} // namespace rk50
