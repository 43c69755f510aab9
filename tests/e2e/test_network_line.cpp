// rk50-cli through Debian's ser2net on the loopback, which serves the simulator's terminal by
// RFC 2217 and by raw TCP: the same answers as over the terminal directly, the rate set
// through the server on the terminal, a server that goes away or refuses.
#include "cli_runner.h"
#include "ser2net_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using e2e::Describe;
using e2e::Lines;
using e2e::RunProgram;
using e2e::RunResult;
using e2e::SimProcess;
using rk50test::Ser2net;

const std::string kCli = RK50_CLI_PATH;
const std::string kSim = VEXA04_SIM_PATH;

// Reads the whole file as bytes. A file that cannot be opened yields an empty string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Requests the simulator has logged so far.
int RequestsSeen(const SimProcess& sim) {
    // Counts each occurrence of the simulator's "<- " log prefix in its standard error as one
    // request. The fixture starts the simulator with --verbose.
    const std::string err = sim.standardError();
    int n = 0;
    for (std::size_t at = err.find("vexa04-sim: <- "); at != std::string::npos;
         at = err.find("vexa04-sim: <- ", at + 1))
        ++n;
    return n;
}

// Polls every 2 ms. The condition is tested before the deadline, so one that already holds returns
// true at once, and the function returns false only after the limit has passed.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Whether nobody holds the terminal: neither its exclusive flag nor a lock is taken.
bool TerminalIsFree(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on the line, and O_NOCTTY keeps the terminal from
    // becoming the test's controlling terminal. An open that fails counts as held.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int exclusive = 0;
    // Both the TIOCGEXCL flag and a non-blocking exclusive flock must be free. The lock taken here
    // is released by close.
    const bool free = ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive == 0 &&
                      flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

// Two regulators with fixed process values, so that two readings a moment apart agree.
class NetworkLine : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_FALSE(sim.path().empty()) << sim.output();
        ASSERT_TRUE(server.ready()) << server.output();
        // mkdtemp replaces the XXXXXX in place, giving each test its own directory.
        char dir[] = "/tmp/rk50-netline-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override {
        // Removes only the two files the tests write. rmdir then fails quietly if anything else is
        // left.
        for (const char* f : {"/direct.txt", "/network.txt"})
            std::remove((dir_ + f).c_str());
        rmdir(dir_.c_str());
    }

    std::string device() const { return server.url(GetParam()); }
    // The wait applies only to direct runs, because the server may still hold the terminal after
    // an earlier network run. Network runs go straight to the server.
    RunResult run(const std::string& dev, std::vector<std::string> args) {
        // The server lets go of the terminal a moment after its client has gone.
        if (dev == sim.path()) {
            EXPECT_TRUE(WaitUntil([&] { return TerminalIsFree(dev); })) << "held by the server";
        }
        args.insert(args.begin(), {"--device", dev});
        return RunProgram(kCli, args, std::chrono::seconds(60));
    }

    // The simulator is declared before server, so it is constructed first and sim.path() exists
    // when Ser2net is built from it. --verbose provides the log that RequestsSeen counts.
    SimProcess sim{kSim,
                   {"--no-wire-time", "--verbose", "--station", "1:pv=21.5", "--station",
                    "5:firmware=LX-T-40-01:pv=-3.5"}};
    Ser2net server{sim.path()};
    std::string dir_;
};

// Measured value and setpoint of each circuit: the output percent moves as the controllers
// act, whichever way the line goes.
std::vector<std::string> MeasuredAndSetpoints(const std::string& out) {
    // Keeps the first three whitespace-separated fields of each line and drops the rest.
    std::vector<std::string> kept;
    for (const std::string& line : Lines(out)) {
        std::istringstream fields(line);
        std::string circuit, pv, sp;
        fields >> circuit >> pv >> sp;
        kept.push_back(circuit + " " + pv + " " + sp);
    }
    return kept;
}

