// rk50-cli record and record-interval against vexa04-sim: the listing as the window builds
// it, the export file, the regional formats of the environment, failed reads and the
// interval's check.
#include "cli_runner.h"

#include "text/cp1250.h"
#include "text/numfmt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using e2e::Describe;
using e2e::Lines;
using e2e::RunCli;
using e2e::RunResult;
using e2e::SimProcess;

const std::string kCli = RK50_CLI_PATH;
const std::string kSim = VEXA04_SIM_PATH;

// True only for a non-empty run of ASCII digits, so an empty or too short substring taken from a
// malformed line fails the check rather than passing.
bool IsDigits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// A healthy regulator at 1, one answering with another station's address at 22, one refusing
// writes at 21. The tests run in the C locale unless they say otherwise.
class CliRecord : public ::testing::Test {
protected:
    // An empty path means the simulator gave no pseudo-terminal, and every test needs one. The
    // locale variables are cleared and LC_ALL set to C so that the CLI, started from this
    // process's environment, writes the ISO dates and '.' separators the listings are compared
    // against.
    void SetUp() override {
        ASSERT_FALSE(sim.path().empty()) << sim.output();
        for (const char* name : {"LC_ALL", "LC_TIME", "LC_NUMERIC", "LANG", "LOCPATH"})
            unsetenv(name);
        setenv("LC_ALL", "C", 1);
    }
    // Undoes what the locale test sets: LOCPATH and LSAN_OPTIONS, and LC_ALL, which the next SetUp
    // sets again. LC_TIME and LC_NUMERIC are left, but SetUp clears them before the next test. The
    // scratch directory is removed only if a test created it.
    void TearDown() override {
        unsetenv("LOCPATH");
        unsetenv("LSAN_OPTIONS");
        unsetenv("LC_ALL");
        if (!scratch.empty())
            std::filesystem::remove_all(scratch);
    }

    // Every run goes to the simulator's terminal and the given station. The 20 s limit can be
    // raised for slow runs, as the failed-read test does.
    RunResult cliAt(int da, std::vector<std::string> args,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        args.insert(args.begin(), {"--device", sim.path(), "--da", std::to_string(da)});
        return RunCli(kCli, args, limit);
    }

    // The record of station 1 stopped, so that it stands still between two commands.
    void stopRecord() {
        // With the interval at 0 the write position does not move, so WritePosition and the
        // following listing see the same slots.
        const RunResult r = cliAt(1, {"record-interval", "0"});
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
    }

    // A record value as the listing writes it (C locale); circuits count 1..4 as in `record`.
    std::string ListedValue(int circuit, int slot) {
        const RunResult r =
            cliAt(1, {"record-value", std::to_string(circuit), std::to_string(slot)});
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        // Parsed in the C locale and formatted with '.', the value matches the text the listing
        // prints for that slot.
        return rk50::FormatMeasured(std::stod(r.out), '.');
    }

    int WritePosition() {
        // The write position as the byte read of variable 46, index 0 reports it. stoi throws on
        // output that is not a number, which fails the test.
        const RunResult r = cliAt(1, {"read", "byte", "46", "0"});
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        return std::stoi(r.out);
    }

    // Created on first use and named by process id, so concurrent test processes do not share it.
    std::filesystem::path scratchDir() {
        if (scratch.empty()) {
            scratch = std::filesystem::temp_directory_path() /
                      ("rk50-cli-record-" + std::to_string(::getpid()));
            std::filesystem::create_directories(scratch);
        }
        return scratch;
    }

    // A fixture member, so each test gets a fresh simulator. Wire time is off, so exchanges run at
    // full speed.
    SimProcess sim{kSim,
                   {"--no-wire-time", "--station", "1", "--station", "21:fault=refuse", "--station",
                    "22:fault=wrongaddr"}};
    std::filesystem::path scratch;
};

