// rk50-cli's view of the line against vexa04-sim: --trace rows and the stats table.
#include "process_util.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::RunProgram;
using e2e::RunResult;
using e2e::SimProcess;

// Splits on '\n'; a trailing newline adds no empty line, and empty text yields no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class CliTraffic : public ::testing::Test {
protected:
    // An empty path means the simulator did not start; its output explains why.
    void SetUp() override { ASSERT_FALSE(sim.path().empty()) << sim.output(); }
    RunResult cli(std::vector<std::string> args) {
        args.insert(args.begin(), {"--device", sim.path()});
        return RunProgram(RK50_CLI_PATH, args);
    }
    // Station 1 is healthy, 20 never answers and 21 refuses writes. Other addresses, such as 19,
    // have no station at all.
    SimProcess sim{VEXA04_SIM_PATH,
                   {"--no-wire-time", "--station", "1", "--station", "20:fault=silent", "--station",
                    "21:fault=refuse"}};
};

TEST_F(CliTraffic, TraceWritesEachTelegramWithItsMeaningAndVerdictToStandardError) {
    // --show-passwords keeps the written value readable in the trace. Station 21 refuses it, hence
    // exit 1.
    const RunResult r =
        cli({"--trace", "--show-passwords", "--da", "21", "write", "word", "24", "1", "600"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "");
    std::vector<std::string> lines = Lines(r.err);
    // First the value before, read for the change journal.
    ASSERT_EQ(lines.size(), 5u) << r.err;
    EXPECT_NE(lines[0].find("čtení word, stanice 21 (od 0), proměnná 24, index 1"),
              std::string::npos)
        << lines[0];
    lines.erase(lines.begin(), lines.begin() + 2);
    EXPECT_NE(lines[0].find(" | -> | 68 09 09 68 15 00 63 02 01 18 01 58 02 "), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("zápis word, stanice 21 (od 0), proměnná 24, index 1 = 600"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find(" | <- | 10 00 15 02 "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("| odmítnutý zápis |"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "rk50-cli: stanice 21 odmítla zápis (FC 0x02)");

    // A password is hidden unless asked: its bytes, the checksum and its value.
    const RunResult hidden = cli({"--trace", "--da", "21", "write", "word", "24", "1", "600"});
    // Without --show-passwords the value bytes and the checksum are masked and the decoded value
    // shows as ***, so 600 appears nowhere on standard error.
    EXPECT_NE(hidden.err.find(" | -> | 68 09 09 68 15 00 63 02 01 18 01 ** ** ** 16 | "),
              std::string::npos)
        << hidden.err;
    EXPECT_NE(hidden.err.find("index 1 = ***"), std::string::npos) << hidden.err;
    EXPECT_EQ(hidden.err.find("600"), std::string::npos) << hidden.err;

    // Without --trace standard error carries only the verdict.
    EXPECT_EQ(Lines(cli({"--da", "20", "status"}).err).size(), 1u);
}

TEST_F(CliTraffic, StatsPollsEachStationAndPrintsItsCounts) {
    // Two polls to each of 19..21. The absent 19 and the silent 20 count 2 without answer and show
    // "-" for the times. Station 21 answers both, and only its counts are compared, because its
    // times vary.
    const RunResult r = cli({"stats", "19", "21", "--count", "2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0], "stanice dotazy přijato bez-odpovědi přerušeno délka adresy oddělovač "
                        "kód-funkce kontrolní-součet odmítnuto odpojeno průměr-ms nejhorší-ms");
    EXPECT_EQ(lines[1], "19 2 0 2 0 0 0 0 0 0 0 0 - -");
    EXPECT_EQ(lines[2], "20 2 0 2 0 0 0 0 0 0 0 0 - -");
    EXPECT_EQ(lines[3].substr(0, 25), "21 2 2 0 0 0 0 0 0 0 0 0 ");

    // The --da station alone by default; nobody answering exits with 1.
    const RunResult silent = cli({"--da", "20", "stats", "--count=1"});
    EXPECT_EQ(silent.exitCode, 1);
    EXPECT_EQ(Lines(silent.out).size(), 2u) << silent.out;

    // A single bound, a count of 0, a reversed range and three operands each exit with 2 and the
    // help hint.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"stats", "5"},
                                                {"stats", "--count", "0"},
                                                {"stats", "9", "3"},
                                                {"stats", "1", "2", "3"}}) {
        const RunResult u = cli(bad);
        EXPECT_EQ(u.exitCode, 2) << bad.back();
        EXPECT_NE(u.err.find("Nápověda: rk50-cli --help"), std::string::npos);
    }
}

} // namespace
