// One faulty station among healthy ones on a half-duplex line: rk50-cli against vexa04-sim
// over a pseudo-terminal, wire time on. 1200 Bd gives the quiet time (27.5 ms) room for a
// loaded machine's scheduling where bytes follow a reply; the gap case runs at 9600 Bd, where
// the rest of the scan is over before the tail of the cut reply comes 400 ms later (at 1200 Bd
// it would meet the reply of the station then answering, as on a real line). The babbler's
// 600 ms of bytes run at 300 Bd: a byte the simulator sends late inside them must not look
// like a quiet line (the quiet time leaves two character times, 73 ms there).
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
    const char* baud;
};

// Station 4 of 1..8 is the faulty one.
const FaultCase kFaults[] = {
    {"gap", false, "9600"},  {"extra", true, "1200"},   {"badcrc", false, "1200"},
    {"babble", true, "300"}, {"silent", false, "1200"},
};

std::vector<std::string> Stations(const FaultCase& c) {
    const char* fault = c.fault;
    std::vector<std::string> args{"--verbose", "--baud", c.baud};
    for (int a = 1; a <= 8; ++a) {
        args.push_back("--station");
        args.push_back(a == 4 ? std::string("4:fault=") + fault : std::to_string(a));
    }
    return args;
}

RunResult Cli(const SimProcess& sim, std::vector<std::string> args, const char* baud = "1200") {
    args.insert(args.begin(), {"--device", sim.path(), "--baud", baud});
    return RunProgram(RK50_CLI_PATH, args);
}

TEST(CliOnAFaultyLine, AScanFindsEveryHealthyStationBesideEachKindOfFaultyOne) {
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.fault);
        SimProcess sim(VEXA04_SIM_PATH, Stations(c));
        ASSERT_FALSE(sim.path().empty()) << sim.output();
        const std::string expected =
            c.faultyAnswersStatus ? "1\n2\n3\n4\n5\n6\n7\n8\n" : "1\n2\n3\n5\n6\n7\n8\n";
        // Twice: the second scan must not start on the first one's leftovers. It starts once
        // they are over (a gap reply's tail comes 400 ms after its head, babble lasts 600 ms),
        // or they would meet its exchanges as on a real line.
        for (int run = 0; run < 2; ++run) {
            ASSERT_TRUE(e2e::WaitUntilAllSent(sim)) << sim.output();
            const RunResult r = Cli(sim, {"scan", "1", "8"}, c.baud);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.out, expected) << "run " << run;
        }
    }
}

TEST(CliOnAFaultyLine, AScanFindsEveryHealthyStationAfterOneWhoseReplyIsCutByAPause) {
    // Station 3 sends half its status reply, falls silent for 110 ms and sends the rest, each
    // half written in one piece: the rest comes some 40 ms (1200 Bd) or 14 ms (9600 Bd) after
    // the read gave up on it, while the line settles.
    for (const char* baud : {"1200", "9600"}) {
        SCOPED_TRACE(baud);
        std::vector<std::string> args{"--verbose", "--baud", baud};
        for (const char* station : {"1", "2", "3:fault=gap:gapms=110", "4", "5", "6"})
            args.insert(args.end(), {"--station", station});
        SimProcess sim(VEXA04_SIM_PATH, args);
        ASSERT_FALSE(sim.path().empty()) << sim.output();
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(run);
            ASSERT_TRUE(e2e::WaitUntilAllSent(sim)) << sim.output();
            const RunResult r = Cli(sim, {"scan", "1", "6"}, baud);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            // Station 3 itself may pass: a reader woken late does not see the pause.
            std::vector<std::string> found = e2e::Lines(r.out);
            std::erase(found, "3");
            EXPECT_EQ(found, (std::vector<std::string>{"1", "2", "4", "5", "6"})) << r.out;
        }
    }
}

TEST(CliOnAFaultyLine, StatsCountsEveryReplyOfTheHealthyStationsAsAccepted) {
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.fault);
        SimProcess sim(VEXA04_SIM_PATH, Stations(c));
        ASSERT_FALSE(sim.path().empty()) << sim.output();
        // A gap reply's tail comes 400 ms later and may meet any exchange then under way, as
        // on a real line: one round only for it.
        const std::string fault = c.fault;
        const std::string count = fault == "gap" ? "1" : fault == "babble" ? "2" : "3";
        const RunResult r = Cli(sim, {"stats", "1", "8", "--count", count}, c.baud);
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
    SimProcess sim(VEXA04_SIM_PATH, {"--baud", "600", "--station", "1:pv=21.5", "--station",
                                     "2:pv=21.5:fault=babble", "--station", "3:pv=21.5"});
    ASSERT_FALSE(sim.path().empty()) << sim.output();
    // The babbler is addressed between the polls of its neighbours: each poll after it must
    // still read its own station's values.
    for (int round = 0; round < 3; ++round) {
        for (const char* da : {"1", "2", "3"}) {
            SCOPED_TRACE(da);
            const RunResult r = Cli(sim, {"--da", da, "measure"}, "600");
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.out.substr(0, 7), "1 21.5 ") << r.out;
        }
    }
}

} // namespace