TEST_F(CliRecord, RecordPrintsTheListingNewestFirst) {
    stopRecord();
    const int position = WritePosition();
    const RunResult r = cliAt(1, {"record", "2"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = Lines(r.out);
    // 7 heading lines (0..6) and 256 values (7..262) make 263.
    ASSERT_EQ(lines.size(), 263u) << r.out;

    // The C locale: an ISO date and a 24-hour time.
    const std::string& first = lines[0];
    const std::string head = "Záznam z regulátoru    ";
    ASSERT_EQ(first.rfind(head, 0), 0u) << first;
    const std::string when = first.substr(head.size());
    // A 10-character date (yyyy-mm-dd), 5 spaces and an 8-character time (hh:mm:ss). The colons
    // sit at 15+2 and 15+5 inside the time.
    ASSERT_EQ(when.size(), 10u + 5u + 8u) << first;
    EXPECT_TRUE(IsDigits(when.substr(0, 4)) && when[4] == '-' && when[7] == '-') << first;
    EXPECT_EQ(when.substr(10, 5), "     ");
    EXPECT_TRUE(when[15 + 2] == ':' && when[15 + 5] == ':') << first;

    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 7),
              (std::vector<std::string>{
                  "Okruh: 2",
                  "Počet zaznamenaných hodnot 256",
                  "Rychlost záznamu: 0[s]",
                  "Délka záznamu: 0hod., 0min.",
                  "Údaj s pořadovým číslem 1 je poslední (aktuální) záznam",
                  std::string(77, '-'),
              }));
    // Newest first: value number 1 is the slot just before the write position. With position 0
    // that is slot (0+255)%256 = 255, number 2 is slot 254, and number 256 is the slot at the
    // position itself, the oldest.
    EXPECT_EQ(lines[7], "1;   " + ListedValue(2, (position + 255) % 256));
    EXPECT_EQ(lines[8], "2;   " + ListedValue(2, (position + 254) % 256));
    EXPECT_EQ(lines[262], "256;   " + ListedValue(2, position));
}

TEST_F(CliRecord, RecordWithAFileWritesTheWindowsExportFileInstead) {
    stopRecord();
    // The non-ASCII file name checks that such a path can be created.
    const std::string path = (scratchDir() / "záznam.txt").string();
    const RunResult written = cliAt(1, {"record", "4", path});
    ASSERT_EQ(written.exitCode, 0) << Describe(written);
    EXPECT_EQ(written.out, "");
    // A second run supplies the printed listing to compare with the file; only its first line
    // differs, by the time of the run.
    const RunResult printed = cliAt(1, {"record", "4"});
    ASSERT_EQ(printed.exitCode, 0) << Describe(printed);

    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> fileLines;
    // Every line, the last included, must end in CR LF. A fragment without one fails the assert.
    // An empty file yields no lines, so the size check below fails.
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = bytes.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "a line without CR LF at " << at;
        fileLines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    const std::vector<std::string> lines = Lines(printed.out);
    ASSERT_EQ(fileLines.size(), lines.size());
    // The first line carries the time of its own run.
    EXPECT_EQ(fileLines[0].substr(0, 23), "Z\xE1znam z regul\xE1toru    ");
    for (std::size_t i = 1; i < lines.size(); ++i)
        ASSERT_EQ(fileLines[i], rk50::Utf8ToCp1250(lines[i])) << i;
    EXPECT_EQ(fileLines[5], "\xDA\x64\x61j s po\xF8\x61"
                            "dov\xFDm \xE8\xEDslem 1 je posledn\xED "
                            "(aktu\xE1ln\xED) z\xE1znam");
}

