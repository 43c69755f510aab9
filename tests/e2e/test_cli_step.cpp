// rk50-cli step and analyze against vexa04-sim with a process of known gain, lag and dead time,
// its clock ten times faster: the process found again from a step, and the PID that the SIMC
// rule derives from it doing better than the regulator's own tuning on the same step.
#include "cli_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace {

using e2e::Describe;
using e2e::RunCli;
using e2e::RunResult;
using e2e::SimProcess;

const std::string kCli = RK50_CLI_PATH;
const std::string kSim = VEXA04_SIM_PATH;

// Circuit 1 of station 7: 50 units at full output, a lag of 60 s and 5 s of dead time, a little
// noise; at ten times the speed 6 s and 0.5 s by the PC's clock.
constexpr double kSpeed = 10;
constexpr double kGain = 50.0 / 100; // units per % of output
constexpr double kTau = 60 / kSpeed;
constexpr double kDead = 5 / kSpeed;

class StepAgainstSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        if (!e2e::CliUnderWine().empty())
            GTEST_SKIP() << "minutes of real time: the native run covers it";
        ASSERT_FALSE(sim.path().empty()) << sim.output();
    }

    RunResult cli(std::vector<std::string> args,
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        args.insert(args.begin(), {"--device", sim.path(), "--da", "7"});
        return RunCli(kCli, args, limit);
    }

    // A write of circuit 1's variable (`what`: width, variable, indexes and value).
    void write(std::vector<std::string> what) {
        what.insert(what.begin(), "write");
        const RunResult r = cli(what);
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
    }

    // Waits until circuit 1 has stayed within 0.3 of `target` for 15 reads in a row: the next
    // step then starts from a settled loop.
    void settleAt(double target) {
        int inside = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(4);
        while (inside < 15) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "never settled at " << target;
            const RunResult r = cli({"measure"});
            ASSERT_EQ(r.exitCode, 0) << Describe(r);
            double measured = NAN;
            std::sscanf(r.out.c_str(), "1 %lf", &measured);
            inside = std::abs(measured - target) < 0.3 ? inside + 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    // rk50-cli step to 60, its figures by name.
    std::map<std::string, double> step(const std::string& csv) {
        const RunResult r = cli({"step", "--circuit", "1", "--to", "60", "--interval", "0.2",
                                 "--seconds", "60", "--out", csv},
                                std::chrono::seconds(120));
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        std::map<std::string, double> figures;
        std::istringstream lines(r.out);
        std::string name;
        std::string value;
        std::string rest;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream(line) >> name >> value;
            if (value != "-")
                figures[name] = std::stod(value);
        }
        return figures;
    }

    SimProcess sim{
        kSim,
        {"--no-wire-time", "--speed", "10", "--station", "7:history=off:plant=1:50,60,5,0.02"}};
};

TEST_F(StepAgainstSimulator, TheProcessIsFoundAgainAndTheSuggestedTuningRespondsBetter) {
    // PID3 with a valve that moves within the second: the output the regulator reports is the
    // power the process gets.
    write({"byte", "12", "0", "4"});
    write({"word", "19", "0", "1"});
    write({"ifloat", "3", "0", "0", "0", "40"}); // the active program's setpoint (program 0)
    settleAt(40);

    char dir[] = "/tmp/rk50-step-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string before = std::string(dir) + "/before.csv";
    const auto first = step(before);
    ASSERT_TRUE(first.count("model_gain") && first.count("iae")) << "no figures";
    // The model within 10 % of the simulator's process, the dead time within one poll (and the
    // simulator's own step of a tenth of a second).
    EXPECT_NEAR(first.at("model_gain"), kGain, 0.1 * kGain);
    EXPECT_NEAR(first.at("model_time_constant"), kTau, 0.1 * kTau);
    EXPECT_NEAR(first.at("model_dead_time"), kDead, 0.2 + 0.1);
    EXPECT_GT(first.at("fit"), 0.98);

    // The old setpoint is back; analyze reads the capture to the same figures.
    const RunResult measure = cli({"read", "ifloat", "3", "0", "0", "0"});
    EXPECT_EQ(measure.out, "40\n") << Describe(measure);
    const RunResult analyze = RunCli(kCli, {"analyze", before});
    ASSERT_EQ(analyze.exitCode, 0) << Describe(analyze);
    EXPECT_NE(analyze.out.find("model_gain "), std::string::npos) << analyze.out;

    // The suggestion, written in the regulator's own time (ten times the PC's), stepped again.
    write({"float", "18", "0", std::to_string(first.at("simc_gain"))});
    write({"float", "22", "0", std::to_string(first.at("simc_integral_time") * kSpeed)});
    write({"float", "23", "0", "0"});
    settleAt(40);
    const auto second = step(std::string(dir) + "/after.csv");
    ASSERT_TRUE(second.count("iae"));
    EXPECT_LT(second.at("iae"), first.at("iae"));
    std::printf("IAE with the regulator's tuning %.1f, with SIMC %.1f\n", first.at("iae"),
                second.at("iae"));
    std::remove(before.c_str());
    std::remove((std::string(dir) + "/after.csv").c_str());
    rmdir(dir);
}

TEST(CliAnalyze, AFileThatIsNoCaptureIsRefusedWithTheLine) {
    char path[] = "/tmp/rk50-analyze-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text = "time_s,measured,setpoint,output_pct\n0,1,2,3\n0,1,2,3\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    const RunResult r = RunCli(kCli, {"analyze", path});
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
    EXPECT_NE(r.err.find("řádek 3: čas neroste"), std::string::npos) << r.err;
    std::remove(path);
}

} // namespace