// Each command must give the same exit code and standard output both ways, including station 9,
// which the simulator does not define. measure is compared only on circuit, measured value and
// setpoint, and must give four lines.
TEST_P(NetworkLine, EachCommandAnswersAsOverTheTerminalDirectly) {
    const std::vector<std::vector<std::string>> commands = {
        {"--da", "1", "status"},
        {"--da", "5", "status"},
        {"--da", "9", "status"},
        {"--da", "1", "ident"},
        {"scan", "0", "6"},
        {"--da", "1", "read", "float", "1", "0"},
        {"--da", "5", "record-interval"},
    };
    for (const auto& args : commands) {
        const RunResult direct = run(sim.path(), args);
        const RunResult network = run(device(), args);
        EXPECT_EQ(network.exitCode, direct.exitCode) << args.back() << "\n" << Describe(network);
        EXPECT_EQ(network.out, direct.out) << args.back() << "\n" << Describe(network);
    }
    for (const char* da : {"1", "5"}) {
        const RunResult direct = run(sim.path(), {"--da", da, "measure"});
        const RunResult network = run(device(), {"--da", da, "measure"});
        ASSERT_EQ(direct.exitCode, 0) << Describe(direct);
        ASSERT_EQ(network.exitCode, 0) << Describe(network);
        EXPECT_EQ(MeasuredAndSetpoints(network.out), MeasuredAndSetpoints(direct.out));
        EXPECT_EQ(Lines(network.out).size(), 4u);
    }
}

// The traffic rows of --trace without the times: when each came, and how long a reply took.
std::vector<std::string> TraceRows(const std::string& err) {
    // Keeps each line from its first " | " onward. A row ending in " ms" loses everything from its
    // last " | ", which removes the reply time.
    std::vector<std::string> rows;
    for (const std::string& line : Lines(err)) {
        const std::size_t bar = line.find(" | ");
        if (bar == std::string::npos)
            continue;
        std::string row = line.substr(bar);
        // last is taken before the size test. It is used only when the row ends in " ms", so a " |
        // " is known to exist at that point.
        if (const std::size_t last = row.rfind(" | ");
            row.size() > 3 && row.compare(row.size() - 3, 3, " ms") == 0)
            row.erase(last);
        rows.push_back(row);
    }
    return rows;
}

TEST_P(NetworkLine, TheTraceShowsTheSameTelegramsAsOnTheTerminal) {
    const std::vector<std::string> args = {"--trace", "--da", "5", "scan", "4", "6"};
    const RunResult direct = run(sim.path(), args);
    const RunResult network = run(device(), args);
    ASSERT_EQ(network.exitCode, 0) << Describe(network);
    EXPECT_EQ(TraceRows(network.err), TraceRows(direct.err)) << Describe(network);
    EXPECT_EQ(TraceRows(network.err).size(), 6u) << Describe(network);
}

TEST_P(NetworkLine, AParameterSetSavedThroughTheServerIsTheOneSavedDirectlyAndShowsNoDifference) {
    // Both files are in the fixture's directory, which TearDown removes.
    const std::string direct = dir_ + "/direct.txt";
    const std::string network = dir_ + "/network.txt";
    const RunResult a = run(sim.path(), {"--da", "5", "params", "save", direct});
    ASSERT_EQ(a.exitCode, 0) << Describe(a);
    const RunResult b = run(device(), {"--da", "5", "params", "save", network});
    ASSERT_EQ(b.exitCode, 0) << Describe(b);
    EXPECT_EQ(b.out, a.out);
    // The files differ only in the time of reading.
    std::vector<std::string> la = Lines(ReadText(direct)), lb = Lines(ReadText(network));
    ASSERT_EQ(la.size(), lb.size());
    int differing = 0;
    for (std::size_t i = 0; i < la.size(); ++i)
        if (la[i] != lb[i]) {
            ++differing;
            // The one line allowed to differ is expected to hold a "T", as a written timestamp
            // does.
            EXPECT_NE(la[i].find("T"), std::string::npos) << la[i] << " / " << lb[i];
        }
    EXPECT_LE(differing, 1);

    // Each file is diffed against station 5 over the other path. Their results must agree in exit
    // code and output.
    const RunResult diffDirect = run(sim.path(), {"--da", "5", "params", "diff", network});
    const RunResult diffNetwork = run(device(), {"--da", "5", "params", "diff", direct});
    EXPECT_EQ(diffNetwork.exitCode, diffDirect.exitCode) << Describe(diffNetwork);
    EXPECT_EQ(diffNetwork.out, diffDirect.out);
}

