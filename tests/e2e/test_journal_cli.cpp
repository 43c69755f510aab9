// rk50-cli's change journal against vexa04-sim: each way the command line writes leaves its
// records with the values the station held before and holds after; a writer killed in the
// middle of a load leaves a journal that reads and verifies; an edited record is found; a
// journal that cannot be written is said once and the writes go on.
#include "cli_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using e2e::Describe;
using e2e::Lines;
using e2e::RunCli;
using e2e::RunResult;
using e2e::SimProcess;

std::vector<std::string> Fields(const std::string& line, char sep = '\t') {
    std::vector<std::string> f;
    std::istringstream in(line);
    for (std::string x; std::getline(in, x, sep);)
        f.push_back(x);
    return f;
}

class CliJournal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(sim.path().empty()) << sim.output();
        dir = std::filesystem::temp_directory_path() /
              ("rk50-journal-cli-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        journal = (dir / "journal.jsonl").string();
        file = (dir / "set.txt").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Under Wine the journal is reached through the drive that maps the root.
    std::string journalArg() const {
        return e2e::CliUnderWine().empty() ? journal : "Z:" + journal;
    }
    RunResult cli(int da, std::vector<std::string> args) {
        // The device by its path: under Wine RunCli maps it to a COM port and readies the
        // terminal for the next run.
        args.insert(args.begin(), {"--journal", journalArg(), "--device", sim.path(), "--da",
                                   std::to_string(da)});
        return RunCli(RK50_CLI_PATH, args, std::chrono::seconds(60));
    }
    RunResult journalCommand(std::vector<std::string> args) {
        args.insert(args.begin(), {"--journal", journalArg(), "journal"});
        return RunCli(RK50_CLI_PATH, args, std::chrono::seconds(30));
    }
    std::string read(int da, const std::vector<std::string>& what) {
        std::vector<std::string> args{"read"};
        args.insert(args.end(), what.begin(), what.end());
        const RunResult r = cli(da, args);
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        return Lines(r.out).empty() ? "" : Lines(r.out)[0];
    }
    // The journal's rows (time, da, device, circuit, name, before, sent, outcome).
    std::vector<std::vector<std::string>> rows(std::vector<std::string> filters = {}) {
        const RunResult r = journalCommand(std::move(filters));
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        std::vector<std::vector<std::string>> out;
        for (const std::string& line : Lines(r.out))
            out.push_back(Fields(line));
        return out;
    }

    SimProcess sim{VEXA04_SIM_PATH,
                   {"--no-wire-time", "--station", "4:firmware=LX-T-40-01", "--station",
                    "5:firmware=LX-T-40-01", "--station", "21:firmware=LX-T-40-01:fault=refuse"}};
    std::filesystem::path dir;
    std::string journal, file;
};

