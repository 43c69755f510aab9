// One faulty station among healthy ones on a half-duplex line: rk50-cli against vexa04-sim
// over a pseudo-terminal, wire time on. 1200 Bd gives the quiet time (27.5 ms) room for a
// loaded machine's scheduling.
#include "process_util.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::RunProgram;
using e2e::RunResult;
using e2e::SimProcess;

struct FaultCase {
    const char* fault;
    bool faultyAnswersStatus; // its status reply is accepted all the same
};

// Station 4 of 1..8 is the faulty one.
const FaultCase kFaults[] = {
    {"gap", false}, {"extra", true}, {"badcrc", false}, {"babble", true}, {"silent", false},
};

std::vector<std::string> Stations(const char* fault) {
    std::vector<std::string> args{"--baud", "1200"};
    for (int a = 1; a <= 8; ++a) {
        args.push_back("--station");
        args.push_back(a == 4 ? std::string("4:fault=") + fault : std::to_string(a));
    }
    return args;
}

RunResult Cli(const SimProcess& sim, std::vector<std::string> args) {
    args.insert(args.begin(), {"--device", sim.path(), "--baud", "1200"});
    return RunProgram(RK50_CLI_PATH, args);
}

TEST(CliOnAFaultyLine, AScanFindsEveryHealthyStationBesideEachKindOfFaultyOne) {
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.fault);
        SimProcess sim(VEXA04_SIM_PATH, Stations(c.fault));
        ASSERT_FALSE(sim.path().empty()) << sim.output();
        const std::string expected =
            c.faultyAnswersStatus ? "1\n2\n3\n4\n5\n6\n7\n8\n" : "1\n2\n3\n5\n6\n7\n8\n";
        // Twice: the second scan must not start on the first one's leftovers.
        for (int run = 0; run < 2; ++run) {
            const RunResult r = Cli(sim, {"scan", "1", "8"});
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.out, expected) << "run " << run;
        }
    }
}

TEST(CliOnAFaultyLine, StatsCountsEveryReplyOfTheHealthyStationsAsAccepted) {
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.fault);
        SimProcess sim(VEXA04_SIM_PATH, Stations(c.fault));
        ASSERT_FALSE(sim.path().empty()) << sim.output();
        // A gap reply's tail comes 400 ms later and may meet any exchange then under way, as
        // on a real line: one round only for it.
        const std::string count = std::string(c.fault) == "gap" ? "1" : "3";
        const RunResult r = Cli(sim, {"stats", "1", "8", "--count", count});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::istringstream table(r.out);
        std::string line;
        std::getline(table, line); // the heading
        for (int a = 1; a <= 8; ++a) {
            ASSERT_TRUE(std::getline(table, line)) << r.out;
            if (a == 4)
                continue;
            const std::string counts = std::to_string(a) + " " + count + " " + count + " 0 ";
            EXPECT_EQ(line.substr(0, counts.size()), counts) << line;
        }
    }
}

TEST(CliOnAFaultyLine, AHealthyStationBesideABabblingOneKeepsAnsweringItsPolls) {
    SimProcess sim(VEXA04_SIM_PATH, {"--baud", "1200", "--station", "1:pv=21.5", "--station",
                                     "2:fault=babble", "--station", "3:pv=21.5"});
    ASSERT_FALSE(sim.path().empty()) << sim.output();
    // The babbler is addressed between the polls of its neighbours: each poll after it must
    // still read its own station's values.
    for (int round = 0; round < 3; ++round) {
        for (const char* da : {"1", "2", "3"}) {
            SCOPED_TRACE(da);
            const RunResult r = Cli(sim, {"--da", da, "measure"});
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.out.substr(0, 7), "1 21.5 ") << r.out;
        }
    }
}

} // namespace
