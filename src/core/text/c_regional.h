#pragma once
// The user's regional formats as the C library reads them from the environment (LC_ALL,
// LC_TIME, LC_NUMERIC, LANG), for the command line; the windows take theirs from the desktop.
#include <ctime>
#include <string>

namespace rk50 {

struct RegionalTexts {
    std::string shortDate; // the date in the short date format, always with a four-digit year
    std::string longTime;  // the time in the time format
    char decimalSeparator = '.';
};

// `when` written as the locale the environment names writes it. The C and POSIX locales (and
// a locale the system does not know) give an ISO date, a 24-hour time and a point.
RegionalTexts RegionalTextsFromEnvironment(const std::tm& when);

} // namespace rk50