TEST_F(CliRecord, DatesAndTheDecimalSeparatorFollowTheLocale) {
    const auto dir = scratchDir();
    // Compiles the Czech locale into the scratch directory; without localedef or its sources the
    // test is skipped. LOCPATH then points the CLI at it.
    if (std::system(
            ("localedef -i cs_CZ -f UTF-8 " + (dir / "cs_CZ.UTF-8").string() + " >/dev/null 2>&1")
                .c_str()) != 0)
        GTEST_SKIP() << "no locale sources on this machine";
    setenv("LOCPATH", dir.c_str(), 1);
    // glibc's newlocale keeps the parsed LOCPATH for good; a sanitized build must not count it.
    std::ofstream(dir / "lsan.supp") << "leak:argz_add_sep\n";
    setenv("LSAN_OPTIONS", ("suppressions=" + (dir / "lsan.supp").string()).c_str(), 1);
    // LC_ALL would override LC_TIME and LC_NUMERIC, so it must go.
    unsetenv("LC_ALL");
    setenv("LC_TIME", "cs_CZ.UTF-8", 1);
    setenv("LC_NUMERIC", "cs_CZ.UTF-8", 1);
    const RunResult r = cliAt(1, {"record", "1"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 263u);
    // d.m.yyyy
    const std::string when = lines[0].substr(std::string("Záznam z regulátoru    ").size());
    // If there is no dot, dot1 is npos and dot1 + 1 wraps to 0, so dot2 is npos too and the assert
    // fails.
    const std::size_t dot1 = when.find('.');
    const std::size_t dot2 = when.find('.', dot1 + 1);
    ASSERT_NE(dot2, std::string::npos) << lines[0];
    EXPECT_TRUE(IsDigits(when.substr(dot2 + 1, 4))) << lines[0];
    // In every value line the decimal separator is a comma and no dot is left.
    for (std::size_t i = 7; i < lines.size(); ++i) {
        ASSERT_NE(lines[i].find(','), std::string::npos) << lines[i];
        ASSERT_EQ(lines[i].find('.'), std::string::npos) << lines[i];
    }
}

TEST_F(CliRecord, FailedReadsStillListZerosAndExitWithOne) {
    // After each reply with wrong addresses the line must be quiet for 100 ms: 259 of them.
    const RunResult r = cliAt(22, {"record", "1"}, std::chrono::seconds(90));
    // Station 22 answers with another address, so every read fails. The exit code is 1, yet all
    // 263 lines are still written, with the interval, the length and every value as 0.
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find("Chyba při čtení záznamu"), std::string::npos) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 263u);
    EXPECT_EQ(lines[3], "Rychlost záznamu: 0[s]");
    EXPECT_EQ(lines[4], "Délka záznamu: 0hod., 0min.");
    EXPECT_EQ(lines[7], "1;   0.00");
    EXPECT_EQ(lines[262], "256;   0.00");
}

TEST_F(CliRecord, TheIntervalIsPrintedSignedAndWrittenAsItsLow16Bits) {
    // 10 is the simulator's starting interval.
    RunResult r = cliAt(1, {"record-interval"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.out, "10\n");
    // Each value is written as its low 16 bits and read back signed. 40000 gives 40000 − 65536 =
    // −25536, −1 stays −1, and 65596 = 65536 + 60 gives 60.
    for (const auto& [given, read] :
         {std::pair{"40000", "-25536\n"}, std::pair{"-1", "-1\n"}, std::pair{"65596", "60\n"}}) {
        SCOPED_TRACE(given);
        r = cliAt(1, {"record-interval", given});
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(cliAt(1, {"record-interval"}).out, read);
    }
    // Not acknowledged.
    r = cliAt(21, {"record-interval", "30"});
    // Station 21 refuses the write: exit 1, and the interval still reads 10.
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_EQ(cliAt(21, {"record-interval"}).out, "10\n");
}

TEST_F(CliRecord, AFileThatCannotBeWrittenExitsWithTwo) {
    // The directory does not exist, so the file cannot be created. That is a usage-class failure
    // (exit 2), not a line failure (exit 1).
    const RunResult r = cliAt(1, {"record", "1", "/nonexistent-rk50/record.txt"});
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
    EXPECT_NE(r.err.find("nelze vytvořit"), std::string::npos) << r.err;
}

// Mistakes are found before any port is opened.
TEST(CliRecordUsage, WrongOperandsExitWithTwoAndAMessage) {
    // A missing circuit, circuits outside 1..4, a non-number, an extra operand, two intervals, and
    // 4294967296 (2^32), one more than 32 bits hold.
    const std::vector<std::vector<std::string>> cases = {
        {"record"},
        {"record", "0"},
        {"record", "5"},
        {"record", "x"},
        {"record", "1", "file", "extra"},
        {"record-interval", "1", "2"},
        {"record-interval", "4294967296"},
    };
    for (const auto& args : cases) {
        std::string what;
        for (const std::string& a : args)
            what += a + " ";
        SCOPED_TRACE(what);
        // --com 8 names a port. The absence of the "cannot open" message shows that each mistake
        // was caught before the CLI tried to open it.
        std::vector<std::string> full{"--com", "8"};
        full.insert(full.end(), args.begin(), args.end());
        const RunResult r = RunCli(kCli, full);
        EXPECT_EQ(r.exitCode, 2) << Describe(r);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.find("nelze otevřít"), std::string::npos) << r.err;
    }
    // The window's own message for an interval that is no integer.
    for (const char* text : {"abc", "1.5", ""}) {
        SCOPED_TRACE(text);
        const RunResult r = RunCli(kCli, {"--com", "8", "record-interval", text});
        EXPECT_EQ(r.exitCode, 2) << Describe(r);
        EXPECT_NE(r.err.find("Je nutné zadávat pouze čísla"), std::string::npos) << r.err;
    }
}

} // namespace
