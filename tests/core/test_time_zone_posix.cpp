// The local time zone taken once: named for the C library where the environment names none,
// and still the system's own zone.
#include "system/time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Sets TZ (nullopt: unset) for one test and puts the old value back afterwards.
class ZoneEnvironment {
public:
    explicit ZoneEnvironment(const std::optional<std::string>& value) {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        Set(value);
    }
    ~ZoneEnvironment() { Set(old_); }
    static void Set(const std::optional<std::string>& value) {
        if (value)
            setenv("TZ", value->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

std::tm LocalAt(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

} // namespace

TEST(TimeZone, UnsetZoneBecomesTheSystemFileAndANamedOneStays) {
    struct Case {
        std::optional<std::string> before;
        std::string after;
    };
    const Case cases[] = {
        {std::nullopt, ":/etc/localtime"},
        {"Europe/Prague", "Europe/Prague"},
        {"", ""}, // UTC to the C library
        {"CET-1CEST,M3.5.0,M10.5.0/3", "CET-1CEST,M3.5.0,M10.5.0/3"},
    };
    for (const Case& c : cases) {
        ZoneEnvironment env(c.before);
        rk50::TakeTimeZoneOnce();
        const char* now = std::getenv("TZ");
        ASSERT_NE(now, nullptr) << c.after;
        EXPECT_EQ(std::string(now), c.after);
    }
}

TEST(TimeZone, TakenZoneGivesTheSameLocalTimesAsTheUnsetOne) {
    // A winter and a summer instant: the offset and the daylight flag must both survive.
    const std::time_t instants[] = {1736935200, 1752573600};
    ZoneEnvironment env(std::nullopt);
    std::tm unset[2] = {LocalAt(instants[0]), LocalAt(instants[1])};
    rk50::TakeTimeZoneOnce();
    for (int i = 0; i < 2; ++i) {
        const std::tm taken = LocalAt(instants[i]);
        EXPECT_EQ(taken.tm_hour, unset[i].tm_hour);
        EXPECT_EQ(taken.tm_isdst, unset[i].tm_isdst);
        EXPECT_EQ(taken.tm_gmtoff, unset[i].tm_gmtoff);
    }
}
