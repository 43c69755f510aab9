// The command line's regional formats: read from the environment as the C library knows the
// locales, ISO in the C locale, never a two-digit year.
#include "text/c_regional.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <unistd.h>

// glibc's newlocale keeps the parsed LOCPATH for good; that is the C library's, not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:argz_add_sep\n";
}

namespace rk50 {
namespace {

// Sets locale variables for one test and puts the old ones back.
class LocaleEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"LC_ALL", "LC_TIME", "LC_NUMERIC", "LANG", "LOCPATH"}) {
            const char* v = std::getenv(name);
            saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }

    // Compiles a locale of the system's sources into a folder of the test's own; false when
    // the machine has no sources for it.
    bool compileLocale(const std::string& name, const std::string& source) {
        if (dir_.empty()) {
            dir_ = std::filesystem::temp_directory_path() /
                   ("rk50-locales-" + std::to_string(::getpid()));
            std::filesystem::create_directories(dir_);
            setenv("LOCPATH", dir_.c_str(), 1);
        }
        const std::string command =
            "localedef -i " + source + " -f UTF-8 " + (dir_ / name).string() + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    static std::tm Moment() {
        std::tm t{};
        t.tm_year = 2026 - 1900;
        t.tm_mon = 2;
        t.tm_mday = 2;
        t.tm_hour = 9;
        t.tm_min = 5;
        t.tm_sec = 7;
        return t;
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
    std::filesystem::path dir_;
};

TEST_F(LocaleEnvironment, TheCLocaleAndUnknownLocalesGiveIsoDatesAndAPoint) {
    for (const char* value : {"", "C", "POSIX", "C.UTF-8", "xx_NOWHERE.UTF-8"}) {
        SCOPED_TRACE(value);
        if (*value)
            setenv("LC_ALL", value, 1);
        const RegionalTexts t = RegionalTextsFromEnvironment(Moment());
        EXPECT_EQ(t.shortDate, "2026-03-02");
        EXPECT_EQ(t.longTime, "09:05:07");
        EXPECT_EQ(t.decimalSeparator, '.');
    }
}

TEST_F(LocaleEnvironment, DateTimeAndSeparatorFollowTheirOwnCategories) {
    if (!compileLocale("cs_CZ.UTF-8", "cs_CZ") || !compileLocale("en_GB.UTF-8", "en_GB"))
        GTEST_SKIP() << "no locale sources on this machine";
    setenv("LANG", "C", 1);
    setenv("LC_TIME", "cs_CZ.UTF-8", 1);
    RegionalTexts t = RegionalTextsFromEnvironment(Moment());
    EXPECT_EQ(t.shortDate, "2.3.2026");
    EXPECT_EQ(t.longTime, "09:05:07");
    EXPECT_EQ(t.decimalSeparator, '.');

    setenv("LC_NUMERIC", "cs_CZ.UTF-8", 1);
    setenv("LC_TIME", "C", 1);
    t = RegionalTextsFromEnvironment(Moment());
    EXPECT_EQ(t.shortDate, "2026-03-02");
    EXPECT_EQ(t.decimalSeparator, ',');

    // A locale whose short date has a two-digit year gets all four; LC_ALL rules them all.
    setenv("LC_ALL", "en_GB.UTF-8", 1);
    t = RegionalTextsFromEnvironment(Moment());
    EXPECT_EQ(t.shortDate, "02/03/2026");
    EXPECT_EQ(t.decimalSeparator, '.');
}

} // namespace
} // namespace rk50