TEST_F(CliJournal, EveryWayTheCommandLineWritesLeavesTheValuesBeforeAndAfter) {
    struct Case {
        const char* what;
        std::vector<std::string> write; // after "write"
        std::vector<std::string> read;  // after "read"
        std::string name;
        std::string circuit;
    };
    const Case cases[] = {
        {"a byte of the table", {"byte", "6", "1", "2"}, {"byte", "6", "1"}, "SENS", "2"},
        {"a float of the table", {"float", "4", "0", "-12.5"}, {"float", "4", "0"}, "OPL_", "1"},
    };
    std::size_t expected = 0;
    for (const Case& c : cases) {
        const std::string before = read(4, c.read);
        std::vector<std::string> w{"write"};
        w.insert(w.end(), c.write.begin(), c.write.end());
        const RunResult r = cli(4, w);
        ASSERT_EQ(r.exitCode, 0) << c.what << "\n" << Describe(r);
        const std::string after = read(4, c.read);
        const auto all = rows();
        ASSERT_EQ(all.size(), ++expected) << c.what;
        const auto& row = all.back();
        ASSERT_EQ(row.size(), 8u) << c.what;
        EXPECT_EQ(row[1], "4");
        EXPECT_EQ(row[3], c.circuit) << c.what;
        EXPECT_EQ(row[4], c.name) << c.what;
        EXPECT_EQ(row[5], before) << c.what;
        EXPECT_EQ(row[6], after) << c.what;
        EXPECT_EQ(row[7], "written") << c.what;
    }

    // The record interval, read before it is written.
    const RunResult interval = cli(4, {"record-interval"});
    ASSERT_EQ(interval.exitCode, 0) << Describe(interval);
    ASSERT_EQ(cli(4, {"record-interval", "30"}).exitCode, 0);
    auto all = rows();
    ASSERT_EQ(all.size(), ++expected);
    EXPECT_EQ(all.back()[4], "var46[1]") << "a value the table does not name";
    EXPECT_EQ(all.back()[5], Lines(interval.out)[0]);
    EXPECT_EQ(all.back()[6], Lines(cli(4, {"record-interval"}).out)[0]);

    // A refused write is recorded too.
    EXPECT_EQ(cli(21, {"write", "byte", "6", "0", "2"}).exitCode, 1);
    all = rows({"--da", "21"});
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0][7], "refused");

    // A set load: station 5 gets a SENS of its own, then station 4's set; the load does not read
    // before it writes, so the value before is unknown (never guessed), and each value read
    // back is verified.
    ASSERT_EQ(cli(4, {"write", "byte", "6", "2", "2"}).exitCode, 0);
    ASSERT_EQ(cli(5, {"write", "byte", "6", "2", "0"}).exitCode, 0);
    ASSERT_EQ(cli(4, {"params", "save", file}).exitCode, 0);
    const std::string wanted = "2";
    const RunResult load = cli(5, {"params", "load", file});
    ASSERT_EQ(load.exitCode, 0) << Describe(load);
    bool written = false, verified = false;
    for (const auto& row : rows({"--da", "5"})) {
        if (row[4] != "SENS" || row[3] != "3" || row[6] != wanted)
            continue;
        if (row[7] == "written") {
            EXPECT_EQ(row[5], "?");
            written = true;
        }
        verified = verified || row[7] == "verified";
    }
    EXPECT_TRUE(written && verified) << journalCommand({"--da", "5"}).out;
    EXPECT_EQ(read(5, {"byte", "6", "2"}), wanted);

    // The same records for a spreadsheet, with the identification a load read.
    const RunResult csv = journalCommand({"--da", "5", "--csv"});
    ASSERT_EQ(csv.exitCode, 0) << Describe(csv);
    const auto csvLines = Lines(csv.out);
    ASSERT_GT(csvLines.size(), 2u);
    EXPECT_EQ(csvLines[0].rfind("time,host,user,program,device,da,", 0), 0u);
    EXPECT_NE(csv.out.find("LX-T-40-01"), std::string::npos);
    EXPECT_TRUE(journalCommand({"--since", "2000-01-01", "--until", "2000-12-31"}).out.empty());

    const RunResult verify = journalCommand({"verify"});
    EXPECT_EQ(verify.exitCode, 0) << Describe(verify);
}

TEST_F(CliJournal, AWriterKilledInTheMiddleOfALoadLeavesAJournalThatVerifies) {
    ASSERT_EQ(cli(4, {"params", "save", file}).exitCode, 0);
    // The program under test, under Wine too: a killed Windows writer must not leave its lock.
    const auto load =
        e2e::StartCli(RK50_CLI_PATH, {"--journal", journalArg(), "--device", sim.path(), "--da",
                                      "5", "params", "load", file});
    // Killed once the load has journalled a few of its writes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::size_t seen = 0;
    while (std::chrono::steady_clock::now() < deadline && !load->ended()) {
        std::ifstream in(journal, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        seen = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        if (seen >= 5)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(load->ended()) << load->output();
    load->signal(SIGKILL);
    load->wait(std::chrono::seconds(5));

    const RunResult verify = journalCommand({"verify"});
    EXPECT_EQ(verify.exitCode, 0) << Describe(verify);
    EXPECT_GE(rows().size(), 5u);

    // An edited record is found, with its line.
    std::ifstream in(journal, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::size_t second = text.find('\n') + 1;
    const std::size_t at = text.find("\"outcome\":\"", second);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 11 + 7, "\"outcome\":\"refused");
    std::ofstream(journal, std::ios::binary | std::ios::trunc) << text;
    const RunResult bad = journalCommand({"verify"});
    EXPECT_EQ(bad.exitCode, 1) << Describe(bad);
    EXPECT_EQ(bad.out.rfind("řádek 3: ", 0), 0u) << bad.out;
}

TEST_F(CliJournal, AJournalThatCannotBeWrittenIsSaidOnceAndTheLoadGoesOn) {
    ASSERT_EQ(cli(4, {"params", "save", file}).exitCode, 0);
    std::filesystem::create_directories(journal); // a folder where the journal should be
    const RunResult load = cli(5, {"params", "load", file});
    EXPECT_EQ(load.exitCode, 0) << Describe(load);
    std::size_t said = 0;
    for (std::size_t at = load.err.find("deník změn"); at != std::string::npos;
         at = load.err.find("deník změn", at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << load.err;
}

} // namespace
