// rk50-cli params against vexa04-sim through a pseudo-terminal: a configuration saved from one
// station, loaded into another on the same line and compared equal; the exit statuses of a
// difference, a damaged file, another variant and a station that refuses every write.
// Variant-1 stations keep the real pauses short; the programs of variants 2 and 3 are covered
// by the core tests on a virtual clock.
#include "cli_runner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::Describe;
using e2e::RunCli;
using e2e::RunResult;
using e2e::SimProcess;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class CliParams : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(sim.path().empty()) << sim.output();
        dir = std::filesystem::temp_directory_path() /
              ("rk50-params-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        file = (dir / "set.txt").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    RunResult cli(int da, std::vector<std::string> args) {
        args.insert(args.begin(), {"--device", sim.path(), "--da", std::to_string(da)});
        return RunCli(RK50_CLI_PATH, args, std::chrono::seconds(30));
    }

    SimProcess sim{VEXA04_SIM_PATH,
                   {"--no-wire-time", "--station", "4:firmware=LX-T-40-01", "--station",
                    "5:firmware=LX-T-40-01", "--station", "6:firmware=LX-T-40-02", "--station",
                    "20:firmware=LX-T-40-01:fault=silent", "--station",
                    "21:firmware=LX-T-40-01:fault=refuse"}};
    std::filesystem::path dir;
    std::string file;
};

TEST_F(CliParams, SavedFromOneStationLoadedIntoAnotherComparesEqual) {
    // Station 4 gets values of its own first, so that the load has something to change.
    for (const std::vector<std::string>& w :
         {std::vector<std::string>{"write", "float", "14", "1", "0.1"},
          {"write", "word", "13", "2", "-5"},
          {"write", "byte", "6", "3", "2"},
          {"write", "float", "3", "0", "1e-40"}})
        ASSERT_EQ(cli(4, w).exitCode, 0);

    RunResult r = cli(4, {"params", "save", file});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.out.find("firmware LX-T-40-01 (varianta 1), stanice 4"), std::string::npos);
    const std::string text = ReadText(file);
    EXPECT_NE(text.find("c2 HYST rego.hysteresis = 0.1 0x3DCCCCCD  # Hystereze\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("HES1"), std::string::npos);

    r = cli(5, {"params", "diff", file});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.out.find("2\tHYST\tHystereze\t0.1\t"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3\t_AT_\tAkční zásah\t-5\t100\n"), std::string::npos) << r.out;

    r = cli(5, {"params", "load", file});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.out.find(" 0 nepřijato, 1 vynecháno"), std::string::npos) << r.out;

    r = cli(5, {"params", "diff", file});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(cli(5, {"read", "float", "3", "0"}).out, "1e-40\n") << "a subnormal, bit for bit";
    EXPECT_EQ(cli(5, {"read", "byte", "24", "3"}).out, "5\n") << "the clone keeps its address";

    r = cli(5, {"params", "diff", file, "--with-address"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "0\tADR_\tAdresa regulátoru\t4\t5\n");
}

TEST_F(CliParams, ADamagedFileIsRefusedWithItsLineAndNothingIsWritten) {
    ASSERT_EQ(cli(4, {"params", "save", file}).exitCode, 0);
    const std::string good = ReadText(file);
    std::string text = good;
    const std::string hyst = "c2 HYST rego.hysteresis = ";
    const std::size_t at = text.find(hyst);
    ASSERT_NE(at, std::string::npos);
    const int line =
        static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n')) + 1;
    text.replace(at + hyst.size(), 1, "7"); // text and bits disagree now
    WriteText(file, text);
    ASSERT_EQ(cli(5, {"write", "float", "14", "1", "3.5"}).exitCode, 0);

    RunResult r = cli(5, {"params", "load", file});
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
    EXPECT_NE(r.err.find(file + ":" + std::to_string(line) + ": hodnota neodpovídá parametru"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(cli(5, {"read", "float", "14", "1"}).out, "3.5\n");

    // Cut at a line end, so that only the missing closing line tells.
    WriteText(file, good.substr(0, good.rfind('\n', good.size() / 2) + 1));
    r = cli(5, {"params", "load", file});
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
    EXPECT_NE(r.err.find("neúplný"), std::string::npos) << r.err;

    r = cli(5, {"params", "load", (dir / "missing.txt").string()});
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
}

TEST_F(CliParams, AnotherVariantASilentAndARefusingStationGiveExitOne) {
    ASSERT_EQ(cli(4, {"params", "save", file}).exitCode, 0);

    RunResult r = cli(6, {"params", "load", file});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find("má variantu firmwaru 2, soubor variantu 1"), std::string::npos) << r.err;

    r = cli(20, {"params", "load", file});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find("žádná přijatá odpověď od stanice 20"), std::string::npos);

    r = cli(21, {"params", "load", file});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.out.find("0 hodnot zapsáno a ověřeno čtením, 85 nepřijato"), std::string::npos)
        << r.out;
    EXPECT_NE(
        r.err.find("rk50-cli: c4 DER_ rego.derivative = 5: zápis nepřijat nebo bez odpovědi\n"),
        std::string::npos)
        << r.err;

    r = cli(20, {"params", "save", (dir / "silent.txt").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "silent.txt"));
}

TEST_F(CliParams, HelpDocumentsTheCommandsAndBadArgumentsAreUsageErrors) {
    const RunResult help = RunCli(RK50_CLI_PATH, {"--help"});
    EXPECT_NE(help.out.find("params load FILE [--with-address] [--with-passwords] [--force]"),
              std::string::npos);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"params"},
                                                 {"params", "save"},
                                                 {"params", "copy", "x"},
                                                 {"params", "save", "x", "--force"},
                                                 {"params", "diff", "x", "--with-passwords"},
                                                 {"params", "load", "x", "y"}}) {
        const RunResult r = cli(4, args);
        EXPECT_EQ(r.exitCode, 2) << args.back();
        EXPECT_NE(r.err.find("Nápověda: rk50-cli --help"), std::string::npos);
    }
}

} // namespace
