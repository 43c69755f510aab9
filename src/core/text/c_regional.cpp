/*
 * Writes a moment's date and time, and gives the decimal separator, starting from ISO formats and
 * a point. On POSIX systems the locale named by the environment overrides them, and on Windows the
 * user's settings loaded through setlocale do.
 */
#include "text/c_regional.h"

#include <clocale>
#include <cstdlib>
#include <string_view>

#ifndef _WIN32
#include <langinfo.h>
#include <locale.h>
#endif

namespace rk50 {

namespace {

constexpr const char* kIsoDate = "%Y-%m-%d";
constexpr const char* kIsoTime = "%H:%M:%S";

// The number format works on single-byte separators; anything else falls back to a point.
char SeparatorFrom(const char* radix) {
    // Only a single ASCII byte is taken, so "," stays ',' while a two-byte UTF-8 separator falls
    // back to '.'.
    if (radix && radix[0] != '\0' && radix[1] == '\0' &&
        static_cast<unsigned char>(radix[0]) < 0x80)
        return radix[0];
    return '.';
}

#ifndef _WIN32
// A two-digit year is ambiguous in a file kept for years.
std::string WithFullYear(std::string format) {
    // Each '%' skips the character after it, so "%d.%m.%y" becomes "%d.%m.%Y" while "%%y" stays
    // literal.
    for (std::size_t i = 0; i + 1 < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        if (format[i + 1] == 'y')
            format[i + 1] = 'Y';
        ++i;
    }
    return format;
}

// The locale name the environment gives a category, by the POSIX precedence.
std::string LocaleNameFor(const char* category) {
    // LC_ALL overrides the category, and LANG is the last resort; empty values are skipped.
    for (const char* name : {"LC_ALL", category, "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return "C";
}

bool IsCLocale(std::string_view name) {
    // "C.UTF-8" and the like count as the C locale too.
    return name == "C" || name == "POSIX" || name.substr(0, 2) == "C.";
}

std::string Format(const char* format, const std::tm& when, locale_t loc) {
    char buf[256];
    // strftime_l returns 0 when the text does not fit the 256 bytes, which gives an empty string.
    const std::size_t n = strftime_l(buf, sizeof buf, format, &when, loc);
    return std::string(buf, n);
}
#endif

} // namespace

RegionalTexts RegionalTextsFromEnvironment(const std::tm& when) {
    RegionalTexts texts;
#ifndef _WIN32
    const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    texts.shortDate = Format(kIsoDate, when, cLocale);
    texts.longTime = Format(kIsoTime, when, cLocale);
    freelocale(cLocale);

    const std::string timeName = LocaleNameFor("LC_TIME");
    if (!IsCLocale(timeName)) {
        // newlocale returns null for a name the system does not know, which leaves the ISO texts
        // in place.
        if (locale_t loc = newlocale(LC_ALL_MASK, timeName.c_str(), locale_t{})) {
            const std::string date = WithFullYear(nl_langinfo_l(D_FMT, loc));
            const std::string time = nl_langinfo_l(T_FMT, loc);
            // An empty format from the locale keeps the ISO text.
            if (!date.empty())
                texts.shortDate = Format(date.c_str(), when, loc);
            if (!time.empty())
                texts.longTime = Format(time.c_str(), when, loc);
            freelocale(loc);
        }
    }
    const std::string numericName = LocaleNameFor("LC_NUMERIC");
    if (!IsCLocale(numericName)) {
        if (locale_t loc = newlocale(LC_ALL_MASK, numericName.c_str(), locale_t{})) {
            texts.decimalSeparator = SeparatorFrom(nl_langinfo_l(RADIXCHAR, loc));
            freelocale(loc);
        }
    }
#else
    // The C runtime of Windows reads the user's settings through setlocale.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    // The empty name loads the user's settings. If that fails, the ISO formats and the point stay.
    const bool user = std::setlocale(LC_ALL, "") != nullptr;
    char buf[256];
    texts.shortDate =
        std::string(buf, std::strftime(buf, sizeof buf, user ? "%x" : kIsoDate, &when));
    texts.longTime =
        std::string(buf, std::strftime(buf, sizeof buf, user ? "%X" : kIsoTime, &when));
    if (user)
        texts.decimalSeparator = SeparatorFrom(std::localeconv()->decimal_point);
    // setlocale changes the whole process, so the previous locale is put back.
    std::setlocale(LC_ALL, old.c_str());
#endif
    return texts;
}

} // namespace rk50