TEST_P(NetworkLine, AServerStoppedMidTransferIsALostDevice) {
    rk50test::ChildProcess save(
        kCli, {"--device", device(), "--da", "1", "params", "save", dir_ + "/network.txt"});
    // Stopped once the reading is well under way through the server.
    ASSERT_TRUE(WaitUntil([&] { return RequestsSeen(sim) >= 20 || save.ended(); })) << sim.output();
    server.kill();
    EXPECT_EQ(save.wait(std::chrono::seconds(20)), 1) << save.output();
    EXPECT_NE(save.standardError().find("přístroj odpojen"), std::string::npos) << save.output();
    // A save cut off this way must leave no output file behind.
    EXPECT_FALSE(std::ifstream(dir_ + "/network.txt").good());
}

// The generator names each instance after its scheme, so test names end in rfc2217 and tcp.
INSTANTIATE_TEST_SUITE_P(Ser2net, NetworkLine, ::testing::Values("rfc2217", "tcp"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param);
                         });

TEST(NetworkLineRfc2217, TheRateSetThroughTheServerReachesTheTerminal) {
    SimProcess sim{kSim, {"--no-wire-time", "--verbose", "--station", "1"}};
    ASSERT_FALSE(sim.path().empty()) << sim.output();
    Ser2net server{sim.path()};
    ASSERT_TRUE(server.ready()) << server.output();
    // Two rates run in turn. After each run the simulator's log must show that rate as "(N Bd)".
    for (const int rate : {19200, 2400}) {
        const RunResult r = RunProgram(kCli, {"--device", server.url("rfc2217"), "--baud",
                                              std::to_string(rate), "--da", "1", "status"});
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        // The simulator reads the rate from the terminal at each request, while the server
        // holds it as set; on closing, the server puts the terminal back as it found it.
        EXPECT_NE(sim.standardError().find("(" + std::to_string(rate) + " Bd)"), std::string::npos)
            << sim.output();
    }
}

TEST(NetworkLineRaw, TheProgramSaysOnceThatTheServersOwnSettingsApply) {
    SimProcess sim{kSim, {"--no-wire-time", "--station", "1"}};
    ASSERT_FALSE(sim.path().empty()) << sim.output();
    Ser2net server{sim.path()};
    ASSERT_TRUE(server.ready()) << server.output();
    const RunResult r =
        RunProgram(kCli, {"--device", server.url("tcp"), "--da", "1", "scan", "0", "2"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    // Only station 1 exists, so scanning addresses 0..2 prints just "1".
    EXPECT_EQ(r.out, "1\n");
    const std::string note = "rychlost a formát znaku určuje nastavení serveru";
    const std::size_t first = r.err.find(note);
    EXPECT_NE(first, std::string::npos) << Describe(r);
    // A second search starting after the first match must find nothing, so the note is printed
    // exactly once.
    EXPECT_EQ(r.err.find(note, first + 1), std::string::npos) << Describe(r);
}

TEST(NetworkLineOpen, ARefusedOrMalformedLineIsAnOpenErrorNamingHostPortAndReason) {
    // The expected reason for the first two cases is "refused", which requires that nothing is
    // listening on this port.
    const int port = rk50test::FreeLoopbackPort();
    const struct {
        std::string device;
        std::string reason;
    } cases[] = {
        {"rfc2217://127.0.0.1:" + std::to_string(port), "server spojení odmítl"},
        {"tcp://127.0.0.1:" + std::to_string(port), "server spojení odmítl"},
        {"rfc2217://127.0.0.1",
         "adresa linky má tvar rfc2217://POČÍTAČ:PORT nebo tcp://POČÍTAČ:PORT"},
    };
    for (const auto& c : cases) {
        const RunResult r = RunProgram(kCli, {"--device", c.device, "status"});
        // Both refusals and the address missing its port give exit code 2 and the exact one-line
        // message on standard error.
        EXPECT_EQ(r.exitCode, 2) << Describe(r);
        EXPECT_EQ(r.err,
                  "rk50-cli: Sériové zařízení " + c.device + " nelze otevřít (" + c.reason + ")\n")
            << Describe(r);
    }
}

} // namespace
